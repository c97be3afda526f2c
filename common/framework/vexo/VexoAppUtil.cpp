#include "framework/vexo/VexoAppUtil.h"

#include <cstring>

#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "win/windows.h"

namespace {

const wchar_t kDataFolderTail[] = L"/VEXO/VEXOPCC/";
const char kDataFolderTailA[] = "/VEXO/VEXOPCC/";

// The roaming application-data folder followed by the data folder's tail; false when the shell has none.
bool dataFolderText(std::wstring& out) {
  wchar_t buffer[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)) || buffer[0] == L'\0')
    return false;
  std::wstring base(buffer);
  while (!base.empty() && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
  out = base + kDataFolderTail;
  return true;
}

bool dataFolderTextA(std::string& out) {
  char buffer[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)) || buffer[0] == '\0')
    return false;
  std::string base(buffer);
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  out = base + kDataFolderTailA;
  return true;
}

// One value of the user's "Shell Folders" key; false while the key cannot be read.
bool readShellFolder(const wchar_t* /*valueName*/, QString& /*value*/) { return false; }

// Whether the path exists when handed to the file system in the ANSI code page.
bool ansiPathExists(const QString& path) {
  std::wstring wide = path.toStdWString();
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  std::string ansi(static_cast<size_t>(n), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], n, nullptr, &lossy);
  if (lossy) return false;
  return GetFileAttributesA(ansi.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

VexoAppUtil& VexoAppUtil::operator=(const VexoAppUtil&) { return *this; }

bool VexoAppUtil::getAppDataPath(std::wstring& path) {
  std::wstring folder;
  if (!dataFolderText(folder)) return false;
  path = folder;
  return FileUtil::createDeepDirectory(path.c_str());
}

bool VexoAppUtil::getAppDataPath(QString& path) {
  std::wstring folder;
  bool ok = getAppDataPath(folder);
  if (!folder.empty()) path = QString::fromStdWString(folder);
  return ok;
}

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

void VexoAppUtil::getVexoConfigPath(std::wstring& path) {
  std::wstring folder;
  if (!dataFolderText(folder)) return;
  FileUtil::createDeepDirectory(folder.c_str());
  path = folder + L"config/vexoConf.ini";
}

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

bool VexoAppUtil::getCefPathInfo(QString& name, QString& storagePath, QString& logPath) {
  QString folder;
  if (!getAppDataPath(folder)) return false;
  storagePath = folder + name + QStringLiteral("/CefLocalStorage");
  logPath = folder + name + QStringLiteral("/cef.log");
  return true;
}

QString VexoAppUtil::getDefaultDownloadPath() {
  QString text;
  if (!readShellFolder(L"My Video", text)) {
    QString appData;
    if (readShellFolder(L"AppData", appData)) text = appData;
  }
  if (text.isEmpty() || !ansiPathExists(text)) {
    QString folder;
    getAppDataPath(folder);
    return folder + QStringLiteral("VexoVideos");
  }
  return text + QStringLiteral("/VexoVideos");
}
