#pragma once
// Named kernel objects shared between processes: mutexes, events and page-file backed
// file mappings, with the waits and views that use them.
// A name may start with "Global\" or "Local\"; the two namespaces are distinct and a name
// without a prefix is a "Local\" one. Names are compared with case.
// Mutexes and events are waited for with WaitForSingleObject (win/synch.h).

#include <cstddef>

#include "win/types.h"
#include "win/error.h"
#include "win/fileapi.h"
#include "win/synch.h"

typedef std::size_t SIZE_T;

#define ERROR_INVALID_ADDRESS 487L
#define ERROR_NOT_OWNER 288L
#define ERROR_MAPPED_ALIGNMENT 1132L
#define ERROR_BAD_LENGTH 24L
#define ERROR_FILE_INVALID 1006L

#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define WRITE_DAC 0x00040000u
#define WRITE_OWNER 0x00080000u
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u

#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u

#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define SECTION_MAP_EXECUTE 0x0008u
#define SECTION_EXTEND_SIZE 0x0010u
#define SECTION_ALL_ACCESS 0x000F001Fu
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS SECTION_ALL_ACCESS

#define MEM_COMMIT 0x00001000u
#define MEM_MAPPED 0x00040000u

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  WORD PartitionId;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
typedef MEMORY_BASIC_INFORMATION* PMEMORY_BASIC_INFORMATION;

// Mutexes: owned by a thread, taken again by their owner (counted), abandoned when the
// owning thread ends without releasing them. A mutex that exists already is opened and
// the last error is ERROR_ALREADY_EXISTS.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Events, manual- or auto-reset.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD access, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// File mappings backed by the paging file (file INVALID_HANDLE_VALUE; named or unnamed), or
// by a file opened with CreateFileW (unnamed only). The size is fixed by the creator; for a
// file, 0 takes the file's size (an empty file gives ERROR_FILE_INVALID) and a larger size
// than the file's grows the file of a PAGE_READWRITE mapping. The file needs read access, and
// write access for PAGE_READWRITE; the mapping stays usable after the file handle is closed.
// Views start at multiples of 64 KiB and must lie within the mapping (ERROR_ACCESS_DENIED
// otherwise). A view size of 0 maps the rest.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inheritHandle, LPCWSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);
// Describes the pages of a mapped view from address on (views of file mappings only:
// any other address gives 0 and ERROR_INVALID_PARAMETER).
SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length);
