#pragma once
// Opening other processes by id.

#include "win/types.h"
#include "win/error.h"

#ifndef DELETE
#define DELETE 0x00010000u
#endif
#define READ_CONTROL 0x00020000u
#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define STANDARD_RIGHTS_READ READ_CONTROL

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_OPERATION 0x0008u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_CREATE_PROCESS 0x0080u
#define PROCESS_SET_QUOTA 0x0100u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_SUSPEND_RESUME 0x0800u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

// A handle of the running process with that id. Fails with ERROR_INVALID_PARAMETER when there
// is none, and with ERROR_ACCESS_DENIED when rights beyond PROCESS_QUERY_LIMITED_INFORMATION and
// SYNCHRONIZE are asked of a process that this one may not signal (another user's).
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
