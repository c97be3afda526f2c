// Share-mode bookkeeping of open files and the "file in use" test.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "files/fileinternal.h"
#include "win/error.h"
#include "win/fileapi.h"
#include "win/fileops.h"

namespace vxplatform {
namespace detail {
namespace {

// Single bits, so that one AND tests wanted access against a whole share mask.
enum : unsigned { kRead = 1, kWrite = 2, kDelete = 4 };

// One successful open. The file is identified by device and inode, so two paths or hard links to
// the same file meet in the same check.
struct OpenRecord {
  dev_t dev;
  ino_t ino;
  unsigned access;
  unsigned share;
};

std::mutex g_mutex;
// Starts at 1 because 0 is what shareAcquire returns on failure and what shareRelease ignores.
std::uint64_t g_nextToken = 1;

std::unordered_map<std::uint64_t, OpenRecord>& opens() {
  // Allocated once and not freed, so a release that runs during static destruction still finds a
  // live map.
  static auto* m = new std::unordered_map<std::uint64_t, OpenRecord>();
  return *m;
}

// Example: GENERIC_READ | DELETE gives 1 | 4 = 5. Access bits outside these tests, such as
// attribute reads, give 0.
unsigned accessClasses(DWORD access) {
  unsigned c = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE)) c |= kRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) c |= kWrite;
  if (access & (DELETE | GENERIC_ALL)) c |= kDelete;
  return c;
}

unsigned shareClasses(DWORD share) {
  unsigned c = 0;
  if (share & FILE_SHARE_READ) c |= kRead;
  if (share & FILE_SHARE_WRITE) c |= kWrite;
  if (share & FILE_SHARE_DELETE) c |= kDelete;
  return c;
}

// Caller holds g_mutex.
bool conflictsLocked(const struct stat& st, unsigned access, unsigned share) {
  // An open that neither reads, writes nor deletes conflicts with nobody; records of such opens
  // are skipped below for the same reason.
  if (access == 0) return false;
  for (const auto& entry : opens()) {
    const OpenRecord& r = entry.second;
    if (r.dev != st.st_dev || r.ino != st.st_ino || r.access == 0) continue;
    // Sharing must hold both ways. Example: a reader that shares reading (access 1, share 1) meets
    // a new open with access 3: 3 & ~1 = 2, a conflict.
    if ((access & ~r.share) != 0 || (r.access & ~share) != 0) return true;
  }
  return false;
}

bool imageConflict(const struct stat& st, unsigned access) {
  return (access & (kWrite | kDelete)) != 0 && isRunningImage(st);
}

}  // namespace

std::string trimSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool isRunningImage(const struct stat& st) {
  // A file without any execute bit is taken as not running, which saves the scan of /proc.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    std::strtol(e->d_name, &end, 10);
    // Process folders have purely numeric names; "self" and the like are skipped.
    if (end == e->d_name || *end != '\0') continue;
    std::string exe = std::string("/proc/") + e->d_name + "/exe";
    struct stat image;
    // stat follows the exe link, so the test compares file identity and not path text.
    if (::stat(exe.c_str(), &image) == 0 && image.st_dev == st.st_dev && image.st_ino == st.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// The image test runs before the lock is taken, so the scan of /proc does not hold up other
// openers. Check and insertion share one lock; otherwise two conflicting opens could both pass.
std::uint64_t shareAcquire(const struct stat& st, DWORD access, DWORD share) {
  unsigned a = accessClasses(access);
  unsigned s = shareClasses(share);
  if (imageConflict(st, a)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (conflictsLocked(st, a, s)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return 0;
  }
  std::uint64_t token = g_nextToken++;
  opens()[token] = OpenRecord{st.st_dev, st.st_ino, a, s};
  return token;
}

void shareRelease(std::uint64_t token) {
  if (token == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  opens().erase(token);
}

// The test of shareAcquire without a record, so the answer may be out of date once the lock is
// gone.
bool shareConflicts(const struct stat& st, DWORD access, DWORD share) {
  unsigned a = accessClasses(access);
  if (imageConflict(st, a)) return true;
  std::lock_guard<std::mutex> lock(g_mutex);
  return conflictsLocked(st, a, shareClasses(share));
}

DWORD deleteBlocker(const struct stat& st) {
  if (isRunningImage(st)) return ERROR_ACCESS_DENIED;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Asking with full sharing makes the second half of the test pass, so what blocks is an opener
  // that did not share deletion.
  return conflictsLocked(st, kDelete, kRead | kWrite | kDelete) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

}  // namespace detail
}  // namespace vxplatform
