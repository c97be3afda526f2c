/*
 * Identifies the process at the other end of a local socket and picks a socket name that belongs
 * to the current user.
 */
#include "core/local_peer.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vxplatform/local_channel.h"

namespace vxplatform {
namespace detail {

bool localPeer(int fd, ucred& peer) {
  socklen_t len = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof(peer)) {
    // User 0 is root, so a zeroed structure would pass for root; the ids are set to -1 instead.
    peer = ucred{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    return false;
  }
  return true;
}

bool peerIsOwnUserOrRoot(int fd, ucred& peer) {
  return localPeer(fd, peer) && (peer.uid == ::geteuid() || peer.uid == 0);
}

}  // namespace detail
}  // namespace vxplatform

namespace vxplatform {

std::string userLocalSocketName(const std::string& base) {
  const uid_t uid = ::geteuid();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st;
    const std::string path = std::string(runtime) + "/" + base;
    // Mode 0700 passes, 0750 does not. The strict size comparison leaves room for the terminator;
    // otherwise the name becomes base plus the user id.
    if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0 &&
        path.size() < sizeof(sockaddr_un::sun_path))
      return path;
  }
  return base + "-" + std::to_string(uid);
}

bool localPeerIsOwnUserOrRoot(int fd) {
  ucred peer;
  return detail::peerIsOwnUserOrRoot(fd, peer);
}

}  // namespace vxplatform
