/*
 * Makes files under fresh hidden names beside a path and registers each with vxplatform, so that a
 * stop signal removes it. MakeBeside stores the token of that registration under the file's name,
 * and ReleaseBeside needs exactly that name to give it up. The first use of a folder in this
 * process also sweeps out leftovers. g_mutex guards the two collections only; sweeping and making
 * files run outside it.
 */
#include "SideFile.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "vxplatform/process_life.h"
#include "win/error.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace {

constexpr int kAttempts = 64;

// For "a/b\c.txt" this gives 3. With no separator, -1 makes Left(at + 1) empty and Mid(at + 1) the
// whole path.
int lastSeparator(const CStringW& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i) {
    if (path[i] == L'/' || path[i] == L'\\') return i;
  }
  return -1;
}

std::mutex g_mutex;
std::map<std::wstring, int> g_held;  // side files held, by name
std::set<std::string> g_swept;       // folders swept by this process

// The pid of a side name ".<name>.<pid>.<number>.tmp", or 0 when the name is not one.
pid_t sideFilePid(const std::string& name) {
  const std::string suffix = ".tmp";
  // The length is tested first, so the suffix offset cannot wrap below zero.
  if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  const std::string stem = name.substr(0, name.size() - suffix.size());
  // Read from the right, because the name itself may hold dots: ".a.dll.1f4.2b.tmp" gives number
  // 2b and pid 1f4, which is 500. A dot at index 0 is the leading one, so a field is missing.
  const std::size_t numberDot = stem.rfind('.');
  if (numberDot == std::string::npos || numberDot == 0) return 0;
  const std::size_t pidDot = stem.rfind('.', numberDot - 1);
  if (pidDot == std::string::npos || pidDot == 0) return 0;
  auto isHex = [](const std::string& text) {
    return !text.empty() && text.size() <= 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  const std::string pid = stem.substr(pidDot + 1, numberDot - pidDot - 1);
  if (!isHex(pid) || !isHex(stem.substr(numberDot + 1)) || pid.size() > 8) return 0;
  return static_cast<pid_t>(std::strtoul(pid.c_str(), nullptr, 16));
}

}  // namespace

int SweepSideFiles(const std::string& folder) {
  // An empty folder comes from a path without a separator and means the current one.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = sideFilePid(entry->d_name);
    // Skips names that are not side names (0), ids that turned negative in the cast, and processes
    // not known to be gone.
    if (pid <= 0 || !vxplatform::processGone(pid)) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void ReleaseBeside(const CStringW& made) {
  int token = -1;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_held.find(std::wstring(made.GetString()));
    if (found == g_held.end()) return;
    // Token and entry are taken under one lock, so two calls for the same name release it once.
    token = found->second;
    g_held.erase(found);
  }
  vxplatform::releasePartialFile(token);
}

bool MakeBeside(const CStringW& path, const std::function<bool(const CStringW&)>& make, CStringW& made) {
  static std::atomic<unsigned> counter{0};
  const int at = lastSeparator(path);
  const std::string folder = vxplatform::nativePath(path.Left(at + 1).GetString());
  bool sweep = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // True only for the first caller; others go on without waiting for its sweep.
    sweep = g_swept.insert(folder).second;
  }
  if (sweep) SweepSideFiles(folder);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    CStringW name;
    // For a.dll, pid 500, counter 5 and tick count 1, the name is ".a.dll.1f4.1005.tmp". The
    // counter keeps names made in the same tick apart.
    name.Format(L"%ls.%ls.%lx.%x.tmp", path.Left(at + 1).GetString(), path.Mid(at + 1).GetString(),
                static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1) ^ (GetTickCount() << 12));
    // Held before it is made, so that a stop signal between the two cannot leave it. The name carries
    // this process's id: a file already there under it is a leftover of a gone process of that id.
    const int token = vxplatform::holdPartialFile(vxplatform::nativePath(name.GetString()));
    if (make(name)) {
      made = name;
      std::lock_guard<std::mutex> lock(g_mutex);
      g_held[std::wstring(name.GetString())] = token;
      return true;
    }
    // Saved and set again around the release, which could change it: the test below and the caller
    // both read it.
    const DWORD error = GetLastError();
    vxplatform::releasePartialFile(token);
    SetLastError(error);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

HANDLE CreateBeside(const CStringW& path, DWORD access, DWORD share, CStringW& made) {
  HANDLE file = INVALID_HANDLE_VALUE;
  MakeBeside(
      path,
      [&](const CStringW& name) {
        // CREATE_NEW fails on an existing file, which sends MakeBeside on to its next name.
        file = CreateFileW(name, access, share, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
      },
      made);
  return file;
}
