/*
 * Keeps a mutex-guarded set of live kernel objects, where a handle is the object's own address.
 * registerHandle takes ownership, handleObject looks a handle up without dereferencing it, and
 * CloseHandle ends it through releaseHandle.
 */
#include "vxplatform/handle.h"

#include <mutex>
#include <unordered_set>

#include "win/error.h"
#include "win/kernel.h"

namespace vxplatform {
namespace {
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<KernelObject*>& table() {
  static auto* t = new std::unordered_set<KernelObject*>();
  return *t;
}
}  // namespace

HANDLE registerHandle(std::unique_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(tableMutex());
  KernelObject* raw = object.release();
  table().insert(raw);
  return static_cast<HANDLE>(raw);
}

KernelObject* handleObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(tableMutex());
  auto* obj = static_cast<KernelObject*>(handle);
  return table().count(obj) ? obj : nullptr;
}

bool releaseHandle(HANDLE handle) {
  KernelObject* obj = nullptr;
  {
    std::lock_guard<std::mutex> lock(tableMutex());
    auto it = table().find(static_cast<KernelObject*>(handle));
    if (it == table().end()) return false;
    obj = *it;
    table().erase(it);
  }
  // Deleted after the lock is gone: the mutex is not recursive, so a destructor that closes
  // another handle would block on it.
  delete obj;
  return true;
}

}  // namespace vxplatform

BOOL CloseHandle(HANDLE handle) {
  if (vxplatform::releaseHandle(handle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
