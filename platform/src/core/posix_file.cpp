#include "core/posix_file.h"
#include "vxplatform/process_life.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vxplatform {
namespace detail {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Runs a call again while a signal interrupts it.
template <typename Call>
int retryOnSignal(Call call) {
  int rc;
  while ((rc = call()) != 0 && errno == EINTR) {
  }
  return rc;
}

// Named by the one rule for partial files, so that a later run sweeps those of a process that is gone.
std::string temporaryNameFor(const std::string& file) {
  sweepPartialFilesOnce(folderOf(file));
  return partialFileName(file);
}

}  // namespace

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when close reports an error: never close it twice.
  return ::close(release()) == 0;
}

bool makeFolders(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty()) ::mkdir(prefix.c_str(), kFolderMode);
    if (end == std::string::npos) break;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? std::string("/") : path.substr(0, cut);
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  std::string text;
  char buf[kReadChunk];
  while (text.size() < maxBytes) {
    const ssize_t n = ::read(fd.get(), buf, std::min(sizeof(buf), maxBytes - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  out.swap(text);
  return true;
}

bool syncToDisk(int fd) {
  if (retryOnSignal([fd] { return ::fsync(fd); }) == 0) return true;
  return errno == EINVAL;  // a file system or device without flushing
}

bool syncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && syncToDisk(fd.get());
}

bool replaceFile(const std::string& file, const std::function<bool(int fd)>& fill, mode_t mode) {
  const std::string temporary = temporaryNameFor(file);
  // A new file, never one that is there already (a link, or a hard link to a file elsewhere):
  // whatever holds the name is removed first.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Held before it is made: a stop signal in between cannot leave it.
  const int held = holdPartialFile(temporary);
  UniqueFd fd(::open(temporary.c_str(), flags, mode));
  if (!fd.valid() && errno == EEXIST && ::unlink(temporary.c_str()) == 0) fd.reset(::open(temporary.c_str(), flags, mode));
  if (!fd.valid()) {
    const int failed = errno;
    releasePartialFile(held);
    errno = failed;
    return false;
  }
  bool good = fill(fd.get()) && syncToDisk(fd.get());
  good = fd.close() && good;
  if (good && ::rename(temporary.c_str(), file.c_str()) == 0) {
    releasePartialFile(held);
    return syncFolder(folderOf(file));
  }
  const int err = errno;
  ::unlink(temporary.c_str());
  releasePartialFile(held);
  errno = err ? err : EIO;
  return false;
}

bool replaceFile(const std::string& file, const std::string& content, mode_t mode) {
  return replaceFile(file, [&content](int fd) { return writeAll(fd, content.data(), content.size()); }, mode);
}

FileLock::FileLock(const std::string& lockFile, mode_t mode) {
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC;
  fd_.reset(::open(lockFile.c_str(), flags, mode));
  if (!fd_.valid() && errno == ENOENT && makeFolders(folderOf(lockFile))) {
    fd_.reset(::open(lockFile.c_str(), flags, mode));
  }
  if (fd_.valid() && retryOnSignal([this] { return ::flock(fd_.get(), LOCK_EX); }) != 0) fd_.reset();
}

}  // namespace detail
}  // namespace vxplatform
