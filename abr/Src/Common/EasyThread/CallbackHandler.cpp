/*
 * Runs a callback under its owner's guard.
 */
#include "Common/EasyThread/CallbackHandler.h"

namespace VXABR {

bool CallbackHandler::invoke(const std::function<void()>& fn) {
  if (!fn) return false;
  // The shared_ptr keeps the Guard alive until the read lock is released.
  if (std::shared_ptr<Guard> guard = m_callbackGuard.lock()) {
    ScopedLock held(guard->lock.get(), ScopedLock::Read);
    if (!guard->invalid) fn();
    return true;
  }
  if (m_hasGuard) return false;
  fn();
  return true;
}

}  // namespace VXABR
