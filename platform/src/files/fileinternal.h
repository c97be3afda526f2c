#pragma once
// File helpers shared by the layer's file sources (not part of its interface).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "kernel/handle.h"
#include "win/findfile.h"
#include "win/types.h"

namespace vxplatform {
namespace detail {

// A time as Windows counts it: 100-ns intervals since 1601-01-01.
inline FILETIME fileTime(const timespec& ts) {
  const unsigned long long epochDiff = 116444736000000000ULL;
  const unsigned long long t = epochDiff + static_cast<unsigned long long>(ts.tv_sec) * 10000000ULL +
                               static_cast<unsigned long long>(ts.tv_nsec) / 100ULL;
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// The object behind a file handle of CreateFileW: the descriptor and its sharing token
// (shareAcquire), both given back when the last user of the object lets it go.
class FileObject : public KernelObject {
 public:
  explicit FileObject(UniqueFd fd, std::uint64_t shareToken = 0) : fd_(std::move(fd)), shareToken_(shareToken) {}
  ~FileObject() override;
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::uint64_t shareToken_;
};

// Windows attributes of the entry at a native path; a symbolic link is reported as a
// reparse point and is not followed for anything but the folder flag.
DWORD attributesOf(const std::string& path);

// The path without trailing separators (the root stays "/").
std::string trimSeparators(std::string path);

// DeleteFileW and MoveFileExW on native paths (an empty target: none).
BOOL deleteFileAt(const std::string& path);
BOOL moveFileAt(const std::string& existing, const std::string& target, DWORD flags);

// Copies a regular file's content and permission bits over the target through replaceFile;
// false with errno set on failure.
bool copyFileContent(const std::string& from, const std::string& to, mode_t mode);

// Escapes '\\', tab, line feed and carriage return with a '\\', and back.
std::string escapeField(const std::string& text);
std::string unescapeField(const std::string& text);
// Files of records: one record a line, fields separated by tabs; '\', tab and line feed in a
// field are escaped. Written through replaceFile; hold the file's FileLock around a read and
// the write that follows it.
std::vector<std::vector<std::string>> readRecords(const std::string& file);
bool writeRecords(const std::string& file, const std::vector<std::vector<std::string>>& records);

// Sharing between open handles of this process, as Windows applies it. An open of a file
// (access mask, share mode) is registered when it agrees with the opens already registered;
// 0 means it does not, with the last error set to ERROR_SHARING_VIOLATION.
std::uint64_t shareAcquire(const struct stat& st, DWORD access, DWORD share);
void shareRelease(std::uint64_t token);
// Whether an open of the file with this access and share mode would be refused.
bool shareConflicts(const struct stat& st, DWORD access, DWORD share);
// 0 when the file may be deleted now; else the Windows error that deletion gives
// (a handle without delete sharing, or the image of a running program).
DWORD deleteBlocker(const struct stat& st);
// True when the file is the program image of a running process.
bool isRunningImage(const struct stat& st);

}  // namespace detail
}  // namespace vxplatform
