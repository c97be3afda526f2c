/*
 * Waits on handles and reads process exit codes by casting the object behind a handle to the type
 * needed. A handle that is not live and an object of the wrong type both give
 * ERROR_INVALID_HANDLE.
 */
#include "win/synch.h"

#include "kernel/handle.h"
#include "kernel/waitable.h"
#include "process/process_object.h"
#include "win/process.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Held for the wait: a CloseHandle meanwhile does not end the object under it.
  const auto waitable = vxplatform::handleAs<vxplatform::Waitable>(handle);
  if (!waitable) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return waitable->waitFor(milliseconds);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Checked first because the pseudo handle is not in the handle table, so the lookup below would
  // refuse it.
  if (process == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  const auto object = vxplatform::handleAs<vxplatform::ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->exitCode(*exitCode)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return TRUE;
}
