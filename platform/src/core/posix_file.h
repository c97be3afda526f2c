#pragma once
// The layer's own file helpers over POSIX calls (not part of its interface): a descriptor owner,
// folders, whole-file reads and writes, the one atomic replace and the one lock file. Every file
// the layer keeps is written through replaceFile; files that several processes change are read
// and written while their FileLock is held.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vxplatform {
namespace detail {

// Permission bits of what the layer creates; the process's umask applies. Private files are
// for this user alone (registry hives, the named-object namespace), shared ones are not.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFileMode = 0666;
constexpr mode_t kFolderMode = 0777;

// The lock file that guards "<file>" is "<file>.lock" unless a facility names its own.
constexpr char kLockFileSuffix[] = ".lock";

// Owns a file descriptor and closes it when it goes; -1 stands for none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes the descriptor held (errno is kept as it was) and takes fd instead.
  void reset(int fd = -1);
  // Closes the descriptor now; false with errno set when close reports that written data may
  // not have reached the file.
  bool close();

 private:
  int fd_ = -1;
};

// Makes the folder and every missing folder above it; true when it is a folder afterwards,
// else false with errno set.
bool makeFolders(const std::string& path);
// The folder part of a path: everything before its last '/' ("/" for a file in the root,
// "." for a bare name).
std::string folderOf(const std::string& path);

// Writes all of data, going on after signals and short writes; false with errno set.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads the whole file, or its first maxBytes; false with errno set when it cannot be read.
bool readFile(const std::string& path, std::string& out, std::size_t maxBytes = SIZE_MAX);
// Flushes what was written to the descriptor to the disk. A file system that cannot be
// flushed has nothing to flush; false with errno set on an error.
bool syncToDisk(int fd);
// Flushes the folder's entries (a rename, a new file) to the disk; false with errno set.
bool syncFolder(const std::string& folder);

// Replaces the file as a whole, so that a reader sees the old content or the new, never part
// of either. fill writes the content to a temporary file beside it, named after the file, the
// process and the thread, so that no two writers ever share one. The temporary is flushed to
// the disk and renamed over the file, then the folder is flushed so that the rename lasts. The
// temporary is created with mode (umask applied). On failure the temporary is removed and errno
// tells why; the file is as it was unless only the last flush of the folder failed.
bool replaceFile(const std::string& file, const std::function<bool(int fd)>& fill, mode_t mode);
bool replaceFile(const std::string& file, const std::string& content, mode_t mode);

// An exclusive flock on a lock file, held for the life of the object. Each lock opens the file
// anew, so it excludes other threads of this process as well as other processes. A missing lock
// file is created with mode, and missing folders on its path with it. When the file cannot be
// opened or locked, locked() is false and errno tells why.
class FileLock {
 public:
  explicit FileLock(const std::string& lockFile, mode_t mode = kSharedFileMode);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

}  // namespace detail
}  // namespace vxplatform
