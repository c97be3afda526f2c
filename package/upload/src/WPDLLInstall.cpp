/*
 * Runs the installer entry of a wallpaper library, and separately registers an already installed
 * product with the desktop. The first path checks and loads the library, calls its exported
 * function and unloads it. The second finds the install folder in the registry, writes the
 * screensaver values through WPSetter, creates the shortcuts and switches on autostart in the
 * product's ini file. The two share no state; the desktop step depends only on the registry entry
 * and on its folder being there.
 */
#include "WPDLLInstall.h"

#include <QFileInfo>
#include <QString>

#include "WPSetter.h"
#include "framework/base/Log.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "win/shlobj.h"
#include "win/user.h"
#include "win/windows.h"

namespace {

const wchar_t kScreensaver[] = L"Pelu\u5c4f\u4fdd.scr";
const wchar_t kProgram[] = L"tarnperdant" VX_EXE_SUFFIX;
const wchar_t kUninstaller[] = L"uninst" VX_EXE_SUFFIX;
// The start-menu folder keeps the Windows program name.
const wchar_t kStartMenuFolder[] = L"tarnperdant.exe";
const wchar_t kProgramLink[] = L"Pelu\u58c1\u7eb8.lnk";
const wchar_t kUninstallerLink[] = L"\u5378\u8f7dPelu\u58c1\u7eb8.lnk";
// In seconds, so the screensaver starts after three minutes without input.
constexpr UINT kScreensaverTimeout = 180;

// True for a folder as well as a file, since only the attributes are asked for.
bool exists(const std::wstring& path) { return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Takes its own copy, so the caller's path stays without the added separator.
std::wstring withSeparator(std::wstring path) {
  PathUtil::pathAddBackslash(path);
  return path;
}

// Empty when the system cannot name the folder.
std::wstring specialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
  return path;
}

std::string utf8(const std::wstring& text) { return QString::fromStdWString(text).toUtf8().toStdString(); }

bool createLink(const std::wstring& target, const std::wstring& link) {
  return FileUtil::CreateShellLink(target.c_str(), L"", link.c_str(), nullptr) != 0;
}

}  // namespace

// True means that the entry point was called; the entry returns nothing, so its own outcome is not
// known here. Each failure before the call is logged and gives false.
bool WPDLLInstall::run(const std::string& libraryPath) {
  LOG_INFO("start install tarn.dll");
  const QString path = QString::fromUtf8(libraryPath.data(), static_cast<int>(libraryPath.size()));
  const std::wstring widePath = path.toStdWString();
  // Only an absolute path to an existing file: no search path and no relative name decide what is loaded, and a
  // NUL byte would leave a shorter path than the one given.
  const QFileInfo info(path);
  if (widePath.empty() || libraryPath.find('\0') != std::string::npos || !info.isAbsolute() || !info.isFile()) {
    LOG_INFO("WPDLLInstall:壁纸dll路径为空或文件不存在：%s", libraryPath.c_str());
    return false;
  }
  HMODULE module = LoadLibraryW(widePath.c_str());
  if (!module) {
    LOG_INFO("WPDLLInstall:无法加载壁纸dll:%s, errCode = %d", libraryPath.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  // The signature must match the library's exported function, because GetProcAddress hands back an
  // untyped address and the cast below is not checked.
  typedef void (*InstallFn)(const char*);
  FARPROC entry = GetProcAddress(module, "install");
  if (!entry) {
    LOG_INFO("WPDLLInstall:无法获取壁纸install函数地址");
    // From here on the library is loaded, so each way out has to free it.
    FreeLibrary(module);
    return false;
  }
  LOG_INFO("WPDLLInstall:开始安装...");
  reinterpret_cast<InstallFn>(entry)("/s /nboot /nshortcut /nss");
  // Only after the call has returned, as the code being run lives in the library.
  FreeLibrary(module);
  return true;
}

// Gives false only when the install folder is missing. The later steps do not change the result: a
// failed shortcut is logged and the autostart entry is still written.
bool WPDLLInstall::addToDesk(const std::string&) {
  LOG_INFO("start create shortcut");
  // The text is copied into folder within this statement, before the temporary that owns it is
  // gone.
  const std::wstring folder(CommonUtil::readAppReg(L"InstPath", L"Software\\TARNPCC", HKEY_LOCAL_MACHINE).GetString());
  if (!exists(folder)) {
    LOG_ERROR("tarn InstPath is empty or file is not exist!");
    return false;
  }
  WPSetter setter;
  setter.setDesktopValue(L"SCRNSAVE.EXE", withSeparator(folder) + kScreensaver);
  // Registry values of the desktop are text, so the number is stored as "180"; the system call
  // below puts the same timeout into effect for the running session.
  setter.setDesktopValue(L"ScreenSaveTimeOut", std::to_wstring(kScreensaverTimeout));
  SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, kScreensaverTimeout, nullptr, SPIF_UPDATEINIFILE);
  if (!createShortCutLink(folder)) LOG_ERROR("createShortCutLink fail");
  std::wstring data;
  VexoAppUtil::getAppDataPath(data);
  // The file name is appended directly, so the data path has to end with a separator.
  WritePrivateProfileStringW(L"wallpaper", L"autostart", L"1", (data + L"config/tarn.ini").c_str());
  return true;
}

// Each link is made only when its target exists. The result is that of the last link tried, or,
// with neither program present, whether the start-menu folder exists.
bool WPDLLInstall::createShortCutLink(const std::wstring& installFolder) {
  LOG_INFO("start create shortcut");
  const std::wstring program = withSeparator(installFolder) + kProgram;
  const std::wstring uninstaller = withSeparator(installFolder) + kUninstaller;
  const std::wstring startMenu = withSeparator(specialFolder(CSIDL_COMMON_PROGRAMS)) + kStartMenuFolder;
  const std::wstring desktop = withSeparator(specialFolder(CSIDL_COMMON_DESKTOPDIRECTORY));

  // The second function is tried only when the first one fails; whether the folder is there is
  // then asked of the file system, not taken from these results.
  if (!FileUtil::myCreateDirectory(startMenu.c_str()) && !FileUtil::createDeepDirectory(startMenu.c_str()))
    LOG_INFO("create startMenu ShortCutLink createStartDir failed, path = %s, errcode=%d\r\n", utf8(startMenu).c_str(),
             static_cast<int>(GetLastError()));
  bool result = exists(startMenu);
  const std::wstring startMenuLinks = withSeparator(startMenu);
  if (exists(program)) {
    result = createLink(program, startMenuLinks + kProgramLink);
    if (!result) LOG_ERROR("create startMenu ShortCutLink failed, path = %s\r\n", utf8(startMenu).c_str());
  }
  if (exists(uninstaller)) {
    result = createLink(uninstaller, startMenuLinks + kUninstallerLink);
    if (!result) LOG_ERROR("create startMenu ShortCutLink failed, path = %s\r\n", utf8(startMenu).c_str());
  }
  if (exists(program)) {
    result = createLink(program, desktop + kProgramLink);
    if (!result) LOG_ERROR("create desktop ShortCutLink failed, path = %s\r\n", utf8(desktop).c_str());
  }
  // Tells the shell to refresh, so that the new links and their icons show up.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return result;
}
