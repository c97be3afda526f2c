#pragma once
// Kernel objects that WaitForSingleObject can wait on derive from Waitable beside KernelObject.

#include "win/types.h"

namespace vxplatform {

class Waitable {
 public:
  virtual ~Waitable() = default;
  // WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT when the time is up, WAIT_FAILED (last error set).
  virtual DWORD waitFor(DWORD milliseconds) = 0;
};

}  // namespace vxplatform
