/*
 * Keeps one flag under a mutex: set raises it and a successful wait lowers it, so several sets
 * before a wait count as one.
 */
#include "Common/EasyThread/EasyEvent.h"

#include <chrono>

#include "Common/EasyLock/IMutex.h"

namespace VXABR {

void EasyEvent::set() {
  {
    std::lock_guard<std::mutex> held(m_mutex);
    m_signalled = true;
  }
  m_cond.notify_one();
}

bool EasyEvent::wait(int64_t timeoutMs) {
  std::unique_lock<std::mutex> held(m_mutex);
  auto isSet = [this] { return m_signalled; };
  if (timeoutMs >= kWaitForever) {
    m_cond.wait(held, isSet);
  } else if (!m_cond.wait_for(held, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0), isSet)) {
    return false;
  }
  // Still under m_mutex, so two waiters cannot consume one set.
  m_signalled = false;
  return true;
}

}  // namespace VXABR
