#pragma once
// Process image paths, as "Psapi.dll" gives them (also reached through LoadLibraryW and
// GetProcAddress). There are no drives here: the device form of a path is the path itself.

#include "win/types.h"
#include "win/error.h"

// The program file of the process (module must be null: the main module). Returns the length
// copied; a longer path is cut to fit with the terminator, returns size and sets
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetProcessImageFileNameW(HANDLE process, LPWSTR imageFileName, DWORD size);
