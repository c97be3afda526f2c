/*
 * Finds and ends other processes by program name or image path, asks whether a service runs, and
 * starts programs with a quoted command line. The process queries and kills share one snapshot
 * walk, which hands each entry to a callback that decides whether to go on. The two terminate
 * operations alternate a running test with a kill until nothing is found or the tries are used up.
 * The WOW64 answer and the psapi entry points are looked up at run time and kept in static members
 * for later calls.
 */
#include "framework/utils/ProcessUtil.h"

#include <cwchar>
#include <string>

#include "atl/atlbase.h"
#include "framework/base/Log.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "win/crt.h"
#include "win/psapi.h"
#include "win/tlhelp32.h"
#include "win/windows.h"
#include "win/winsvc.h"

// -1 means not asked yet; IsWow64 replaces it with the answer on its first call.
int ProcessUtil::s_nIsWow64 = -1;
// Both pointers stay null until KillProcessByPath first needs them, and either may remain null if
// psapi lacks the function.
ProcessUtil::GetModuleFileNameExWFn ProcessUtil::s_pfnGetModuleFileNameExW = nullptr;
ProcessUtil::GetProcessImageFileNameWFn ProcessUtil::s_pfnGetProcessImageFileNameW = nullptr;

namespace {

// How long a terminated process is waited for.
constexpr DWORD kTerminateWaitMs = 3000;
// The terminate-by-name and by-folder operations try this often, with this pause between tries.
constexpr int kTerminatePasses = 100;
// The pauses alone add up to one second (100 times 10 ms); waiting for terminated processes comes
// on top.
constexpr DWORD kTerminatePassPauseMs = 10;

// Visits each process but this one and the idle and system processes, until visit returns
// false. False when the snapshot or its first entry cannot be had.
template <typename Visit>
bool walkProcesses(Visit visit) {
  CHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(snapshot, &entry)) return false;
  const DWORD self = GetCurrentProcessId();
  do {
    // In a do-while loop, continue jumps to the condition, so a skipped entry still advances the
    // walk. Leaving out the own id keeps a kill by name or folder from ending the caller itself.
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0 || entry.th32ProcessID == 4) continue;
    if (!visit(entry)) break;
  } while (Process32NextW(snapshot, &entry));
  // A walk stopped early by visit also counts as a success; callers take their findings from the
  // variables they captured.
  return true;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A path that begins with a drive letter and a colon.
bool hasDriveForm(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// With prefix, the image lies at or below the path: the match must end at a separator.
bool pathMatches(const wchar_t* image, const std::wstring& path, bool prefix) {
  const size_t n = path.size();
  const size_t m = std::wcslen(image);
  // An empty path would otherwise be a prefix of each image, so it must match nothing.
  if (n == 0) return false;
  if (!prefix) return m == n && _wcsicmp(image, path.c_str()) == 0;
  if (m < n || _wcsnicmp(image, path.c_str(), n) != 0) return false;
  // With the path "C:\app", the image "C:\app\x.exe" matches because a separator follows the sixth
  // character, while "C:\apple\x.exe" does not. If the path itself ends in a separator, the
  // boundary is already part of the match.
  return m == n || isSeparator(path[n - 1]) || isSeparator(image[n]);
}

}  // namespace

ProcessUtil& ProcessUtil::operator=(const ProcessUtil&) { return *this; }

int ProcessUtil::IsWow64() {
  if (s_nIsWow64 != -1) return s_nIsWow64;
  typedef BOOL (*IsWow64ProcessFn)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  FARPROC proc = kernel ? GetProcAddress(kernel, "IsWow64Process") : nullptr;
  if (proc) {
    auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(proc));
    // The answer is written straight into the cache. If the function is absent or fails, 0 is
    // stored below, so the lookup is not repeated.
    if (isWow64Process(GetCurrentProcess(), &s_nIsWow64)) return s_nIsWow64;
  }
  s_nIsWow64 = 0;
  return 0;
}

int ProcessUtil::IsProcessRunningByFile(const wchar_t* fileName) {
  LOG_INFO("IsProcessRunningByFile sBegin");
  int result = 0;
  const bool walked = walkProcesses([&](const PROCESSENTRY32W& entry) {
    if (fileName && _wcsicmp(entry.szExeFile, fileName) == 0) {
      result = 1;
      return false;
    }
    return true;
  });
  if (!walked) LOG_ERROR("1111. \n");
  LOG_INFO("IsProcessRunningByFile end, bRetrun = %d \r\n", result);
  return result;
}

int ProcessUtil::IsProcessRunningByDirectory(const wchar_t* folder) {
  if (!folder) return 0;
  int result = 0;
  walkProcesses([&](const PROCESSENTRY32W& entry) {
    // Nothing is put between folder and name, so folder must already end in a separator. Only the
    // program name comes from the process entry; its real location is not compared here.
    const std::wstring path = std::wstring(folder) + entry.szExeFile;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    // Asks for full access while sharing nothing, which cannot succeed for the file of a running
    // program. A failed open is therefore taken as running, whatever error it gave.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_ALL, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      result = 1;
      return false;
    }
    CloseHandle(file);
    return true;
  });
  return result;
}

