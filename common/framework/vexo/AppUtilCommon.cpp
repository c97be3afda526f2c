/*
 * Builds and creates per-user data folders, caches registry texts and starts installed programs.
 * The folder functions stack up: the QString form calls the wide one, which calls appDataFolder()
 * for the text and then creates the directory. The cache and the log lines come from the caller,
 * so several products can share the code with their own state and wording.
 */
#include "vexo/AppUtilCommon.h"

#include "framework/base/Log.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "win/windows.h"

namespace vxapp {

// Trailing separators are cut from the shell's path, so tail must bring its own leading one. On
// failure folder keeps its old value.
bool appDataFolder(const wchar_t* tail, std::wstring& folder) {
  wchar_t buffer[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)) || buffer[0] == L'\0')
    return false;
  std::wstring base(buffer);
  while (!base.empty() && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
  folder = base + tail;
  return true;
}

bool makeAppDataFolder(const wchar_t* tail, std::wstring& path) {
  std::wstring folder;
  if (!appDataFolder(tail, folder)) return false;
  // Assigned before the directory is created, so the caller has the path even if creation fails.
  path = folder;
  return FileUtil::createDeepDirectory(path.c_str());
}

bool makeAppDataFolder(const wchar_t* tail, QString& path) {
  std::wstring folder;
  const bool ok = makeAppDataFolder(tail, folder);
  // An empty folder tells the case of no roaming folder apart from a failed creation, as ok is
  // false for both.
  if (!folder.empty()) path = QString::fromStdWString(folder);
  return ok;
}

bool appDataFolderA(const char* tail, std::string& folder) {
  char buffer[MAX_PATH] = {0};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer)) || buffer[0] == '\0')
    return false;
  std::string base(buffer);
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  folder = base + tail;
  return true;
}

std::string cachedRegText(CachedText& cache, const wchar_t* name, const wchar_t* keyPath, HKEY root) {
  // Held during the registry read as well, so threads arriving together wait for the first result.
  // An empty result is not kept, and the next call reads again.
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.text.empty()) return cache.text;
  const CStringT<wchar_t> value = CommonUtil::readAppReg(name, keyPath, root);
  cache.text = StringUtil::wstringToString(value.str());
  return cache.text;
}

void openInstalledProgram(const CStringT<wchar_t>& installFolder, const wchar_t* programName, const QString& arguments,
                          const OpenLines& lines) {
  Log& log = Log::getInstance();
  CStringT<wchar_t> program = installFolder;
  PathUtil::pathAddBackslash(program);
  program += programName;
  if (GetFileAttributesW(program) == INVALID_FILE_ATTRIBUTES) {
    log.log_error(__FILE__, lines.method, __LINE__, "%s", lines.missing);
    return;
  }
  // Kept in a variable because both start attempts use pointers into it.
  const std::wstring args = arguments.toStdWString();
  if (CommonUtil::runApp(program, args.c_str(), 0, 1, 0)) {
    log.log_error(__FILE__, lines.method, __LINE__, "runapp succeed");
    return;
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // No process handle is requested, so there is none to close after a successful start.
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = program;
  info.lpParameters = args.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) {
    log.log_info(__FILE__, lines.method, __LINE__, "shellexecute succeed");
    return;
  }
  // Fetched before any logging, which could overwrite the thread's last error.
  const DWORD error = GetLastError();
  log.log_error(__FILE__, lines.method, __LINE__, "ShellExecuteEx failed, errCode = %d", static_cast<int>(error));
  // The shell reports this when the user declines the elevation prompt.
  if (error == ERROR_CANCELLED) {
    log.log_error(__FILE__, lines.method, __LINE__, "user cancled");
  } else if (error == ERROR_FILE_NOT_FOUND) {
    log.log_error(__FILE__, lines.method, __LINE__, "%s", lines.fileNotFound);
  }
}

}  // namespace vxapp
