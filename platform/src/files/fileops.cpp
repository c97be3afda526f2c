/*
 * Files are moved, copied and deleted here under Windows rules that POSIX calls do not apply
 * themselves: read-only files and files held open without the right sharing are refused before
 * anything is changed. Moves meant for the next restart go into a journal, a tab-separated record
 * file that is read and rewritten under one lock, and are carried out in order later. Moves across
 * file systems become a copy followed by an unlink. A separate process-wide set names paths whose
 * moves are to be refused.
 */
#include "win/fileops.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/files.h"
#include "vxplatform/testing/restart.h"
#include "win/fileapi.h"
#include "win/fileio.h"

#define ERROR_NOT_SAME_DEVICE 17L

namespace {

using vxplatform::detail::FileLock;
using vxplatform::detail::kPrivateFileMode;
using vxplatform::detail::replaceFile;
using vxplatform::detail::trimSeparators;
using vxplatform::detail::UniqueFd;
using vxplatform::detail::writeAll;

constexpr size_t kCopyChunk = 64 * 1024;
// Permission, set-id and sticky bits of a mode.
constexpr mode_t kPermissionBits = 07777;

// Trailing separators must go: with "link/" lstat would follow the link instead of describing it.
std::string pathOf(LPCWSTR path) { return trimSeparators(vxplatform::nativePath(path)); }

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL failErrno(int err) {
  // A missing folder on the way is "path not found" on Windows.
  return fail(err == ENOTDIR ? ERROR_PATH_NOT_FOUND : vxplatform::errorFromErrno(err));
}

BOOL ok() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

// Reads through a link at the source. The work is done in a callback that replaceFile gives an
// output descriptor, and errno from the failing call is what the callers report.
bool vxplatform::detail::copyFileContent(const std::string& from, const std::string& to, mode_t mode) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  // The copy is private until its content is in; then it gets the source's permission bits.
  auto copy = [&](int out) {
    char buf[kCopyChunk];
    for (;;) {
      const ssize_t n = ::read(in.get(), buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      // Each chunk has to be written in full before the next read reuses the buffer.
      if (!writeAll(out, buf, static_cast<size_t>(n))) return false;
    }
    // Set last, after the content. The mask removes the file type: 0100644 becomes 0644.
    return ::fchmod(out, mode & kPermissionBits) == 0;
  };
  return replaceFile(to, copy, kPrivateFileMode);
}

// ---- locked record files ----

namespace vxplatform {
namespace detail {
namespace {

std::vector<std::string> splitFields(const std::string& line) {
  // Starts with one field, so n tabs give n + 1 fields: "a", tab, tab, "b" gives "a", "" and "b".
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == '\t') parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

}  // namespace

std::string escapeField(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The backslash is escaped as well, otherwise a literal backslash followed by 't' would come
    // back as a tab.
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

std::string unescapeField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An unknown escape gives the character after the backslash, and a lone backslash at the end
    // is kept as it is.
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out.push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> readRecords(const std::string& file) {
  std::vector<std::vector<std::string>> records;
  std::string text;
  // A file that cannot be read gives the same result as an empty one: no records.
  if (!readFile(file, text)) return records;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Blank lines are skipped, and a last line without a line feed still counts.
    if (end > start) {
      auto fields = splitFields(text.substr(start, end - start));
      // Unescaped only after the split; done earlier, a tab inside a field would become a
      // separator.
      for (auto& field : fields) field = unescapeField(field);
      records.push_back(fields);
    }
    start = end + 1;
  }
  return records;
}

bool writeRecords(const std::string& file, const std::vector<std::vector<std::string>>& records) {
  std::string text;
  for (const auto& record : records) {
    for (size_t i = 0; i < record.size(); ++i) {
      if (i) text += "\t";
      text += escapeField(record[i]);
    }
    text += "\n";
  }
  // The whole file is rewritten each time, so a caller adding one record must pass the existing
  // ones too.
  return replaceFile(file, text, kSharedFileMode);
}

}  // namespace detail
}  // namespace vxplatform

// ---- restart journal ----

namespace {

using vxplatform::detail::copyFileContent;
using vxplatform::detail::readRecords;
using vxplatform::detail::writeRecords;

// Locks a name of its own beside the journal, not the journal, which writeRecords replaces. Both
// the holder of a read and of the write after it should keep one instance for the whole sequence.
class JournalLock : public FileLock {
 public:
  JournalLock() : FileLock(vxplatform::pendingOperationsFile() + vxplatform::detail::kLockFileSuffix) {}
};

std::vector<vxplatform::PendingFileOperation> readJournal() {
  std::vector<vxplatform::PendingFileOperation> ops;
  for (const auto& fields : readRecords(vxplatform::pendingOperationsFile())) {
    if (fields.size() < 2) continue;
    // A record is source, target and, if replacing is allowed, the word "replace". An empty target
    // stands for a deletion and is still written as a field, so such a record has two fields and
    // passes the check above.
    ops.push_back(vxplatform::PendingFileOperation{fields[0], fields[1], fields.size() >= 3 && fields[2] == "replace"});
  }
  return ops;
}

bool writeJournal(const std::vector<vxplatform::PendingFileOperation>& ops) {
  std::vector<std::vector<std::string>> records;
  for (const auto& op : ops) {
    records.push_back({op.source, op.target});
    if (op.replaceExisting) records.back().push_back("replace");
  }
  return writeRecords(vxplatform::pendingOperationsFile(), records);
}

BOOL recordForRestart(const std::string& source, const std::string& target, bool replace) {
  // Held from the read to the write; otherwise two callers could read the same list and the later
  // write would drop the other's entry.
  JournalLock lock;
  if (!lock.locked()) return failErrno(errno);
  auto ops = readJournal();
  ops.push_back(vxplatform::PendingFileOperation{source, target, replace});
  // Reported as access denied whatever errno says.
  if (!writeJournal(ops)) return fail(ERROR_ACCESS_DENIED);
  return ok();
}

// Journal entries may run later from another current folder, so relative paths are completed
// first. "..", "." and links are left as they are, and the path comes back unchanged if the
// current folder cannot be read.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof(cwd))) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

namespace vxplatform {

std::string pendingOperationsFile() { return platformRoot() + "/PendingFileRenameOperations"; }

std::vector<PendingFileOperation> pendingFileOperations() {
  JournalLock lock;
  return readJournal();
}

int runPendingFileOperations() {
  JournalLock lock;
  int done = 0;
  // Runs in the order recorded, so a later entry can build on an earlier one, such as emptying a
  // folder before removing it. An entry that fails is passed over and not counted.
  for (const auto& op : readJournal()) {
    struct stat st;
    bool good;
    if (op.target.empty()) {
      // lstat looks at the entry itself, so a link is unlinked and its target stays. A folder goes
      // only if it is empty.
      good = ::lstat(op.source.c_str(), &st) == 0 &&
             (S_ISDIR(st.st_mode) ? ::rmdir(op.source.c_str()) : ::unlink(op.source.c_str())) == 0;
    } else {
      // Without the replace mark the target name must be free, since rename would silently replace
      // a file.
      good = (op.replaceExisting || ::lstat(op.target.c_str(), &st) != 0) &&
             ::rename(op.source.c_str(), op.target.c_str()) == 0;
    }
    if (good) ++done;
  }
  // Emptied whatever the outcome: entries that failed are not kept for another run.
  writeJournal({});
  return done;
}

}  // namespace vxplatform

BOOL vxplatform::detail::deleteFileAt(const std::string& path) {
  std::string p = trimSeparators(path);
  if (p.empty()) return fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return failErrno(errno);
  if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  // For a link only the link itself is removed, so the target's read-only bits and open handles do
  // not count. A dangling link is deleted as well.
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // A link to a folder goes with RemoveDirectoryW, as on Windows.
    if (::stat(p.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return fail(ERROR_ACCESS_DENIED);
  } else {
    // unlink looks at the permissions of the folder, not of the file, so the read-only rule has to
    // be applied here.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(ERROR_ACCESS_DENIED);
    if (DWORD blocked = vxplatform::detail::deleteBlocker(st)) return fail(blocked);
  }
  if (::unlink(p.c_str()) != 0) return failErrno(errno);
  return ok();
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string p = pathOf(path);
  if (p.empty()) return fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return failErrno(errno);
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // Only a link whose target exists and is not a folder is refused; a link to a folder, or a
    // dangling one, is unlinked and the target's content stays.
    if (::stat(p.c_str(), &target) == 0 && !S_ISDIR(target.st_mode)) return fail(ERROR_DIRECTORY);
    if (::unlink(p.c_str()) != 0) return failErrno(errno);
    return ok();
  }
  if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
  // POSIX lets rmdir report a folder that is not empty as either value; both become one error.
  if (::rmdir(p.c_str()) != 0) return failErrno(errno == EEXIST ? ENOTEMPTY : errno);
  return ok();
}

// Only the read-only flag has an effect; the other attributes are accepted and ignored.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  std::string p = pathOf(path);
  if (p.empty()) return fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return failErrno(errno);
  // Links and folders report success without a change.
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return ok();
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = mode;
  // Setting the flag turns 0664 into 0444; clearing it turns 0444 into 0644, as only the owner's
  // write bit comes back. A mode with some write bit already set is left alone when the flag is
  // clear.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    wanted = mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    wanted = mode | S_IWUSR;
  }
  if (wanted != mode && ::chmod(p.c_str(), wanted) != 0) return failErrno(errno);
  return ok();
}

