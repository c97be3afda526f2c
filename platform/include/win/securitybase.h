#pragma once
// Security identifiers and token membership. The current process counts as a member of the
// built-in Administrators group when its effective user is root (vxplatform/testing/sysinfo.h).

#include "win/types.h"
#include "win/error.h"

typedef PVOID PSID;
typedef BOOL* PBOOL;

typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

#define SECURITY_NULL_SID_AUTHORITY {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}

#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L

// Builds a SID of up to eight sub-authorities; free it with FreeSid.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD subAuthority0,
                              DWORD subAuthority1, DWORD subAuthority2, DWORD subAuthority3, DWORD subAuthority4,
                              DWORD subAuthority5, DWORD subAuthority6, DWORD subAuthority7, PSID* sid);
PVOID FreeSid(PSID sid);
// Whether the token (null: the calling thread's or process's) holds the SID as an enabled group:
// Everyone and the built-in Users always, the built-in Administrators for an administrator.
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);
