#pragma once

#include <cstdint>

namespace VXABR {

// A time-out that waits without limit (the system's infinite wait on Windows).
constexpr int64_t kWaitForever = 4294967295LL;

// The lock interface of the library. Each lock implements only its own kind: the plain
// operations on EasyMutex, the read and write operations on EasyRWMutex; the others answer
// false or do nothing. Time-outs are in milliseconds; 0 or less tries once and kWaitForever
// (or more) waits without limit.
class IMutex {
 public:
  virtual ~IMutex() = default;

  virtual bool lock() { return false; }
  virtual bool tryLock(int64_t timeoutMs) {
    (void)timeoutMs;
    return false;
  }
  virtual void unlock() {}

  virtual bool lockWrite() { return false; }
  virtual bool lockRead() { return false; }
  virtual bool tryLockWrite(int64_t timeoutMs) {
    (void)timeoutMs;
    return false;
  }
  virtual bool tryLockRead(int64_t timeoutMs) {
    (void)timeoutMs;
    return false;
  }
  virtual void unlockWrite() {}
  virtual void unlockRead() {}

 protected:
  constexpr IMutex() = default;
};

}  // namespace VXABR
