#pragma once
// The operating system's version record of ntdll and the suite flags, as the system profile
// says (vxplatform/testing/version.h).

#include "win/sysinfoapi.h"
#include "win/types.h"
#include "win/version.h"

#define VER_SUITE_SMALLBUSINESS 0x00000001
#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_BACKOFFICE 0x00000004
#define VER_SUITE_TERMINAL 0x00000010
#define VER_SUITE_SMALLBUSINESS_RESTRICTED 0x00000020
#define VER_SUITE_EMBEDDEDNT 0x00000040
#define VER_SUITE_DATACENTER 0x00000080
#define VER_SUITE_SINGLEUSERTS 0x00000100
#define VER_SUITE_PERSONAL 0x00000200
#define VER_SUITE_BLADE 0x00000400
#define VER_SUITE_STORAGE_SERVER 0x00002000
#define VER_SUITE_COMPUTE_SERVER 0x00004000
#define VER_SUITE_WH_SERVER 0x00008000

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1

typedef LONG NTSTATUS;
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define NT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)

typedef OSVERSIONINFOW RTL_OSVERSIONINFOW;
typedef OSVERSIONINFOW* PRTL_OSVERSIONINFOW;
typedef OSVERSIONINFOEXW RTL_OSVERSIONINFOEXW;
typedef OSVERSIONINFOEXW* PRTL_OSVERSIONINFOEXW;

// Exported by the "ntdll.dll" stand-in, looked up at run time. Fills the record from the system
// profile; dwOSVersionInfoSize gives the record's kind (basic or extended).
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation);
