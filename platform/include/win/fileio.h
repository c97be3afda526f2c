#pragma once
// Reading, writing, positioning, sizing, moving and deleting files through handles made by
// CreateFileW.

#include "win/types.h"
#include "win/error.h"
#include "win/findfile.h"

#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

struct _OVERLAPPED;
typedef struct _OVERLAPPED OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// Reads up to toRead bytes at the file position; *read is 0 at the end of the file.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
// Low 32 bits of the size; the high ones go to *high when it is given.
DWORD GetFileSize(HANDLE file, LPDWORD high);
// Renames a file; with MOVEFILE_REPLACE_EXISTING an existing target is replaced in one step, unless it
// could not be deleted now (open without delete sharing, or a running program's image). With
// MOVEFILE_WRITE_THROUGH the new name is flushed to the disk before the call returns.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL DeleteFileW(LPCWSTR path);
BOOL DeleteFileA(LPCSTR path);

// What a handle's file is: the volume serial number and the file index together name the file (two handles of
// one file carry the same pair), nNumberOfLinks counts its names.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// Writing and positioning.

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;
typedef LARGE_INTEGER* PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER;
typedef ULARGE_INTEGER* PULARGE_INTEGER;

// Writes all toWrite bytes at the file position and moves it past them. A failure part way
// (ERROR_DISK_FULL on a full disk) returns FALSE with *written holding what did get written.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// Moves the file position (FILE_BEGIN, FILE_CURRENT or FILE_END); a position past the end is
// allowed and grows the file only when written there. A negative result: ERROR_NEGATIVE_SEEK.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// The same with the distance split in two 32-bit halves (high may be null: a 32-bit signed
// distance). Returns the low half of the new position, INVALID_SET_FILE_POINTER on failure
// (GetLastError tells it from a real position of that value).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
// Cuts or grows the file to the file position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
