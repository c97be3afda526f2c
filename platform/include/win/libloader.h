#pragma once
// Modules and the functions they export, looked up by name.
// The layer carries stand-ins for a few system modules ("user32.dll"); their exports can be
// switched off for tests (vxplatform/testing/modules.h), so callers see them as missing.

#include "win/kernel.h"
#include "win/types.h"

#ifndef WINAPI
#define WINAPI
#endif

// Any exported function. A function pointer of this type converts to any other one.
typedef void (*FARPROC)(void);

// Handle of a loaded module or of a system module the layer stands in for.
HMODULE GetModuleHandleA(LPCSTR name);
// An export's ordinal in place of its name.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// Address of an exported function, or null (ERROR_PROC_NOT_FOUND) when the module lacks it.
// Ordinals (MAKEINTRESOURCEA) are known for the stand-in modules only.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Loads a library. A module the layer stands in for ("kernel32", "Psapi.dll"...) gives its
// handle; any other name is a shared library file, loaded with what it needs. Null with
// ERROR_MOD_NOT_FOUND when there is no such library.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Releases one LoadLibraryW of the module.
BOOL FreeLibrary(HMODULE module);
