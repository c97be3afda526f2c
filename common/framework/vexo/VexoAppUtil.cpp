/*
 * Locates the client's data, download and configuration paths, reads its version and installation
 * details from the registry, starts the client and its helper, and sets the network proxy. Paths
 * start from the roaming folder plus a fixed tail that ends in a slash, so names are appended
 * directly. The two version texts are cached for the life of the process, while other registry
 * values are read on each call. Some path functions create folders and others only build text.
 */
#include "framework/vexo/VexoAppUtil.h"

#include <QNetworkProxy>

#include <cstring>

#include <vector>

#include "framework/base/Log.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/KRegister.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "vexo/AppUtilCommon.h"
#include "win/windows.h"

namespace {

// The leading slash joins it to the roaming folder, whose own trailing separator has been cut, and
// the closing one lets callers append names as they are.
const wchar_t kDataFolderTail[] = L"/VEXO/VEXOPCC/";
const char kDataFolderTailA[] = "/VEXO/VEXOPCC/";
// One subkey under two roots: installation values come from HKEY_LOCAL_MACHINE, the resource
// version from HKEY_CURRENT_USER.
const wchar_t kClientKey[] = L"Software\\VEXOPCC";

bool dataFolderText(std::wstring& out) { return vxapp::appDataFolder(kDataFolderTail, out); }

bool dataFolderTextA(std::string& out) { return vxapp::appDataFolderA(kDataFolderTailA, out); }

vxapp::CachedText g_appVersion;
vxapp::CachedText g_resVersion;

// One text value of an open key, read into a zeroed buffer of twice its size; false when it
// cannot be read or is no text.
bool readFolderValue(HKEY key, const wchar_t* name, QString& value) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  // An expandable text is accepted but returned as stored, with its %NAME% parts unexpanded.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Doubled in case the value grows between the two queries. For 20 bytes and a two-byte wchar_t
  // this gives 21 elements, of which 40 bytes are offered to the second query. The last element
  // stays zero and ends the text even if the stored value has no terminator.
  std::vector<wchar_t> buffer(2 * (size / sizeof(wchar_t)) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes) != ERROR_SUCCESS)
    return false;
  value = QString::fromWCharArray(buffer.data());
  return true;
}

// The user's video folder as the "Shell Folders" key names it, else the roaming folder.
QString shellVideoFolder() {
  QString text;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return text;
  // The roaming folder is tried only when the video entry can't be read. If both fail, the text
  // stays empty.
  if (!readFolderValue(key, L"My Video", text)) readFolderValue(key, L"AppData", text);
  RegCloseKey(key);
  return text;
}

