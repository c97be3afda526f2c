#pragma once
// Local sockets between the programs of one user: named per user, and the user at the other end checked.

#include <string>

namespace vxplatform {

// The name of the local socket `base` of this user: "<runtime folder>/<base>" when the user has a runtime
// folder of its own ($XDG_RUNTIME_DIR, a folder of this user that no one else may enter), else
// "<base>-<uid>" (a name in the temporary folder, told apart by the user id). Another user's programs never
// meet the same name.
std::string userLocalSocketName(const std::string& base);

// Whether the process at the other end of the connected local socket fd runs as this process's own user or
// as root (the check the service kit and the window endpoint make). False when the kernel cannot tell.
bool localPeerIsOwnUserOrRoot(int fd);

}  // namespace vxplatform
