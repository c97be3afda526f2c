#pragma once
// Wide-path C runtime calls of the Windows C library.

#include <cstddef>
#include <cstdio>

#include "win/types.h"

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

// Opens a C stream with a sharing mode (the _SH_* values), checked against the handles of
// this process. Modes are those of fopen; "t" and "ccs=..." are accepted and ignored.
// Null with errno set on failure.
FILE* _wfsopen(const wchar_t* path, const wchar_t* mode, int shflag);
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
// Renames a file or folder; fails (EEXIST) when the new name exists. A file moves across
// file systems by copying. 0 on success, -1 with errno set on failure.
int _wrename(const wchar_t* oldName, const wchar_t* newName);

// Wide comparisons without case, in the current locale.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count);
