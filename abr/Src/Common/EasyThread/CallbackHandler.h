#pragma once

#include <functional>
#include <memory>

#include "Common/SharedBase/SharedBaseClass.h"

namespace VXABR {

// Runs callbacks on behalf of an owner only while the owner's Guard exists and has not been
// withdrawn. A handler made without a guard always runs them.
class CallbackHandler {
 public:
  explicit CallbackHandler(const std::shared_ptr<Guard>& guard)
      : m_callbackGuard(guard), m_hasGuard(static_cast<bool>(guard)) {}
  virtual ~CallbackHandler() = default;

  // Calls fn under the guard's read lock when the guard is valid, or directly when the handler
  // has no guard. False when fn is empty or the owner is gone; true otherwise, also when the
  // call was left out because the guard was withdrawn.
  virtual bool invoke(const std::function<void()>& fn);

  // True when the handler was made with a guard that no longer exists.
  bool guardGone() const { return m_hasGuard && m_callbackGuard.expired(); }

 protected:
  std::weak_ptr<Guard> m_callbackGuard;
  bool m_hasGuard;
};

}  // namespace VXABR
