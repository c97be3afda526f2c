#pragma once
// Deleting, moving, copying files and folders, and their attributes.
// Paths may use '\' or '/'. Symbolic links are never followed: deleting or changing a link
// touches the link itself.

#include "win/types.h"
#include "win/error.h"
#include "win/fileio.h"  // DeleteFileW, MoveFileExW

#ifndef DELETE
#define DELETE 0x00010000u
#endif
#ifndef FILE_EXECUTE
#define FILE_EXECUTE 0x0020u
#endif

#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

// DeleteFileW deletes a file (or a link to one). It fails with ERROR_ACCESS_DENIED for a
// read-only file, a folder or the image of a running program, and with
// ERROR_SHARING_VIOLATION while a handle of this process holds the file without
// FILE_SHARE_DELETE.
// MoveFileExW renames a file or folder. With MOVEFILE_DELAY_UNTIL_REBOOT the operation is
// only recorded (a null target: delete) in the layer's journal, carried out at the next
// restart (see vxplatform/testing/restart.h).

// Removes an empty folder, or a link to a folder.
BOOL RemoveDirectoryW(LPCWSTR path);
// FILE_ATTRIBUTE_READONLY takes every write permission away; without it, a read-only
// file gets its owner's write permission back. Other attributes have no effect here.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
// Copies a file's content and permissions; with failIfExists an existing target gives
// ERROR_FILE_EXISTS.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);

// The device behind an MS-DOS device name ("C:"). There are no drives here: every name gives
// 0 with ERROR_FILE_NOT_FOUND.
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD size);
