#include "win/tlhelp32.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "kernel/handle.h"
#include "process/processimage.h"
#include "vxplatform/text.h"

#define ERROR_BAD_LENGTH 24L

namespace {

class SnapshotObject : public vxplatform::KernelObject {
 public:
  std::vector<PROCESSENTRY32W> entries;
  size_t next = 0;
};

// The file's content; empty when it cannot be read.
std::string readSmallFile(const std::string& path) {
  std::string text;
  return vxplatform::detail::readFile(path, text) ? text : std::string();
}

// Fills the entry for one /proc folder; false for kernel threads and processes that are gone.
bool describeProcess(pid_t pid, PROCESSENTRY32W& entry) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = readSmallFile(dir + "/stat");
  size_t close = stat.rfind(')');
  size_t open = stat.find('(');
  if (close == std::string::npos || open == std::string::npos || open > close) return false;
  std::string comm = stat.substr(open + 1, close - open - 1);
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  if (f.size() < 18) return false;
  std::string name;
  std::string image = vxplatform::detail::processImagePath(pid);
  if (!image.empty()) {
    name = image.substr(image.find_last_of('/') + 1);
  } else {
    // Without access to the program file: a process with a command line is a program, named
    // as the system names it; one without is a kernel thread.
    if (readSmallFile(dir + "/cmdline").empty()) return false;
    name = comm;
  }
  std::wstring wname = vxplatform::utf8ToWide(name);
  if (wname.size() >= MAX_PATH) wname.resize(MAX_PATH - 1);
  entry = PROCESSENTRY32W{};
  entry.dwSize = sizeof(PROCESSENTRY32W);
  entry.th32ProcessID = static_cast<DWORD>(pid);
  entry.th32ParentProcessID = static_cast<DWORD>(std::strtoul(f[1].c_str(), nullptr, 10));
  entry.cntThreads = static_cast<DWORD>(std::strtoul(f[17].c_str(), nullptr, 10));
  entry.pcPriClassBase = 8;
  std::copy(wname.begin(), wname.end(), entry.szExeFile);
  entry.szExeFile[wname.size()] = L'\0';
  return true;
}

// Whether the process was started under the same platform root as this one's (its environment holds the same
// VEXO_PLATFORM_ROOT); the environment of another user's process cannot be read and is not.
bool underRoot(pid_t pid, const std::string& root) {
  const std::string environment = readSmallFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string wanted = "VEXO_PLATFORM_ROOT=" + root;
  for (size_t at = 0; at < environment.size();) {
    size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(at, end - at, wanted) == 0) return true;
    at = end + 1;
  }
  return false;
}

BOOL fill(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  const auto snap = vxplatform::handleAs<SnapshotObject>(snapshot);
  if (!snap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) snap->next = 0;
  if (snap->next >= snap->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *entry = snap->entries[snap->next++];
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  auto snap = std::make_unique<SnapshotObject>();
  if (flags & TH32CS_SNAPPROCESS) {
    DIR* proc = ::opendir("/proc");
    if (!proc) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    std::vector<pid_t> pids;
    while (dirent* e = ::readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    // A platform root is a machine of its own: its processes are this one and those started under it.
    const char* rootSetting = std::getenv("VEXO_PLATFORM_ROOT");
    const std::string root = rootSetting ? rootSetting : "";
    const pid_t self = ::getpid();
    for (pid_t pid : pids) {
      if (!root.empty() && pid != self && !underRoot(pid, root)) continue;
      PROCESSENTRY32W entry;
      if (describeProcess(pid, entry)) snap->entries.push_back(entry);
    }
  }
  SetLastError(ERROR_SUCCESS);
  return vxplatform::registerHandle(std::move(snap));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return fill(snapshot, entry, true); }

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return fill(snapshot, entry, false); }
