// Built into vxCommon only with VX_SANITIZE=thread. Qt is not built with ThreadSanitizer: its mutexes and
// semaphores lock out of its sight, so every access they guard in our code would look like a race. These
// definitions come before Qt's in symbol lookup; each calls Qt's own and tells ThreadSanitizer what it did.
#include <QMutex>
#include <QSemaphore>
#include <dlfcn.h>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {

template <class Fn>
Fn qtOwn(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

#define VX_TSAN_EXPORT __attribute__((visibility("default")))

VX_TSAN_EXPORT void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT {
  static const auto own = qtOwn<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
  own(this);
  __tsan_acquire(this);
}

VX_TSAN_EXPORT bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
  static const auto own = qtOwn<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
  const bool locked = own(this, timeout);
  if (locked) __tsan_acquire(this);
  return locked;
}

VX_TSAN_EXPORT void QMutex::unlock() noexcept {
  static const auto own = qtOwn<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
  __tsan_release(this);
  own(this);
}

VX_TSAN_EXPORT void QSemaphore::acquire(int n) {
  static const auto own = qtOwn<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7acquireEi");
  own(this, n);
  __tsan_acquire(this);
}

VX_TSAN_EXPORT bool QSemaphore::tryAcquire(int n) {
  static const auto own = qtOwn<bool (*)(QSemaphore*, int)>("_ZN10QSemaphore10tryAcquireEi");
  const bool acquired = own(this, n);
  if (acquired) __tsan_acquire(this);
  return acquired;
}

VX_TSAN_EXPORT bool QSemaphore::tryAcquire(int n, int timeout) {
  static const auto own = qtOwn<bool (*)(QSemaphore*, int, int)>("_ZN10QSemaphore10tryAcquireEii");
  const bool acquired = own(this, n, timeout);
  if (acquired) __tsan_acquire(this);
  return acquired;
}

VX_TSAN_EXPORT void QSemaphore::release(int n) {
  static const auto own = qtOwn<void (*)(QSemaphore*, int)>("_ZN10QSemaphore7releaseEi");
  __tsan_release(this);
  own(this, n);
}
