#include "Common/EasyLock/EasyMutex.h"

#include <chrono>
#include <limits>

namespace VXABR {

namespace {

// A token that tells the living threads apart: the address of a thread-local object.
uintptr_t threadToken() {
  thread_local char token;
  return reinterpret_cast<uintptr_t>(&token);
}

}  // namespace

bool EasyMutex::heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == threadToken(); }

bool EasyMutex::tryLock(int64_t timeoutMs) {
  const uintptr_t me = threadToken();
  if (m_owner.load(std::memory_order_relaxed) == me) {
    if (m_count == std::numeric_limits<uint32_t>::max()) return false;
    ++m_count;
    return true;
  }
  bool got;
  if (timeoutMs >= kWaitForever) {
    m_mutex.lock();
    got = true;
  } else if (timeoutMs <= 0) {
    got = m_mutex.try_lock();
  } else {
    got = m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
  }
  if (!got) return false;
  m_owner.store(me, std::memory_order_relaxed);
  m_count = 1;
  return true;
}

void EasyMutex::unlock() {
  if (m_owner.load(std::memory_order_relaxed) != threadToken() || m_count == 0) return;
  if (--m_count > 0) return;
  m_owner.store(0, std::memory_order_relaxed);
  m_mutex.unlock();
}

}  // namespace VXABR
