#pragma once
// Waiting on kernel objects.

#include "win/types.h"
#include "win/error.h"

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

// Waits until the object is signalled (a process: it has ended; a mutex: obtained) or the time
// is up: WAIT_OBJECT_0, WAIT_ABANDONED (a mutex obtained after its owning thread ended),
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The exit code of a process, STILL_ACTIVE (259) while it runs. A process that died of a signal
// gives 0xC0000000 plus the signal number, unless TerminateProcess named its code.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
