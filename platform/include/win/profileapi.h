#pragma once
// Private profile (INI) files. Text is UTF-8 (a leading UTF-8 byte-order mark is kept); sections
// and keys compare without case; lines end with CR LF. Each write replaces the file atomically,
// writers of this root take turns, and the file is made when missing (its folder is not).

#include "win/types.h"
#include "win/error.h"

// Sets key=value in the section, adding the section or the key when missing. A null key removes
// the section, a null value the key. A section, key or value with a line break fails with
// ERROR_INVALID_PARAMETER; a missing folder with ERROR_PATH_NOT_FOUND.
BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR string, LPCWSTR fileName);
