/*
 * Ownership is a thread token plus a level count, both touched only under m_state, which is
 * released before each call returns. Waiters sleep on m_freed until unlock clears the owner, and
 * tryLock then claims the lock by storing its own token.
 */
#include "Common/EasyLock/EasyMutex.h"

#include <cerrno>
#include <ctime>
#include <limits>

namespace VXABR {

namespace {

// A token that tells the living threads apart: the address of a thread-local object.
uintptr_t threadToken() {
  thread_local char token;
  return reinterpret_cast<uintptr_t>(&token);
}

// The monotonic clock timeoutMs from now.
timespec deadlineAfter(int64_t timeoutMs) {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  at.tv_nsec += static_cast<long>((timeoutMs % 1000) * 1000000);
  // Carries into seconds because tv_nsec must stay below 1000000000: 1500 ms after 10.7 s gives 11
  // s and 1200000000 ns, so 12.2 s.
  if (at.tv_nsec >= 1000000000L) {
    ++at.tv_sec;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

}  // namespace

EasyMutex::~EasyMutex() {
  pthread_cond_destroy(&m_freed);
  pthread_mutex_destroy(&m_state);
}

bool EasyMutex::heldByCurrentThread() {
  pthread_mutex_lock(&m_state);
  const bool held = m_owner == threadToken();
  pthread_mutex_unlock(&m_state);
  return held;
}

bool EasyMutex::tryLock(int64_t timeoutMs) {
  const uintptr_t me = threadToken();
  pthread_mutex_lock(&m_state);
  if (m_owner == me) {
    // A count that wrapped to 0 would make unlock ignore the owner, leaving the lock held for
    // good.
    const bool more = m_count < std::numeric_limits<uint32_t>::max();
    if (more) ++m_count;
    pthread_mutex_unlock(&m_state);
    return more;
  }
  if (m_owner != 0) {
    if (timeoutMs >= kWaitForever) {
      while (m_owner != 0) pthread_cond_wait(&m_freed, &m_state);
    } else if (timeoutMs > 0) {
      const timespec deadline = deadlineAfter(timeoutMs);
      while (m_owner != 0) {
        if (pthread_cond_clockwait(&m_freed, &m_state, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) break;
      }
    }
    // Looks again after a time-out, since the holder may have left at that very moment.
    if (m_owner != 0) {
      pthread_mutex_unlock(&m_state);
      return false;
    }
  }
  m_owner = me;
  m_count = 1;
  pthread_mutex_unlock(&m_state);
  return true;
}

void EasyMutex::unlock() {
  pthread_mutex_lock(&m_state);
  if (m_owner == threadToken() && m_count > 0 && --m_count == 0) {
    m_owner = 0;
    pthread_cond_signal(&m_freed);
  }
  pthread_mutex_unlock(&m_state);
}

}  // namespace VXABR
