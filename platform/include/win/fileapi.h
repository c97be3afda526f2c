#pragma once
// File attributes, file handles and folder creation.
// Paths may use '\' or '/': both are taken as the separator.

#include <string>

#include "win/types.h"
#include "win/error.h"
#include "win/fileio.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// The absolute form of a path: relative to the current folder, a backslash turned into '/', "." and
// ".." parts resolved (nothing is looked up on disk), a trailing separator kept. Gives the
// length without the terminator, or, when the buffer (bufferLength characters) is too small,
// the length it needs with the terminator. *filePart points at the last part (null when the
// path ends with a separator).
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// A symbolic link is a reparse point (with the folder flag when it points to a folder); a pipe,
// socket or device node carries FILE_ATTRIBUTE_DEVICE.
DWORD GetFileAttributesW(LPCWSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// Opens or creates a file. With FILE_FLAG_BACKUP_SEMANTICS, FILE_FLAG_POSIX_SEMANTICS,
// FILE_ATTRIBUTE_DIRECTORY and CREATE_NEW it creates a folder, as NTFS does. A new file gets the
// access that the security descriptor's DACL grants (win/sddl.h), else access for all.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Free and total bytes of the volume that holds the folder `directory` (null: the current folder);
// each out pointer may be null. freeBytesAvailable is what the caller's quota allows, totalFreeBytes
// the volume's whole free count. There are no drives here: a path beginning "X:" with a drive letter
// stands for the folder that vxplatform::setDriveFolder gives that letter, else for the file
// system's root, and the rest of the path is taken below that folder.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailable, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes);

namespace vxplatform {
// Turns a path given with either separator into a native one.
std::string nativePath(const wchar_t* path);
std::string nativePath(const char* path);
}