// Whether the path exists when handed to the file system in the ANSI code page.
bool ansiPathExists(const QString& path) {
  std::wstring wide = path.toStdWString();
  // With a length of -1 the count includes the terminator, so zero can only mean failure.
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string ansi(static_cast<size_t>(n), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], n, nullptr, &lossy);
  // A character missing from the code page was replaced, so the converted text would name a
  // different path.
  if (lossy) return false;
  return GetFileAttributesA(ansi.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

VexoAppUtil& VexoAppUtil::operator=(const VexoAppUtil&) { return *this; }

bool VexoAppUtil::getAppDataPath(std::wstring& path) { return vxapp::makeAppDataFolder(kDataFolderTail, path); }

bool VexoAppUtil::getAppDataPath(QString& path) { return vxapp::makeAppDataFolder(kDataFolderTail, path); }

// The path is extended before the folder is created, so it can hold the dat folder even when the
// result is false. getIniCfgDir() behaves the same way.
bool VexoAppUtil::getDatDir(QString& path) {
  if (!getAppDataPath(path)) {
    LOG_ERROR("获取appdata目录失败");
    return false;
  }
  path += QStringLiteral("dat/");
  return FileUtil::createDir(path);
}

bool VexoAppUtil::getIniCfgDir(QString& path) {
  if (!getAppDataPath(path)) {
    LOG_ERROR("获取appdata目录失败");
    return false;
  }
  path += QStringLiteral("config/");
  return FileUtil::createDir(path);
}

bool VexoAppUtil::getIniCfgFullPath(QString& path) {
  if (getIniCfgDir(path)) {
    path += QStringLiteral("vexoConf.ini");
    return true;
  }
  LOG_ERROR("获取appdata目录失败");
  return false;
}

// Creates the data folder but not the config folder below it. With no roaming folder, path keeps
// its old value, the only sign of failure.
void VexoAppUtil::getVexoConfigPath(std::wstring& path) {
  std::wstring folder;
  if (!dataFolderText(folder)) return;
  FileUtil::createDeepDirectory(folder.c_str());
  path = folder + L"config/vexoConf.ini";
}

// Builds the text without creating anything. This form is in the ANSI code page, the other
// overload in wide characters.
void VexoAppUtil::getVexoUserInfoPath(std::string& path) {
  std::string folder;
  if (!dataFolderTextA(folder)) return;
  path = folder + "dat/user.dat";
}

void VexoAppUtil::getVexoUserInfoPath(std::wstring& path) {
  std::wstring folder;
  if (!dataFolderText(folder)) return;
  path = folder + L"dat/user.dat";
}

// Only the data folder is created, not the subfolder called name. For "web" the paths end in
// web/CefLocalStorage and web/cef.log.
bool VexoAppUtil::getCefPathInfo(QString& name, QString& storagePath, QString& logPath) {
  QString folder;
  if (!getAppDataPath(folder)) return false;
  storagePath = folder + name + QStringLiteral("/CefLocalStorage");
  logPath = folder + name + QStringLiteral("/cef.log");
  return true;
}

QString VexoAppUtil::getDefaultDownloadPath() {
  const QString text = shellVideoFolder();
  // The video folder is used only if it exists under its ANSI spelling; otherwise downloads go
  // below the data folder, whose path already ends in a slash.
  if (text.isEmpty() || !ansiPathExists(text)) {
    QString folder;
    getAppDataPath(folder);
    return folder + QStringLiteral("VexoVideos");
  }
  return text + QStringLiteral("/VexoVideos");
}

QString VexoAppUtil::getDownloadPath() {
  // The default is worked out before the call, so the registry and disk are consulted even when a
  // path is configured.
  return VexoAppIniCfg::getInstance()->getSettingsValue(QStringLiteral("downloadpath"), getDefaultDownloadPath());
}

std::string VexoAppUtil::getAppVersion() {
  return vxapp::cachedRegText(g_appVersion, L"ver", kClientKey, HKEY_LOCAL_MACHINE);
}

// Once a non-empty version has been read, a value stored by setResVersion() shows here only after
// a restart.
std::string VexoAppUtil::getResVersion() {
  return vxapp::cachedRegText(g_resVersion, L"res", kClientKey, HKEY_CURRENT_USER);
}

bool VexoAppUtil::setResVersion(QString version) {
  const bool ok = CommonUtil::setAppReg(L"res", CStringT<wchar_t>(version.toStdWString()), kClientKey, HKEY_CURRENT_USER);
  LOG_ERROR("set resVersion\t%s suc = %d", version.toUtf8().constData(), ok ? 1 : 0);
  return ok;
}

void VexoAppUtil::getVexoAppVer(CStringT<wchar_t>& appVer, CStringT<wchar_t>& resVer) {
  appVer = CStringT<wchar_t>(StringUtil::stringToWstring(getAppVersion()));
  resVer = CStringT<wchar_t>(StringUtil::stringToWstring(getResVersion()));
}

CStringT<wchar_t> VexoAppUtil::getVexoChannelId() {
  return CommonUtil::readAppReg(L"dch", kClientKey, HKEY_LOCAL_MACHINE);
}

QString VexoAppUtil::getLumaroVersion() {
  CStringT<wchar_t> version;
  KRegister reg;
  if (reg.Open3(HKEY_CURRENT_USER, L"Software\\VXLUMARO", 0)) {
    // Drops whatever a failed read may have left, so a missing value gives an empty version just
    // as a missing key does.
    if (!reg.Read(L"ver", version)) version.Empty();
    reg.Close();
  }
  return QString::fromUtf8(StringUtil::wstringToString(version.str()).c_str());
}

// Needs both a registered path and a folder at that place, so an entry left behind after the
// folder was deleted doesn't count.
bool VexoAppUtil::isVexoAppInstalled() {
  CStringT<wchar_t> path = CommonUtil::readAppReg(L"InstPath", kClientKey, HKEY_LOCAL_MACHINE);
  if (path.IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  // With a trailing separator only a folder exists.
  PathUtil::pathAddBackslash(path);
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// A missing value compares unequal, so an installation without the entry counts as not ARM.
bool VexoAppUtil::isVexoArmArch() {
  return CommonUtil::readAppReg(L"arch", kClientKey, HKEY_LOCAL_MACHINE) == L"arm64";
}

void VexoAppUtil::openVexoApp(const QString& arguments) {
  static const vxapp::OpenLines lines{"VexoAppUtil::openVexoApp", "PeluTV not found!", "not find PeluTV exe"};
  vxapp::openInstalledProgram(CommonUtil::readAppReg(L"InstPath", kClientKey, HKEY_LOCAL_MACHINE),
                              L"PeluTV" VX_EXE_SUFFIX, arguments, lines);
}

// Expects the helper in the folder given by PathUtil::getModulePath(). With wrap, the parameter is
// Base64-encoded so that spaces and quotes in it can't split the command line; otherwise it is the
// whole command line. Unlike openVexoApp(), there is no second attempt with elevation.
void VexoAppUtil::openLumaroApp(const QString& parameter, bool wrap) {
  std::wstring path = StringUtil::stringToWstring(PathUtil::getModulePath(nullptr));
  PathUtil::pathAddBackslash(path);
  path += L"vxlumarohelper" VX_EXE_SUFFIX;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LOG_ERROR("vxlumarohelper.exe not found!");
    return;
  }
  const QString arguments =
      wrap ? QStringLiteral("--src 1 --act 3 --paramb64 %1").arg(StringUtil::QStrToBase64(parameter)) : parameter;
  CommonUtil::runApp(path.c_str(), arguments.toStdWString().c_str(), 0, 1, 0);
}

// Applies to the whole application and reads the setting only now, so it must be called again
// after a change. Without the agent, connections go direct, whereas
// VexoAppProxy::applySettingsProxy() would follow the system's proxy.
void VexoAppUtil::applyProxyChoice() {
  if (VexoAppIniCfg::getInstance()->isEnableHttpAgent())
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 8888));
  else
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}
