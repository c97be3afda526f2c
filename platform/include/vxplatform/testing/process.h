#pragma once
// Test controls of program starts and shell execution.

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace vxplatform {

struct LaunchRecord {
  std::wstring applicationName;         // as given, may be empty
  std::wstring commandLine;             // as given
  std::wstring program;                 // the file that was run (or would have been)
  std::vector<std::wstring> arguments;  // the child's argv, argv[0] included
  std::wstring currentDirectory;
  int showWindow = -1;                  // wShowWindow, when STARTF_USESHOWWINDOW was given
  DWORD creationFlags = 0;
  DWORD error = 0;                      // 0 when the program was started
  DWORD processId = 0;
};

// Records every CreateProcessW call from now on (earlier records are dropped). With start false
// nothing is run: each call succeeds with a process that has already ended with exit code 0.
void recordLaunches(bool start = true);
void stopRecordingLaunches();
std::vector<LaunchRecord> launchRecords();

struct ShellExecuteCall {
  std::wstring verb;
  std::wstring file;
  std::wstring parameters;
  std::wstring directory;
  int show = 0;
};
// Decides a shell call: ERROR_SUCCESS, or the error code that the call reports.
typedef std::function<DWORD(const ShellExecuteCall&)> ShellExecuteHandler;
// Handler of one verb (without case; "" for no verb). An empty handler restores the default.
void setShellExecuteHandler(const std::wstring& verb, ShellExecuteHandler handler);
// Shell calls made while launches are recorded.
std::vector<ShellExecuteCall> shellExecuteRecords();

// Whether this process counts as a 32-bit program on 64-bit Windows; false unless set.
void setWow64Process(bool wow64);
bool wow64Process();

}  // namespace vxplatform
