#pragma once
// Kernel objects behind HANDLE values. Each facility derives its own object;
// CloseHandle releases any of them.
//
// The table owns each object together with the callers that use it: a lookup gives a shared
// reference, so an object that one thread uses (a wait, a read) lives on until that use ends,
// even when another thread closes its handle meanwhile. Handle values come from a counter and
// are never given out twice, so a value that was closed stays invalid and never reaches a
// newer object. They lie above every 32-bit value: no handle equals null, INVALID_HANDLE_VALUE,
// a pseudo handle such as GetCurrentProcess()'s, or a predefined registry key.

#include <memory>

#include "win/types.h"

namespace vxplatform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Registers an object and gives its new handle.
HANDLE registerHandle(std::shared_ptr<KernelObject> object);
// The object behind a live handle, or null.
std::shared_ptr<KernelObject> handleObject(HANDLE handle);
// The object behind a live handle when it is a T, else null.
template <typename T>
std::shared_ptr<T> handleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(handleObject(handle));
}
// Unregisters the handle; its object goes once no caller uses it any more. False when the
// handle is not live.
bool releaseHandle(HANDLE handle);
// Unregisters the handle only when accept takes its object, in one step with the check.
bool releaseHandleIf(HANDLE handle, bool (*accept)(const KernelObject&));
// Unregisters the handle only when its object is a T (FindClose, CloseServiceHandle).
template <typename T>
bool releaseHandleOf(HANDLE handle) {
  return releaseHandleIf(handle, [](const KernelObject& object) { return dynamic_cast<const T*>(&object) != nullptr; });
}

}  // namespace vxplatform
