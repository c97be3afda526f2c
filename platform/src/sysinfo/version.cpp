/*
 * Keeps the Windows version that the process claims to run on and compares it with what callers
 * require. The profile is loaded from a file below the platform root on first use, then held in
 * memory under g_mutex, and systemProfile hands out copies. VerSetConditionMask packs one
 * comparison per version field into a mask, which VerifyVersionInfoW unpacks again through
 * conditionOf, so both must agree on the bit layout.
 */
#include "win/version.h"

#include <cstdlib>
#include <mutex>

#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/version.h"
#include "vxplatform/text.h"

namespace {

std::mutex g_mutex;

std::string storedProfileFile() { return vxplatform::platformRoot() + "/SystemProfile"; }

// The profile stored below the platform root, else the default.
vxplatform::SystemProfile loadProfile() {
  // Starts from the defaults, so a missing file or field keeps its default value. Records with
  // unknown names or fewer than two fields are skipped.
  vxplatform::SystemProfile p;
  for (const auto& fields : vxplatform::detail::readRecords(storedProfileFile())) {
    if (fields.size() < 2) continue;
    const std::string& name = fields[0];
    const unsigned long v = std::strtoul(fields[1].c_str(), nullptr, 10);
    if (name == "majorVersion") p.majorVersion = static_cast<DWORD>(v);
    else if (name == "minorVersion") p.minorVersion = static_cast<DWORD>(v);
    else if (name == "buildNumber") p.buildNumber = static_cast<DWORD>(v);
    else if (name == "servicePackMajor") p.servicePackMajor = static_cast<WORD>(v);
    else if (name == "servicePackMinor") p.servicePackMinor = static_cast<WORD>(v);
    else if (name == "suiteMask") p.suiteMask = static_cast<WORD>(v);
    else if (name == "productType") p.productType = static_cast<BYTE>(v);
    else if (name == "processorArchitecture") p.processorArchitecture = static_cast<WORD>(v);
    else if (name == "servicePackText") p.servicePackText = vxplatform::utf8ToWide(fields[1]);
  }
  return p;
}

// Callers must hold g_mutex. The file is read once, on the first call; later changes to it do not
// reach this process.
vxplatform::SystemProfile& profile() {
  static auto* p = new vxplatform::SystemProfile(loadProfile());
  return *p;
}

// Bit index of each field in a condition mask, three bits per field.
int fieldIndex(DWORD type) {
  for (int i = 0; i < 8; ++i) {
    if (type == (1u << i)) return i;
  }
  return -1;
}

BYTE conditionOf(ULONGLONG mask, DWORD type) {
  int i = fieldIndex(type);
  // VER_MAJORVERSION is bit 1, so its condition sits in bits 3 to 5 of the mask. A field without a
  // condition reads as 0, which compare rejects.
  return i < 0 ? 0 : static_cast<BYTE>((mask >> (i * 3)) & 7);
}

// diff is the actual value minus the wanted one, so VER_GREATER asks for a system newer than the
// one named.
bool compare(long long diff, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return diff == 0;
    case VER_GREATER: return diff > 0;
    case VER_GREATER_EQUAL: return diff >= 0;
    case VER_LESS: return diff < 0;
    case VER_LESS_EQUAL: return diff <= 0;
    default: return false;
  }
}

}  // namespace

namespace vxplatform {

SystemProfile systemProfile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return profile();
}

void setSystemProfile(const SystemProfile& p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  profile() = p;
}

// Goes back to the built-in defaults, not to the stored file.
void resetSystemProfile() { setSystemProfile(SystemProfile()); }

// Writes the file only; the profile in memory stays as it is. The names must match those that
// loadProfile looks for.
bool storeSystemProfile(const SystemProfile& p) {
  return detail::writeRecords(storedProfileFile(),
                              {{"majorVersion", std::to_string(p.majorVersion)},
                               {"minorVersion", std::to_string(p.minorVersion)},
                               {"buildNumber", std::to_string(p.buildNumber)},
                               {"servicePackMajor", std::to_string(p.servicePackMajor)},
                               {"servicePackMinor", std::to_string(p.servicePackMinor)},
                               {"suiteMask", std::to_string(p.suiteMask)},
                               {"productType", std::to_string(p.productType)},
                               {"processorArchitecture", std::to_string(p.processorArchitecture)},
                               {"servicePackText", wideToUtf8(p.servicePackText)}});
}

}  // namespace vxplatform

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  for (int i = 0; i < 8; ++i) {
    if (typeMask & (1u << i)) {
      // The old condition is cleared first, so a second call for the same field replaces it and
      // does not mix bits. With an empty mask, VER_MAJORVERSION and VER_GREATER_EQUAL (3) give 3
      // << 3 = 24.
      conditionMask &= ~(7ULL << (i * 3));
      conditionMask |= static_cast<ULONGLONG>(condition & 7) << (i * 3);
    }
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, ULONGLONG conditionMask) {
  if (!info || typeMask == 0 || conditionMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const vxplatform::SystemProfile p = vxplatform::systemProfile();
  bool ok = true;

  // Major, minor and service pack compare as one version, with the first field's condition.
  const struct {
    DWORD type;
    // Signed and wider than DWORD, so that a smaller actual version gives a negative difference
    // and does not wrap.
    long long actual, wanted;
  } ordered[] = {
      {VER_MAJORVERSION, p.majorVersion, info->dwMajorVersion},
      {VER_MINORVERSION, p.minorVersion, info->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, p.servicePackMajor, info->wServicePackMajor},
      {VER_SERVICEPACKMINOR, p.servicePackMinor, info->wServicePackMinor},
  };
  BYTE condition = 0;
  long long diff = 0;
  bool any = false;
  // The table order matters: the first field that differs decides. Actual 6.1 against wanted 5.2
  // gives 1 from the major version, and the lower minor no longer counts; 6.1 against 6.3 gives
  // -2, which fails VER_GREATER_EQUAL. Fields not named in typeMask are passed over.
  for (const auto& f : ordered) {
    if (!(typeMask & f.type)) continue;
    if (!any) condition = conditionOf(conditionMask, f.type);
    any = true;
    if (diff == 0) diff = f.actual - f.wanted;
  }
  if (any) ok = ok && compare(diff, condition);

  // From here on each field is tested on its own with its own condition, and all of them must
  // hold.
  if (typeMask & VER_BUILDNUMBER)
    ok = ok && compare(static_cast<long long>(p.buildNumber) - info->dwBuildNumber, conditionOf(conditionMask, VER_BUILDNUMBER));
  if (typeMask & VER_PLATFORMID)
    ok = ok && compare(static_cast<long long>(VER_PLATFORM_WIN32_NT) - info->dwPlatformId,
                       conditionOf(conditionMask, VER_PLATFORMID));
  if (typeMask & VER_PRODUCT_TYPE)
    ok = ok && compare(static_cast<long long>(p.productType) - info->wProductType, conditionOf(conditionMask, VER_PRODUCT_TYPE));
  if (typeMask & VER_SUITENAME) {
    BYTE c = conditionOf(conditionMask, VER_SUITENAME);
    // VER_AND needs every wanted suite bit, VER_OR at least one; other conditions fail for this
    // field.
    if (c == VER_AND) ok = ok && (p.suiteMask & info->wSuiteMask) == info->wSuiteMask;
    else if (c == VER_OR) ok = ok && (p.suiteMask & info->wSuiteMask) != 0;
    else ok = false;
  }
  // Only a failure sets the last error; success leaves the earlier value in place.
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}
