/*
 * Turns security descriptor text into a small record of POSIX permission bits, from which the mode
 * of a new file is later taken. The conversion walks the parts of the text, parses each access
 * entry into bits and joins those of the DACL. The record comes from LocalAlloc and belongs to the
 * caller, who releases it with LocalFree. creationMode reads it back through the security
 * attributes and falls back to 0666 when there is no usable DACL.
 */
#include "win/sddl.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/sddl_internal.h"
#include "win/fileapi.h"

namespace {

// Written by the conversion and checked by creationMode before it uses the other fields.
constexpr DWORD kDescriptorMagic = 0x53444431;  // "SDD1"

// What a PSECURITY_DESCRIPTOR points to here. It holds no pointers, so one LocalFree releases
// everything.
struct Descriptor {
  DWORD magic;
  // Tells a text without a DACL, which leaves the default mode, from a DACL that grants nothing,
  // which gives mode 0.
  bool hasDacl;
  unsigned mode;  // permission bits the DACL grants
};

// The permission bits an access right text grants ("FA", "GRGW", "FRFW"...); false for an
// unknown right.
bool rightsBits(const std::wstring& rights, unsigned& read, unsigned& write) {
  read = write = 0;
  // Rights are read as pairs of letters, so an odd count cannot be valid. An empty text passes and
  // grants nothing.
  if (rights.size() % 2 != 0) return false;
  for (size_t i = 0; i < rights.size(); i += 2) {
    const std::wstring r = rights.substr(i, 2);
    if (r == L"FA" || r == L"GA") {
      read = write = 1;
    } else if (r == L"FR" || r == L"GR") {
      read = 1;
    } else if (r == L"FW" || r == L"GW") {
      write = 1;
    } else if (r != L"FX" && r != L"GX" && r != L"RC" && r != L"SD" && r != L"WD" && r != L"WO") {
      return false;
    }
  }
  return true;
}

bool parseAce(const std::wstring& ace, unsigned& mode) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  // The extra step at ace.size() closes the last field. "A;;FA;;;BA" gives six fields, the empty
  // ones included, with the rights in field 2 and the trustee in field 5.
  for (size_t i = 0; i <= ace.size(); ++i) {
    if (i == ace.size() || ace[i] == L';') {
      fields.push_back(ace.substr(start, i - start));
      start = i + 1;
    }
  }
  if (fields.size() != 6) return false;
  unsigned read = 0;
  unsigned write = 0;
  if (!rightsBits(fields[2], read, write)) return false;
  if (fields[0] == L"D") return true;  // denials only take away; nothing was granted
  if (fields[0] != L"A") return false;
  const std::wstring& sid = fields[5];
  // Read and write form one octal digit, shifted to the owner's place or repeated for all three:
  // "GRGW" for OW gives 0600, "GR" for WD gives 0444. SY, BA and "S-" trustees are accepted but
  // add no bits.
  const unsigned bits = (read ? 4u : 0u) | (write ? 2u : 0u);
  if (sid == L"OW" || sid == L"CO") {
    mode |= bits << 6;
  } else if (sid == L"WD" || sid == L"AU" || sid == L"BU") {
    mode |= (bits << 6) | (bits << 3) | bits;
  } else if (sid != L"SY" && sid != L"BA" && sid.compare(0, 2, L"S-") != 0) {
    return false;
  }
  return true;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  // A request for 0 bytes takes 1, so a null result always means failure.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size) {
  if (!text || !descriptor || revision != SDDL_REVISION_1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::wstring sddl(text);
  bool hasDacl = false;
  unsigned mode = 0;
  size_t pos = 0;
  while (pos < sddl.size()) {
    // Each part starts with a letter and a colon. Empty text skips the loop and gives a descriptor
    // without a DACL.
    if (sddl.size() - pos < 2 || sddl[pos + 1] != L':') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const wchar_t part = sddl[pos];
    pos += 2;
    // The part ends at the character before the next colon: in "O:BAG:SY" the owner is "BA",
    // because G is followed by a colon.
    if (part == L'O' || part == L'G') {
      // Owner or group: up to the next part.
      while (pos < sddl.size() && !(pos + 1 < sddl.size() && sddl[pos + 1] == L':')) ++pos;
      continue;
    }
    if (part != L'D' && part != L'S') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (part == L'D') hasDacl = true;
    while (pos < sddl.size() && sddl[pos] != L'(' && !(pos + 1 < sddl.size() && sddl[pos + 1] == L':')) ++pos;  // flags
    while (pos < sddl.size() && sddl[pos] == L'(') {
      const size_t end = sddl.find(L')', pos);
      unsigned aceMode = 0;
      if (end == std::wstring::npos || !parseAce(sddl.substr(pos + 1, end - pos - 1), aceMode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // Entries of an S part must parse too, but grant nothing.
      if (part == L'D') mode |= aceMode;
      pos = end + 1;
    }
  }
  // The caller's pointer and size are set only from here on, after the whole text was accepted.
  auto* d = static_cast<Descriptor*>(LocalAlloc(LPTR, sizeof(Descriptor)));
  if (!d) return FALSE;
  d->magic = kDescriptorMagic;
  d->hasDacl = hasDacl;
  d->mode = mode;
  *descriptor = d;
  if (size) *size = sizeof(Descriptor);
  return TRUE;
}

namespace vxplatform {

// The mode to create a file with. 0666 stands for missing attributes, a missing descriptor, an
// unknown one or one without a DACL.
unsigned creationMode(const void* securityAttributes) {
  const auto* sa = static_cast<const SECURITY_ATTRIBUTES*>(securityAttributes);
  if (!sa || !sa->lpSecurityDescriptor) return 0666;
  const auto* d = static_cast<const Descriptor*>(sa->lpSecurityDescriptor);
  if (d->magic != kDescriptorMagic || !d->hasDacl) return 0666;
  return d->mode;
}

}  // namespace vxplatform
