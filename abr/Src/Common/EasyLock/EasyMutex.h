#pragma once

#include <pthread.h>

#include <cstdint>

#include "Common/EasyLock/IMutex.h"

namespace VXABR {

// Recursive mutual-exclusion lock with a time-out. Its constructor is constant, so a global
// EasyMutex exists before any code of the library runs (the singletons' creation locks).
class EasyMutex : public IMutex {
 public:
  constexpr EasyMutex() = default;
  ~EasyMutex() override;
  EasyMutex(const EasyMutex&) = delete;
  EasyMutex& operator=(const EasyMutex&) = delete;

  // True at once when the calling thread already holds the lock (one more level; false when
  // the count is at its maximum), else when the lock becomes free within the time-out.
  bool tryLock(int64_t timeoutMs) override;
  bool lock() override { return tryLock(kWaitForever); }
  // Releases one level; the last level frees the lock for one waiter. A thread that does not
  // hold the lock changes nothing.
  void unlock() override;

  // Whether the calling thread holds the lock.
  bool heldByCurrentThread();

 private:
  // Guards m_owner and m_count for a few instructions at a time; waiters sleep on m_freed.
  pthread_mutex_t m_state = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t m_freed = PTHREAD_COND_INITIALIZER;
  uintptr_t m_owner = 0;  // the holder's thread token, 0 when free
  uint32_t m_count = 0;   // levels held by m_owner
};

}  // namespace VXABR
