#pragma once
// Kernel objects behind HANDLE values. Each facility derives its own object;
// CloseHandle releases any of them.

#include <memory>

#include "win/types.h"

namespace vxplatform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Registers an object and gives its handle.
HANDLE registerHandle(std::unique_ptr<KernelObject> object);
// The object behind a live handle, or null.
KernelObject* handleObject(HANDLE handle);
template <typename T>
T* handleAs(HANDLE handle) {
  return dynamic_cast<T*>(handleObject(handle));
}
// Unregisters and destroys the object; false when the handle is not live.
bool releaseHandle(HANDLE handle);

}  // namespace vxplatform