int ProcessUtil::KillProcessByFile(const wchar_t* fileName) {
  const std::string narrowName = StringUtil::wstringToString(fileName ? fileName : L"");
  LOG_INFO("KillProcessByFile sBegin, process = %s", narrowName.c_str());
  bool result = false;
  walkProcesses([&](const PROCESSENTRY32W& entry) {
    // Returning true moves on to the next entry, so one call goes through all processes of that
    // name. A null name matches none.
    if (!fileName || _wcsicmp(entry.szExeFile, fileName) != 0) return true;
    const int pid = static_cast<int>(entry.th32ProcessID);
    SetLastError(0);
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID);
    if (!process) {
      LOG_INFO("OpenProcess failed,  errcode=%d, processId = %d\r\n", static_cast<int>(GetLastError()), pid);
      return true;
    }
    if (TerminateProcess(process, 0)) {
      const DWORD ret = WaitForSingleObject(process, kTerminateWaitMs);
      if (ret == WAIT_OBJECT_0) {
        LOG_INFO("Terminate process WaitForSingleObject WAIT_OBJECT_0, processId = %d", pid);
      } else if (ret == WAIT_TIMEOUT) {
        LOG_INFO("Terminate process WaitForSingleObject WAIT_TIMEOUT, processId = %d", pid);
      } else {
        LOG_INFO("Terminate process WaitForSingleObject dwRet=%d,errcode=%d, processId = %d\r\n",
                 static_cast<int>(ret), static_cast<int>(GetLastError()), pid);
      }
      // Set once termination was accepted, even if the wait timed out, so 1 means that at least
      // one process was told to end, not that all are gone.
      result = true;
    } else {
      // Kept at once, because the calls that follow can overwrite the last error.
      const DWORD error = GetLastError();
      DWORD code = 0;
      if (!GetExitCodeProcess(process, &code)) {
        // Nothing is known of the process: that is no success.
        LOG_INFO("GetExitCodeProcess errcode=%d\r\n", static_cast<int>(GetLastError()));
      } else if (code == STILL_ACTIVE) {
        LOG_INFO("KillProcessByFile hProcess=0x%lx ,return:%d, error:%d, pid:%d, filename:%s",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(process)), 0, static_cast<int>(error), pid,
                 narrowName.c_str());
      }
    }
    CloseHandle(process);
    return true;
  });
  LOG_INFO("KillProcessByFile bReturn = %d,End\r\n", result ? 1 : 0);
  return result ? 1 : 0;
}

// Returns 0 unless a matching process refused to end and is still active, so 0 also covers the
// case where nothing matched. The number ended goes to killed, which may be null, and the last
// error is the refusal's error or 0.
int ProcessUtil::KillProcessByPath(const wchar_t* path, int* killed, int prefix) {
  if (!s_pfnGetModuleFileNameExW && !s_pfnGetProcessImageFileNameW) {
    // The library stays loaded on purpose of the static pointers, which lead into it and are used
    // by later calls.
    if (HMODULE psapi = LoadLibraryW(L"Psapi.dll")) {
      s_pfnGetModuleFileNameExW = reinterpret_cast<GetModuleFileNameExWFn>(
          reinterpret_cast<void (*)()>(GetProcAddress(psapi, "GetModuleFileNameExW")));
      s_pfnGetProcessImageFileNameW = reinterpret_cast<GetProcessImageFileNameWFn>(
          reinterpret_cast<void (*)()>(GetProcAddress(psapi, "GetProcessImageFileNameW")));
    }
  }

  std::wstring comparePath = path ? path : L"";
  const bool wow64 = IsWow64() != 0;
  if (wow64 && hasDriveForm(comparePath)) {
    // The image names of a WOW64 walk are in device form ("\Device\HarddiskVolume2\...").
    wchar_t drive[3] = {comparePath[0], L':', 0};
    wchar_t device[MAX_PATH] = {0};
    if (QueryDosDeviceW(drive, device, MAX_PATH) > 0) {
      std::wstring devicePath(device);
      PathUtil::pathAddBackslash(devicePath);
      // Position 3 skips the drive, colon and separator: "C:\app\x.exe" contributes "app\x.exe"
      // after the device name. A bare drive such as "C:\" leaves the device root alone.
      if (comparePath.size() > 3) devicePath += comparePath.substr(3);
      comparePath = devicePath;
    }
  }
  LOG_INFO("KillProcessByPath path:%ls", comparePath.c_str());

  int result = 0;
  int count = 0;
  DWORD error = 0;
  walkProcesses([&](const PROCESSENTRY32W& entry) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID);
    // A process that cannot be opened is passed over and does not change the result.
    if (!process) return true;
    wchar_t image[MAX_PATH] = {0};
    if (wow64 && s_pfnGetProcessImageFileNameW) {
      s_pfnGetProcessImageFileNameW(process, image, MAX_PATH);
    } else if (s_pfnGetModuleFileNameExW) {
      s_pfnGetModuleFileNameExW(process, nullptr, image, MAX_PATH);
    }
    bool goOn = true;
    // The image stays empty when its name could not be had, and such a process is left alone.
    if (image[0] && pathMatches(image, comparePath, prefix != 0)) {
      if (TerminateProcess(process, 0)) {
        WaitForSingleObject(process, kTerminateWaitMs);
        ++count;
      } else {
        const DWORD terminateError = GetLastError();
        DWORD code = 0;
        if (!GetExitCodeProcess(process, &code)) {
          LOG_INFO("GetExitCodeProcess errcode=%d\r\n", static_cast<int>(GetLastError()));
        } else if (code == STILL_ACTIVE) {
          error = terminateError;
          LOG_INFO("Terminate Process return:%d, error:%d, pid:%d, path:%ls", 0, static_cast<int>(error),
                   static_cast<int>(entry.th32ProcessID), image);
          result = 1;
          goOn = false;
        }
      }
    }
    CloseHandle(process);
    return goOn;
  });

  if (killed) *killed = count;
  LOG_INFO("KillProcessByPath End\r\n");
  // Set last, since closing handles and logging may have changed it.
  SetLastError(error);
  return result;
}

