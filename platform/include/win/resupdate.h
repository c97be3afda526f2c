#pragma once
// Replacing the resources of a program file: BeginUpdateResourceW, UpdateResourceW,
// EndUpdateResourceW. The file's resource section is rebuilt (vxplatform/pe_image.h) when the
// update ends, and the file is replaced as a whole.

#include "win/types.h"
#include "win/error.h"

#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

#define LANG_NEUTRAL 0x00
#define LANG_CHINESE 0x04
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02
#define MAKELANGID(p, s) ((WORD)((((WORD)(s)) << 10) | (WORD)(p)))

// Starts an update of the file's resources, keeping them unless deleteExistingResources.
// Null with ERROR_FILE_NOT_FOUND (or the file's error) when it cannot be read, and with
// ERROR_BAD_EXE_FORMAT when it is not a PE image or its resource directory is damaged.
HANDLE BeginUpdateResourceW(LPCWSTR fileName, BOOL deleteExistingResources);
// Adds the resource (type, name, language) or replaces the one held under them; null data
// with size 0 deletes it. A type or name is a number (MAKEINTRESOURCEW) or a text, which is
// kept in upper case as Windows keeps it. Nothing reaches the file before EndUpdateResourceW.
BOOL UpdateResourceW(HANDLE update, LPCWSTR type, LPCWSTR name, WORD language, LPVOID data, DWORD size);
// Writes the updated resources into the file (unless discard) and closes the update handle.
// The file is replaced whole, keeping its permissions; on failure it is as it was, with
// ERROR_INVALID_DATA when the image cannot take the new resources.
BOOL EndUpdateResourceW(HANDLE update, BOOL discard);
