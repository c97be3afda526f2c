/*
 * One gate, m_gateHeld, stands for either a writer or the whole group of readers. The first reader
 * takes it and the last one gives it back, while readers in between change only m_readers. m_state
 * guards both fields and is not kept between calls.
 */
#include "Common/EasyLock/EasyRWMutex.h"

#include <chrono>

namespace VXABR {

bool EasyRWMutex::waitGateFree(std::unique_lock<std::mutex>& held, int64_t timeoutMs) {
  auto isFree = [this] { return !m_gateHeld; };
  if (timeoutMs >= kWaitForever) {
    m_changed.wait(held, isFree);
    return true;
  }
  if (timeoutMs <= 0) return isFree();
  return m_changed.wait_for(held, std::chrono::milliseconds(timeoutMs), isFree);
}

bool EasyRWMutex::tryLockWrite(int64_t timeoutMs) {
  std::unique_lock<std::mutex> held(m_state);
  if (!waitGateFree(held, timeoutMs)) return false;
  m_gateHeld = true;
  return true;
}

bool EasyRWMutex::tryLockRead(int64_t timeoutMs) {
  std::unique_lock<std::mutex> held(m_state);
  if (m_readers == 0) {
    if (!waitGateFree(held, timeoutMs)) return false;
    m_gateHeld = true;
  }
  ++m_readers;
  return true;
}

void EasyRWMutex::unlockWrite() {
  {
    std::lock_guard<std::mutex> held(m_state);
    // With readers inside, the gate belongs to them, so a write release must not open it.
    if (!m_gateHeld || m_readers > 0) return;
    m_gateHeld = false;
  }
  m_changed.notify_all();
}

void EasyRWMutex::unlockRead() {
  {
    std::lock_guard<std::mutex> held(m_state);
    if (m_readers == 0) return;
    if (--m_readers > 0) return;
    m_gateHeld = false;
  }
  m_changed.notify_all();
}

}  // namespace VXABR
