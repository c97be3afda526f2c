#pragma once
// Security descriptors written as SDDL text. Here a descriptor's DACL decides the permission bits
// of a file that CreateFileW creates with it: allowed read and write access for the owner
// ("OW", "CO") and for everyone ("WD", "AU", "BU"); the system and administrators ("SY", "BA")
// need no bits, deny entries are kept out. Without a DACL a new file is open to all.

#include "win/types.h"
#include "win/error.h"

#define SDDL_REVISION_1 1

typedef PVOID PSECURITY_DESCRIPTOR;
typedef HANDLE HLOCAL;

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
// Null on success, as on Windows.
HLOCAL LocalFree(HLOCAL memory);

// Parses "D:P(A;;FA;;;OW)" and the like into a descriptor to release with LocalFree.
// FALSE with ERROR_INVALID_PARAMETER for a text it cannot read.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size);
