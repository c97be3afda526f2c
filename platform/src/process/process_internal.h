#pragma once
// Shared by the process and shell sources of the layer.

#include <string>
#include <vector>

#include "vxplatform/testing/process.h"
#include "win/types.h"

namespace vxplatform {
namespace detail {

struct SpawnRequest {
  std::string program;               // native path of the file to run
  std::vector<std::wstring> argv;    // argv[0] included
  std::vector<std::string> environment;  // "name=value"; empty: the caller's own
  bool ownEnvironment = false;       // true when environment replaces the caller's
  std::string directory;             // empty: the caller's
  bool inheritHandles = false;
  // The child reads from and writes to the null device instead of the caller's standard
  // streams: it has no console of the caller's, and nobody reads what it writes.
  bool nullStreams = false;
};

// Finds the file a program name stands for; a name without a folder is looked for beside the
// running program, in the current folder and along PATH. Empty when there is none.
std::string findProgram(const std::wstring& name);
// Checks the file and starts it; the Windows error code, or ERROR_SUCCESS with the new process's
// handles in process and thread.
DWORD spawn(const SpawnRequest& request, HANDLE& process, HANDLE& thread, DWORD& pid);
// Whether launches are being recorded, and whether recorded launches really run.
bool recording(bool& start);
void addLaunchRecord(const LaunchRecord& record);
void addShellRecord(const ShellExecuteCall& call);

}  // namespace detail
}  // namespace vxplatform
