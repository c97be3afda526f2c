#pragma once

#include <string>
#include <vector>

#include "framework/vxCommonGlobal.h"
#include "win/types.h"

// Finding, ending and starting processes, and the state of a service. Text arguments are
// zero-terminated wide strings; int results are 1 for true and 0 for false.
class VXCOMMON_EXPORT ProcessUtil {
 public:
  ProcessUtil& operator=(const ProcessUtil&);

  // 1 when another process runs a program of that file name (no folder; case is ignored).
  static int IsProcessRunningByFile(const wchar_t* fileName);
  // 1 when a program file in the folder (ending with a separator), named like a running
  // process, cannot be opened for exclusive access.
  static int IsProcessRunningByDirectory(const wchar_t* folder);
  // Ends every other process of that file name; 1 when one was ended.
  static int KillProcessByFile(const wchar_t* fileName);
  // Ends the processes whose image path equals path, or with prefix lies below it (the match
  // ends at a separator). 1 when a matching process survived; killed receives the count ended.
  // The thread's last error is the error of the survivor's termination, else 0.
  static int KillProcessByPath(const wchar_t* path, int* killed = nullptr, int prefix = 0);
  // Repeats the kill (up to 100 passes) while the name or folder is in use; true when it is not.
  static bool terminaProcessByName(const wchar_t* fileName);
  static bool terminaProcessByPath(const wchar_t* folder);
  // True when the service's state is running.
  static bool isServiceRunning(const wchar_t* serviceName);
  // Starts "path" args; waits up to waitMs (0: not at all) and stores the exit code (259 while
  // it runs). 1 when the process was created; the thread's last error is the start's error.
  static int runAppAndGetExitCode(const wchar_t* path, const wchar_t* args, DWORD* exitCode = nullptr,
                                  DWORD waitMs = 0, int show = 0);
  // 1 when this process runs under WOW64; asked once.
  static int IsWow64();

  // One argument for a command line that is split by the Windows rules: in quotes, with each quote and the
  // backslashes before a quote or the closing quote escaped, so that any text (quotes, backslashes, blanks and
  // tabs included) comes back as exactly this one argument.
  static std::wstring quoteArgument(const std::wstring& argument);
  // The command line that starts program with exactly these arguments: the program in quotes (its name is taken
  // up to the next quote, with no escapes), then each argument by quoteArgument. False, with the line left empty,
  // when the program holds a quote or any text holds a NUL, which no command line can carry.
  static bool buildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                               std::wstring& commandLine);

 private:
  ProcessUtil();
  ~ProcessUtil();

  typedef DWORD (*GetModuleFileNameExWFn)(HANDLE, HMODULE, LPWSTR, DWORD);
  typedef DWORD (*GetProcessImageFileNameWFn)(HANDLE, LPWSTR, DWORD);

  static int s_nIsWow64;
  static GetModuleFileNameExWFn s_pfnGetModuleFileNameExW;
  static GetProcessImageFileNameWFn s_pfnGetProcessImageFileNameW;
};
