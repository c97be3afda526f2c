#pragma once
// Who is at the other end of a local socket (not part of the layer's interface). Abstract
// sockets have no file permissions, so whoever listens on one asks the kernel who connected.

#include <sys/socket.h>

namespace vxplatform {
namespace detail {

// The process at the other end of the connected local socket fd, as the kernel recorded it
// when it connected. False, with uid -1, when the kernel cannot tell.
bool localPeer(int fd, ucred& peer);
// Whether that process may act on what this process owns: it runs as this process's own
// (effective) user, or as root. A peer the kernel cannot name may not.
bool peerIsOwnUserOrRoot(int fd, ucred& peer);

}  // namespace detail
}  // namespace vxplatform
