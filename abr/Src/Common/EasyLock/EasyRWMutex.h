#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Common/EasyLock/IMutex.h"

namespace VXABR {

// Readers-writer lock that prefers readers: while one reader holds it, further readers
// enter at once, and a writer waits until the last reader has left. Not recursive: a thread
// that holds it and asks again (in either mode) waits for itself. A lock may be released by
// another thread than the one that took it: the last reader to leave releases what the first
// reader obtained, and unlockWrite may come from any thread.
class EasyRWMutex : public IMutex {
 public:
  EasyRWMutex() = default;
  EasyRWMutex(const EasyRWMutex&) = delete;
  EasyRWMutex& operator=(const EasyRWMutex&) = delete;

  bool tryLockWrite(int64_t timeoutMs) override;
  bool tryLockRead(int64_t timeoutMs) override;
  bool lockWrite() override { return tryLockWrite(kWaitForever); }
  bool lockRead() override { return tryLockRead(kWaitForever); }
  void unlockWrite() override;
  void unlockRead() override;

 private:
  // Waits on m_changed until the gate is free or the time-out passes; true when it is free.
  bool waitGateFree(std::unique_lock<std::mutex>& held, int64_t timeoutMs);

  std::mutex m_state;
  std::condition_variable m_changed;
  bool m_gateHeld = false;  // held by one writer, or by the readers together
  uint32_t m_readers = 0;
};

}  // namespace VXABR
