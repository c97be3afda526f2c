#pragma once
// The session a process runs in.

#include "win/types.h"
#include "win/error.h"

// The login session of the process; FALSE (ERROR_INVALID_PARAMETER) when the process is
// unknown or has no session.
BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);
