#include "core/local_peer.h"

#include <unistd.h>

namespace vxplatform {
namespace detail {

bool localPeer(int fd, ucred& peer) {
  socklen_t len = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof(peer)) {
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
