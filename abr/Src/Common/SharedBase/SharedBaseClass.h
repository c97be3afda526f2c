#pragma once

#include <memory>
#include <new>
#include <utility>

#include "Common/EasyLock/EasyRWMutex.h"
#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

// The liveness token of an object that hands out callbacks. Callbacks hold it weakly and run
// under the read lock of `lock` only while `invalid` is false (CallbackHandler::invoke).
struct Guard {
  explicit Guard(std::shared_ptr<EasyRWMutex> ownerLock) : lock(std::move(ownerLock)) {}
  std::shared_ptr<EasyRWMutex> lock;  // the owner's read-write mutex
  bool invalid = false;               // set once, under the write lock
};

// Base of every object that is owned through shared pointers and hands out callbacks
// (threads, timers, queues, tasks, rules, reporters). Each instance carries a Guard.
template <class T>
class SharedBaseClass : public std::enable_shared_from_this<T> {
 public:
  virtual ~SharedBaseClass() = default;

  // A reference to the guard for callbacks to hold; empty after invalidateGuard.
  std::shared_ptr<Guard> guard() {
    ScopedLock held(m_lock.get(), ScopedLock::Read);
    return m_guard;
  }

  // Withdraws the guard: waits for every guarded callback of this object running on another
  // thread, then no callback of this object starts any more. Must not be called from inside
  // one of this object's guarded callbacks.
  void invalidateGuard() {
    ScopedLock held(m_lock.get(), ScopedLock::Write);
    if (m_guard) m_guard->invalid = true;
    m_guard.reset();
  }

 protected:
  SharedBaseClass() : m_lock(std::make_shared<EasyRWMutex>()), m_guard(std::make_shared<Guard>(m_lock)) {}

  std::shared_ptr<EasyRWMutex> m_lock;
  std::shared_ptr<Guard> m_guard;
};

// A new T owned by a shared pointer, or an empty pointer when it cannot be allocated.
template <class T, class... Args>
std::shared_ptr<T> makeSharedNoThrow(Args&&... args) {
  try {
    return std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VXABR