bool ProcessUtil::terminaProcessByName(const wchar_t* fileName) {
  // The running test comes first, so no kill is tried when nothing runs. Repeating catches
  // processes that started after the previous snapshot or needed longer to end.
  for (int pass = 0; pass < kTerminatePasses && IsProcessRunningByFile(fileName); ++pass) {
    KillProcessByFile(fileName);
    Sleep(kTerminatePassPauseMs);
  }
  // The result rests on a fresh test rather than on what the kills returned.
  return IsProcessRunningByFile(fileName) == 0;
}

bool ProcessUtil::terminaProcessByPath(const wchar_t* folder) {
  // The folder is passed on unchanged, so it must end in a separator as the running test requires.
  // A null folder counts as not running and gives true at once.
  for (int pass = 0; pass < kTerminatePasses && IsProcessRunningByDirectory(folder); ++pass) {
    // The folder test looks at programs in the folder: end whatever runs from there or below.
    KillProcessByPath(folder, nullptr, 1);
    Sleep(kTerminatePassPauseMs);
  }
  return IsProcessRunningByDirectory(folder) == 0;
}

bool ProcessUtil::isServiceRunning(const wchar_t* serviceName) {
  // Only the right to ask: full access needs administrator rights and would fail without them.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  bool running = false;
  SC_HANDLE service = OpenServiceW(manager, serviceName, SERVICE_QUERY_STATUS);
  if (service) {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                             &needed))
      running = status.dwCurrentState == SERVICE_RUNNING;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return running;
}

// Wraps one argument so that the usual Windows argument parsing gives it back unchanged.
// Backslashes are counted and held back until the next character shows whether they precede a
// quote. An empty argument becomes a pair of quotes and so is not lost.
std::wstring ProcessUtil::quoteArgument(const std::wstring& argument) {
  std::wstring quoted(1, L'"');
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled and the quote escaped.
    if (c == L'"') {
      // One backslash before a quote becomes three: two that stand for the backslash and one that
      // escapes the quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Before the closing quote too.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

bool ProcessUtil::buildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                   std::wstring& commandLine) {
  // Cleared first and filled only at the end, so a refusal leaves it empty and never half built.
  commandLine.clear();
  // The program name is wrapped in plain quotes without escaping, so it may not hold a quote. A
  // null character would cut the command line short.
  if (program.find(L'"') != std::wstring::npos || program.find(L'\0') != std::wstring::npos) return false;
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    if (argument.find(L'\0') != std::wstring::npos) return false;
    line += L' ';
    line += quoteArgument(argument);
  }
  commandLine = line;
  return true;
}

int ProcessUtil::runAppAndGetExitCode(const wchar_t* path, const wchar_t* args, DWORD* exitCode, DWORD waitMs,
                                      int show) {
  // The path is the program's name on the command line: a quote inside it would let its tail become arguments.
  std::wstring programLine;
  // A null path is treated as an empty name. Only the path is quoted here; args is appended as it
  // stands, so the caller must have quoted its parts already, for example with quoteArgument.
  if (!buildCommandLine(path ? path : L"", {}, programLine)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  CStringT<wchar_t> commandLine;
  commandLine.Format(L"%ls %ls", programLine.c_str(), args ? args : L"");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show ? SW_SHOWDEFAULT : SW_HIDE);
  PROCESS_INFORMATION info = {};
  DWORD error = 0;
  int result = 0;
  // With no separate application name, the program is taken from the command line. CreateProcessW
  // may write into that text, hence the modifiable buffer.
  if (CreateProcessW(nullptr, commandLine.GetBuffer(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    if (waitMs != 0) WaitForSingleObject(info.hProcess, waitMs);
    // If the program has not ended by now, because waitMs was 0 or ran out, the stored code is
    // STILL_ACTIVE (259). The return value says only that the program was started.
    if (exitCode) GetExitCodeProcess(info.hProcess, exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    result = 1;
  } else {
    error = GetLastError();
  }
  // The error was saved right after the failed start; on success this resets the last error to 0.
  SetLastError(error);
  return result;
}
