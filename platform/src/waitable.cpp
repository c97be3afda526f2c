/*
 * Waits on a handle through the waitable object behind it; a handle without one fails with
 * WAIT_FAILED.
 */
#include "vxplatform/handle.h"
#include "vxplatform/waitable.h"
#include "win/namedobjects.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* waitable = vxplatform::handleAs<vxplatform::Waitable>(handle);
  if (!waitable) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return waitable->waitFor(milliseconds);
}
