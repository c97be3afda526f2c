#pragma once
// Process, thread and module basics.

#include "win/types.h"
#include "win/error.h"

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
// Full path of a loaded module (null: the program file). Returns the length copied,
// 0 on failure; a path longer than the buffer is cut and ERROR_INSUFFICIENT_BUFFER set.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Handle of a module that is loaded (null name: the program).
HMODULE GetModuleHandleW(LPCWSTR name);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size);

namespace vxplatform {
// Module handle for the loaded library that contains the given address.
HMODULE moduleFromAddress(const void* address);
}
