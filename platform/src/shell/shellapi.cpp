/*
 * Launches programs, files, folders and addresses for ShellExecuteW and ShellExecuteExW.
 * ShellExecuteW packs its arguments into a SHELLEXECUTEINFOW and calls ShellExecuteExW, which
 * records the call, offers it to a handler registered for the verb, and otherwise resolves the
 * target and spawns either the program itself or xdg-open. Once the structure has passed its size
 * check, every exit goes through finish, which keeps hInstApp, the last error and the return value
 * in step. The handler map is shared between threads under g_handlersMutex.
 */
#include "win/shellapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cwctype>
#include <map>
#include <mutex>

#include "kernel/handle.h"
#include "process/process_internal.h"
#include "process/process_object.h"
#include "vxplatform/process.h"
#include "vxplatform/text.h"
#include "win/kernel.h"

namespace {

std::mutex g_handlersMutex;
// Callers must hold g_handlersMutex. The map is allocated once and not destroyed, so it stays
// usable while other statics are torn down at exit.
std::map<std::wstring, vxplatform::ShellExecuteHandler>& handlers() {
  static auto* m = new std::map<std::wstring, vxplatform::ShellExecuteHandler>();
  return *m;
}

// Folds ASCII letters only, so verb matching does not depend on the locale.
std::wstring lower(std::wstring s) {
  for (auto& c : s) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return s;
}

// "scheme:..." with a scheme of two or more characters (one letter would be a drive).
bool isAddress(const std::wstring& target) {
  size_t colon = target.find(L':');
  if (colon == std::wstring::npos || colon < 2) return false;
  if (!std::iswalpha(static_cast<wint_t>(target[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    wchar_t c = target[i];
    if (!(std::iswalnum(static_cast<wint_t>(c)) || c == L'+' || c == L'-' || c == L'.')) return false;
  }
  return true;
}

// The old result convention packs success and error into hInstApp: above 32 means success, hence
// 33. Errors up to 32 pass through unchanged, so ERROR_FILE_NOT_FOUND gives 2, while larger ones
// such as ERROR_CANCELLED do not fit and become SE_ERR_ACCESSDENIED.
BOOL finish(SHELLEXECUTEINFOW* info, DWORD error) {
  if (error == ERROR_SUCCESS) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(33));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  ULONG_PTR code = error <= 32 ? error : (error == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC : SE_ERR_ACCESSDENIED);
  info->hInstApp = reinterpret_cast<HINSTANCE>(code);
  SetLastError(error);
  return FALSE;
}

}  // namespace

namespace vxplatform {

// An empty handler removes the entry for the verb. Keys are stored in lower case because
// ShellExecuteExW looks them up that way.
void setShellExecuteHandler(const std::wstring& verb, ShellExecuteHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlersMutex);
  if (handler) {
    handlers()[lower(verb)] = std::move(handler);
  } else {
    handlers().erase(lower(verb));
  }
}

}  // namespace vxplatform

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  using namespace vxplatform;
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  ShellExecuteCall call;
  call.verb = info->lpVerb ? info->lpVerb : L"";
  call.file = info->lpFile ? info->lpFile : L"";
  call.parameters = info->lpParameters ? info->lpParameters : L"";
  call.directory = info->lpDirectory ? info->lpDirectory : L"";
  call.show = info->nShow;
  // Recorded before any check of the target, so calls that fail later are in the record too.
  detail::addShellRecord(call);

  const std::wstring verb = lower(call.verb);
  // The handler is copied under the lock and run after its release, so it may itself call
  // setShellExecuteHandler without deadlock.
  ShellExecuteHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlersMutex);
    auto it = handlers().find(verb);
    if (it != handlers().end()) handler = it->second;
  }
  if (handler) return finish(info, handler(call));

  if (call.file.empty()) return finish(info, ERROR_FILE_NOT_FOUND);
  const bool address = isAddress(call.file);
  std::string path;
  if (!address) {
    path = nativePath(call.file.c_str());
    if (path[0] != '/') {
      std::string base = call.directory.empty() ? std::string() : nativePath(call.directory.c_str());
      if (base.empty()) {
        char buf[PATH_MAX];
        base = ::getcwd(buf, sizeof(buf)) ? buf : "";
      }
      path = base + "/" + path;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return finish(info, ERROR_FILE_NOT_FOUND);
  }
  // Comes after the existence check: "runas" on a missing file reports ERROR_FILE_NOT_FOUND, not
  // ERROR_CANCELLED.
  if (verb == L"runas") return finish(info, ERROR_CANCELLED);
  struct stat st;
  const bool explore = verb == L"explore";
  if (explore && (address || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    return finish(info, ERROR_NO_ASSOCIATION);
  }
  if (!verb.empty() && verb != L"open" && !explore) return finish(info, ERROR_NO_ASSOCIATION);

  detail::SpawnRequest request;
  const bool program = !explore && !address && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                       ::access(path.c_str(), X_OK) == 0;
  if (program) {
    request.program = path;
    // The program is the file itself, whatever its name holds; only the parameters are split.
    request.argv = splitCommandLine(L"program " + call.parameters);
    request.argv[0] = utf8ToWide(path);
    if (!call.directory.empty()) request.directory = nativePath(call.directory.c_str());
  } else {
    request.program = detail::findProgram(L"xdg-open");
    if (request.program.empty()) return finish(info, ERROR_NO_ASSOCIATION);
    request.argv = {L"xdg-open", address ? call.file : utf8ToWide(path)};
  }

  // The shell starts a program on its own, not on the caller's console: only a program whose
  // handle the caller keeps (to wait for it) keeps the caller's standard streams.
  request.nullStreams = !program || !(info->fMask & SEE_MASK_NOCLOSEPROCESS);

  // Stays true unless recording clears it; only then is the spawn skipped and an already finished
  // process with exit code 0 handed out in its place.
  bool start = true;
  if (detail::recording(start) && !start) {
    if (program && (info->fMask & SEE_MASK_NOCLOSEPROCESS)) info->hProcess = registerHandle(ProcessObject::finished(0));
    return finish(info, ERROR_SUCCESS);
  }
  HANDLE process = nullptr, thread = nullptr;
  DWORD pid = 0;
  DWORD error = detail::spawn(request, process, thread, pid);
  if (error != ERROR_SUCCESS) return finish(info, error);
  CloseHandle(thread);
  // Ownership of the process handle passes to the caller only here; otherwise it is closed at
  // once. A document opened through xdg-open gives no handle even when the flag asks for one.
  if (program && (info->fMask & SEE_MASK_NOCLOSEPROCESS)) {
    info->hProcess = process;
  } else {
    CloseHandle(process);
  }
  return finish(info, ERROR_SUCCESS);
}

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_DEFAULT;
  info.hwnd = hwnd;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = show;
  ShellExecuteExW(&info);
  return info.hInstApp;
}
