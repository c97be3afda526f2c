#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

// A process singleton made on first use and never freed. Its exit hook goes on the C runtime's
// exit list when it is made; the list runs last registered first at library unload or process
// exit, so a later-made singleton shuts down before an earlier one, and the creation locks
// (constant-initialised globals, registered at load) outlive them all.
template <class T>
class SingletonBase {
 public:
  // The instance, made and started on first use; null only when it could not be allocated
  // (the next call tries again).
  static T* shared() {
    T* instance = s_instance.load(std::memory_order_acquire);
    if (instance) return instance;
    ScopedLock held(&s_createLock);
    instance = s_instance.load(std::memory_order_relaxed);
    if (instance) return instance;
    instance = new (std::nothrow) T();
    if (!instance) return nullptr;
    // Stored before onStart, so code that onStart reaches already finds the instance.
    s_instance.store(instance, std::memory_order_release);
    std::atexit(&SingletonBase::exitHook);
    static_cast<SingletonBase*>(instance)->onStart();
    return instance;
  }

  // The instance when it exists; never makes it.
  static T* existing() { return s_instance.load(std::memory_order_acquire); }

  // True once the exit hook began: the singleton refuses new work.
  static bool isClosing() { return s_closing.load(std::memory_order_acquire); }

  SingletonBase(const SingletonBase&) = delete;
  SingletonBase& operator=(const SingletonBase&) = delete;

 protected:
  SingletonBase() = default;

  virtual void onExit() { s_closing.store(true, std::memory_order_release); }
  virtual ~SingletonBase() = default;
  virtual void onStart() {}
  virtual int onStop() { return 0; }

  static std::atomic<bool> s_closing;

 private:
  static void exitHook() {
    ScopedLock held(&s_createLock);
    SingletonBase* instance = s_instance.load(std::memory_order_acquire);
    if (!instance) return;
    instance->onExit();
    instance->onStop();
  }

  static std::atomic<T*> s_instance;
  static EasyMutex s_createLock;
};

template <class T>
std::atomic<T*> SingletonBase<T>::s_instance{nullptr};
template <class T>
std::atomic<bool> SingletonBase<T>::s_closing{false};
template <class T>
EasyMutex SingletonBase<T>::s_createLock;

}  // namespace VXABR
