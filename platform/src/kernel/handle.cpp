#include "kernel/handle.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "win/error.h"
#include "win/kernel.h"

namespace vxplatform {
namespace {

// Handle values: multiples of four, as on Windows, counting up from just above the 32-bit
// range. At a million handles a second the counter needs thousands of years to run out.
constexpr std::uintptr_t kFirstHandleValue = std::uintptr_t{1} << 32;
constexpr std::uintptr_t kHandleValueStep = 4;

struct HandleTable {
  std::mutex mutex;
  std::uintptr_t next = kFirstHandleValue;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& table() {
  static auto* t = new HandleTable();
  return *t;
}

std::uintptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::uintptr_t value = t.next;
  t.next += kHandleValueStep;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> handleObject(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(valueOf(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool releaseHandleIf(HANDLE handle, bool (*accept)(const KernelObject&)) {
  std::shared_ptr<KernelObject> released;  // dropped after the lock: its destructor may take time
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(valueOf(handle));
  if (it == t.objects.end() || (accept && !accept(*it->second))) return false;
  released = std::move(it->second);
  t.objects.erase(it);
  return true;
}

bool releaseHandle(HANDLE handle) { return releaseHandleIf(handle, nullptr); }

}  // namespace vxplatform

BOOL CloseHandle(HANDLE handle) {
  if (vxplatform::releaseHandle(handle)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
