/*
 * Writes the current user's desktop settings to the registry and changes the wallpaper. Setting a
 * picture first stores the tiling and style values, then hands the path to one of two routes:
 * Active Desktop through COM, or the plain system parameter call. No state is kept between calls,
 * and the wallpaper methods report problems only in the log.
 */
#include "WPSetter.h"

#include <QString>

#include "framework/base/Log.h"
#include "framework/utils/KRegister.h"
#include "framework/utils/VersionHelpers.h"
#include "win/shlobj.h"
#include "win/user.h"
#include "win/windows.h"

namespace {

std::wstring wideOf(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).toStdWString();
}

// Version 6.1 up to but not including 6.2.
bool isWindows7() {
  return VersionHelpers::IsWindowsVersionOrGreater(6, 1, 0) && !VersionHelpers::IsWindowsVersionOrGreater(6, 2, 0);
}

}  // namespace

// Opens the key and creates it only if opening fails; false when neither works or the value cannot
// be written.
bool WPSetter::setDesktopValue(const std::wstring& name, const std::wstring& text) {
  const REGSAM access = KEY_ALL_ACCESS | (KRegister::IsWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, access, &key) != ERROR_SUCCESS &&
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size is in bytes and includes the terminator, as REG_SZ requires: "10" counts as three
  // characters.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const bool written = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      bytes) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

void WPSetter::set(const std::string& picturePath) {
  // A NUL byte would hand the desktop a shorter path than the one given.
  if (picturePath.find('\0') != std::string::npos) {
    LOG_ERROR("wallpaper path holds a NUL byte, not set");
    return;
  }
  // Both values are stored before the picture is set, so that they are in place when the desktop
  // draws it: no tiling, and style 10, which fills the screen.
  setDesktopValue(L"TileWallpaper", L"0");
  setDesktopValue(L"WallpaperStyle", L"10");
  std::wstring path = wideOf(picturePath);
  if (isWindows7() && picturePath.find(".jpg") == std::string::npos) {
    LOG_INFO("set wallpaperpath by win7 png");
    applyWallpaperEx(path, WPSTYLE_CROPTOFIT);
  } else {
    LOG_INFO("set wallpaperpath by win10 all");
    // The call takes a non-const pointer, hence the writable local copy; the flag also saves the
    // choice in the user's profile.
    SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, &path[0], SPIF_UPDATEINIFILE);
  }
  LOG_INFO("set wallpaperpath = %s", picturePath.c_str());
}

// The numbers in the log mark how far the call came: 1 is the start, 2 to 5 name the step that
// failed and 6 is success.
void WPSetter::applyWallpaperEx(const std::wstring& picturePath, int style) {
  // COM is uninitialised only when this call initialised it.
  const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
  LOG_INFO("1");
  IActiveDesktop* desktop = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveDesktop,
                              reinterpret_cast<void**>(&desktop))) ||
      !desktop) {
    if (comStarted) CoUninitialize();
    LOG_INFO("2, code = %d", static_cast<int>(GetLastError()));
    return;
  }
  WALLPAPEROPT options = {};
  // The structure's size has to be filled in before the options are handed over.
  options.dwSize = sizeof(options);
  options.dwStyle = static_cast<DWORD>(style);
  // SetWallpaper and SetWallpaperOptions only prepare the change; ApplyChanges makes it visible,
  // so it comes last and is skipped once a step has failed.
  if (FAILED(desktop->SetWallpaper(picturePath.c_str(), 0))) {
    LOG_INFO("3, code = %d", static_cast<int>(GetLastError()));
  } else if (FAILED(desktop->SetWallpaperOptions(&options, 0))) {
    LOG_INFO("4, code = %d", static_cast<int>(GetLastError()));
  } else if (FAILED(desktop->ApplyChanges(AD_APPLY_ALL))) {
    LOG_INFO("5, code = %d", static_cast<int>(GetLastError()));
  } else {
    LOG_INFO("6");
  }
  // The interface has to be released before COM is shut down.
  desktop->Release();
  if (comStarted) CoUninitialize();
}
