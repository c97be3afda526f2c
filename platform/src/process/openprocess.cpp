/*
 * Opens a handle to an existing process by id, turning errno values into Windows error codes.
 */
#include <signal.h>
#include <sys/types.h>

#include <cerrno>

#include "kernel/handle.h"
#include "process/process_object.h"
#include "win/processthreads.h"

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  const pid_t pid = static_cast<pid_t>(processId);
  // Ids above 0x7FFFFFFF turn negative as pid_t, and kill would take those as process groups.
  if (processId == 0 || pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD plain = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
  // Signal 0 sends nothing and only tests permission.
  if ((desiredAccess & ~plain) != 0 && ::kill(pid, 0) != 0 && errno == EPERM) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto object = vxplatform::ProcessObject::open(pid);
  if (!object) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return vxplatform::registerHandle(std::move(object));
}
