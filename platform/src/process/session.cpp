#include "win/session.h"

#include <fstream>
#include <string>

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  if (!sessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The login session as the kernel's audit keeps it; all bits set means none.
  std::ifstream in("/proc/" + std::to_string(processId) + "/sessionid");
  unsigned long long value = 0;
  if (!(in >> value) || value >= 0xFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *sessionId = static_cast<DWORD>(value);
  return TRUE;
}
