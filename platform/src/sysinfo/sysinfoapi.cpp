/*
 * Reports the Windows version and the system directory. GetVersionExW copies its answer from the
 * current system profile, while GetSystemDirectoryW asks the shell for the folder and makes sure
 * it exists on disk.
 */
#include "win/sysinfoapi.h"

#include <algorithm>
#include <cwchar>

#include "core/posix_file.h"
#include "vxplatform/testing/version.h"
#include "win/fileapi.h"
#include "win/shell.h"

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller's size field tells which structure it passed; the extended fields are written only
  // for the larger one, as they would lie outside the smaller.
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const vxplatform::SystemProfile profile = vxplatform::systemProfile();
  info->dwMajorVersion = profile.majorVersion;
  info->dwMinorVersion = profile.minorVersion;
  info->dwBuildNumber = profile.buildNumber;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  // Leaves room for the terminator in the 128-character field.
  const size_t n = std::min<size_t>(profile.servicePackText.size(), 127);
  std::copy(profile.servicePackText.begin(), profile.servicePackText.begin() + static_cast<std::ptrdiff_t>(n),
            info->szCSDVersion);
  info->szCSDVersion[n] = L'\0';
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = profile.servicePackMajor;
    ex->wServicePackMinor = profile.servicePackMinor;
    ex->wSuiteMask = profile.suiteMask;
    ex->wProductType = profile.productType;
    ex->wReserved = 0;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  WCHAR path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // Runs even when the caller only asks for the length.
  vxplatform::detail::makeFolders(vxplatform::nativePath(path) + "/drivers");
  const UINT length = static_cast<UINT>(std::wcslen(path));
  // A short buffer gets the size needed with the terminator, success the length without it. For a
  // path of 19 characters, size 19 returns 20 and size 20 returns 19.
  if (!buffer || size <= length) return length + 1;
  std::wmemcpy(buffer, path, length + 1);
  SetLastError(ERROR_SUCCESS);
  return length;
}
