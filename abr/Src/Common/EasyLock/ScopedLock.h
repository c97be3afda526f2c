#pragma once

#include <cstdint>

#include "Common/EasyLock/IMutex.h"

namespace VXABR {

// Takes a lock for the life of a block and releases what it obtained.
class ScopedLock {
 public:
  enum Kind { Plain = 0, Read = 1, Write = 2 };

  // Takes the lock of the given kind, waiting up to timeoutMs (without limit by default);
  // locked() tells whether it was obtained. A null mutex obtains nothing.
  explicit ScopedLock(IMutex* mutex, Kind kind = Plain, int64_t timeoutMs = kWaitForever);
  ~ScopedLock() { unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  bool locked() const { return m_locked; }
  // Releases early; a second release does nothing.
  void unlock();

 private:
  IMutex* m_mutex;
  Kind m_kind;
  bool m_locked = false;
};

}  // namespace VXABR
