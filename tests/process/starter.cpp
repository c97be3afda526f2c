// Starts "<helper> pid <file> 120000" without waiting for it, writes "started" and exits.
// The mode says how: "detached" (CreateProcessW, DETACHED_PROCESS), "nowindow" (CreateProcessW,
// CREATE_NO_WINDOW) or "shell" (ShellExecuteExW, no process handle kept).
#include <cstdio>
#include <cstring>
#include <string>

#include "vxplatform/text.h"
#include "win/windows.h"
#include "win/user.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string mode = argv[1];
  const std::wstring helper = vxplatform::utf8ToWide(argv[3]);
  const std::wstring parameters = L"pid \"" + vxplatform::utf8ToWide(argv[2]) + L"\" 120000";
  if (mode == "shell") {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_DEFAULT;
    info.lpVerb = L"open";
    info.lpFile = helper.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return 2;
  } else {
    std::wstring commandLine = L"\"" + helper + L"\" " + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const DWORD flags = mode == "detached" ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process))
      return 2;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  std::printf("started\n");
  return 0;
}