namespace {

struct RefusedMoves {
  std::mutex mutex;
  std::set<std::string> paths;
};

RefusedMoves& refusedMoves() {
  static auto* r = new RefusedMoves();
  return *r;
}

bool moveRefused(const std::string& path) {
  RefusedMoves& r = refusedMoves();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Paths are compared as text in absolute form, so the caller must have trimmed the separators as
  // refuseFileMoves does. With nothing refused the current folder is not looked up.
  return !r.paths.empty() && r.paths.count(absolute(path)) != 0;
}

}  // namespace

void vxplatform::refuseFileMoves(const std::string& path) {
  RefusedMoves& r = refusedMoves();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.paths.insert(absolute(trimSeparators(path)));
}

void vxplatform::clearRefusedFileMoves() {
  RefusedMoves& r = refusedMoves();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.paths.clear();
}

BOOL vxplatform::detail::moveFileAt(const std::string& existing, const std::string& target, DWORD flags) {
  std::string from = trimSeparators(existing);
  std::string to = trimSeparators(target);
  if (from.empty()) return fail(ERROR_PATH_NOT_FOUND);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  // Recorded before any look at the file system, so neither name has to exist yet. An empty target
  // is kept empty, which marks a deletion.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return recordForRestart(absolute(from), to.empty() ? to : absolute(to), replace);
  if (to.empty()) return fail(ERROR_INVALID_PARAMETER);
  if (moveRefused(from)) return fail(ERROR_ACCESS_DENIED);

  struct stat src;
  if (::lstat(from.c_str(), &src) != 0) return failErrno(errno);
  struct stat dst;
  bool targetExists = ::lstat(to.c_str(), &dst) == 0;
  // The same device and inode mean that both names lead to one file, so moving a path onto itself
  // needs no replace flag.
  if (targetExists && !(src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
    if (!replace) return fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(dst.st_mode)) return fail(ERROR_ACCESS_DENIED);
    // A file is replaced only where it could be deleted: not while it is open without delete
    // sharing, nor while it is a running program's image.
    if (S_ISREG(dst.st_mode)) {
      if (DWORD blocked = vxplatform::detail::deleteBlocker(dst)) return fail(blocked);
    }
  }
  if (::rename(from.c_str(), to.c_str()) == 0) {
    // Written through: the new name lasts once the call returns.
    if ((flags & MOVEFILE_WRITE_THROUGH) && !vxplatform::detail::syncFolder(vxplatform::detail::folderOf(to)))
      return failErrno(errno);
    return ok();
  }
  // Only a move between file systems goes on to the copy; the tests above have already cleared the
  // target for it.
  if (errno != EXDEV) return failErrno(errno);
  // src comes from lstat, so links, folders and devices are not carried across even when copying
  // is allowed.
  if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(src.st_mode)) return fail(ERROR_NOT_SAME_DEVICE);
  // The source is removed only after the copy has succeeded, so a failure here leaves it in place.
  if (!copyFileContent(from, to, src.st_mode)) return failErrno(errno);
  ::unlink(from.c_str());
  return ok();
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  std::string from = pathOf(existing);
  std::string to = pathOf(target);
  if (from.empty() || to.empty()) return fail(ERROR_PATH_NOT_FOUND);
  struct stat src;
  // Follows links, so a link is copied as the content of its target.
  if (::stat(from.c_str(), &src) != 0) return failErrno(errno);
  if (S_ISDIR(src.st_mode)) return fail(ERROR_ACCESS_DENIED);
  // The copy counts as an open for reading that lets others only read; a clash with a registered
  // handle stops it before the target is touched.
  if (vxplatform::detail::shareConflicts(src, GENERIC_READ, FILE_SHARE_READ)) return fail(ERROR_SHARING_VIOLATION);
  struct stat dst;
  if (::stat(to.c_str(), &dst) == 0) {
    if (failIfExists) return fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst.st_mode) || (dst.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(ERROR_ACCESS_DENIED);
    // For the target it counts as an open for writing that shares nothing.
    if (vxplatform::detail::shareConflicts(dst, GENERIC_WRITE, 0)) return fail(ERROR_SHARING_VIOLATION);
  }
  if (!copyFileContent(from, to, src.st_mode)) return failErrno(errno);
  return ok();
}

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD size) {
  if (!targetPath || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  (void)deviceName;
  // No device name is known here: with a usable buffer the answer is an empty string and
  // ERROR_FILE_NOT_FOUND, whatever name was asked for.
  targetPath[0] = L'\0';
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}
