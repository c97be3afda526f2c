/*
 * Creates SIDs as tagged heap objects and answers whether the current user belongs to the few
 * groups known here. AllocateAndInitializeSid hands out a SidObject as an opaque PSID,
 * CheckTokenMembership reads it, and FreeSid releases it. The magic value ties them together: a
 * pointer without it is not treated as a SID.
 */
#include "win/securitybase.h"

#include <unistd.h>

#include <cstring>

#include "sysinfo/sysinfo_internal.h"

namespace {

constexpr DWORD kSidMagic = 0x53494431;  // "SID1"

// The first count entries of sub are in use; the rest stay zero.
struct SidObject {
  DWORD magic = kSidMagic;
  SID_IDENTIFIER_AUTHORITY authority{};
  BYTE count = 0;
  DWORD sub[8] = {};
};

bool authorityIs(const SidObject& sid, BYTE last) {
  static const BYTE zeros[5] = {0, 0, 0, 0, 0};
  return std::memcmp(sid.authority.Value, zeros, 5) == 0 && sid.authority.Value[5] == last;
}

// A forced answer wins over the effective user id, where 0 means root.
bool isAdministrator() {
  if (auto forced = vxplatform::userAdminOverride()) return *forced;
  return geteuid() == 0;
}

}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // sub has eight slots, so a larger count would overrun it.
  if (!authority || !sid || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* object = new SidObject();
  object->authority = *authority;
  object->count = count;
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (BYTE i = 0; i < count; ++i) object->sub[i] = subs[i];
  *sid = object;
  return TRUE;
}

PVOID FreeSid(PSID sid) {
  auto* object = static_cast<SidObject*>(sid);
  if (object && object->magic == kSidMagic) {
    object->magic = 0;
    delete object;
  }
  return nullptr;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
  const auto* object = static_cast<const SidObject*>(sid);
  if (!object || object->magic != kSidMagic || !isMember) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (token) {
    // Only the caller's own token is known here.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Recognises S-1-1-0 (everyone), S-1-5-32-545 (users) and S-1-5-32-544 (administrators). Other
  // SIDs are no error: the call succeeds and reports no membership.
  bool member = false;
  if (authorityIs(*object, 1) && object->count == 1 && object->sub[0] == SECURITY_WORLD_RID) {
    member = true;
  } else if (authorityIs(*object, 5) && object->count == 2 && object->sub[0] == SECURITY_BUILTIN_DOMAIN_RID) {
    if (object->sub[1] == DOMAIN_ALIAS_RID_USERS) member = true;
    if (object->sub[1] == DOMAIN_ALIAS_RID_ADMINS) member = isAdministrator();
  }
  *isMember = member ? TRUE : FALSE;
  return TRUE;
}
