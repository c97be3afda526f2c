/*
 * Answers where the TARNPCC program keeps its data and what the registry says of its installation,
 * and starts it. Paths are a fixed tail handed to the vxapp folder helpers, with a file name added
 * where one is wanted. Version, channel and install folder come from values under one
 * HKEY_LOCAL_MACHINE key, read either directly or through a text cache.
 */
#include "framework/tarn/TarnAppUtil.h"

#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "vexo/AppUtilCommon.h"
#include "win/windows.h"

namespace {

const wchar_t kDataFolderTail[] = L"/Pelu\u58c1\u7eb8/TARNPCC/";
const char kDataFolderTailUtf8[] = u8"/Pelu\u58c1\u7eb8/TARNPCC/";
const wchar_t kConfigFolderTail[] = L"/VEXO/TARNPCC/";
const wchar_t kProductKey[] = L"Software\\TARNPCC";
// Adjacent literals are joined at compile time, so VX_EXE_SUFFIX has to be a string literal.
const wchar_t kProgram[] = L"tarnperdant" VX_EXE_SUFFIX;

vxapp::CachedText g_appVersion;
vxapp::CachedText g_resVersion;

// A missing value comes back as empty text, which callers have to allow for.
CStringT<wchar_t> productValue(const wchar_t* name) {
  return CommonUtil::readAppReg(name, kProductKey, HKEY_LOCAL_MACHINE);
}

}  // namespace

TarnAppUtil& TarnAppUtil::operator=(const TarnAppUtil&) { return *this; }

bool TarnAppUtil::getAppDataPath(std::wstring& path) { return vxapp::makeAppDataFolder(kDataFolderTail, path); }

bool TarnAppUtil::getAppDataPath(QString& path) { return vxapp::makeAppDataFolder(kDataFolderTail, path); }

void TarnAppUtil::getTarnConfigPath(std::wstring& path) {
  std::wstring folder;
  // With no return value, failure shows only in path keeping what the caller put there; the
  // getTarnUserInfoPath overloads do the same.
  if (!vxapp::appDataFolder(kConfigFolderTail, folder)) return;
  FileUtil::createDeepDirectory(folder.c_str());
  path = folder + L"config/tarn.ini";
}

void TarnAppUtil::getTarnUserInfoPath(std::string& path) {
  std::string folder;
  if (!vxapp::appDataFolderA(reinterpret_cast<const char*>(kDataFolderTailUtf8), folder)) return;
  path = folder + "dat/user.dat";
}

void TarnAppUtil::getTarnUserInfoPath(std::wstring& path) {
  std::wstring folder;
  if (!vxapp::appDataFolder(kDataFolderTail, folder)) return;
  path = folder + L"dat/user.dat";
}

std::string TarnAppUtil::getAppVersion() {
  return vxapp::cachedRegText(g_appVersion, L"ver", kProductKey, HKEY_LOCAL_MACHINE);
}

std::string TarnAppUtil::getResVersion() {
  return vxapp::cachedRegText(g_resVersion, L"res", kProductKey, HKEY_LOCAL_MACHINE);
}

// Reads the registry on each call, past the caches that getAppVersion and getResVersion use.
void TarnAppUtil::getTarnAppVer(CStringT<wchar_t>& version, CStringT<wchar_t>& resVersion) {
  version = productValue(L"ver");
  resVersion = productValue(L"res");
}

CStringT<wchar_t> TarnAppUtil::getTarnChannelId() { return productValue(L"dch"); }

bool TarnAppUtil::isTarnAppInstalled() {
  CStringT<wchar_t> path = productValue(L"InstPath");
  // A value left behind by a removed installation is not enough: the folder must exist, and below,
  // the program in it.
  if (path.IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  PathUtil::pathAddBackslash(path);
  path += kProgram;
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void TarnAppUtil::openTarnApp(const QString& arguments) {
  static const vxapp::OpenLines lines{"TarnAppUtil::openTarnApp", "tarnmain.exe not found!", "not find pet exe"};
  // InstPath is passed on unchecked, even when empty; isTarnAppInstalled is not consulted first.
  vxapp::openInstalledProgram(productValue(L"InstPath"), kProgram, arguments, lines);
}
