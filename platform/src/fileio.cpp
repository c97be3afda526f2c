/*
 * Offers Windows-style file reading, sizing, moving and deleting over POSIX descriptors and paths.
 * Reads and size queries first turn the handle into a descriptor and report failures through the
 * last error. The wide and narrow move and delete calls both reduce their paths with nativePath
 * and then share one helper each.
 */
#include "win/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fileinternal.h"
#include "win/fileapi.h"

namespace {

int descriptorOf(HANDLE file) {
  int fd = vxplatform::fileDescriptor(file);
  if (fd < 0) SetLastError(ERROR_INVALID_HANDLE);
  return fd;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  // Cleared first, so every failure below reports zero bytes.
  if (read) *read = 0;
  int fd = descriptorOf(file);
  if (fd < 0) return FALSE;
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t n;
  do {
    n = ::read(fd, buffer, toRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(errno == EIO ? ERROR_READ_FAULT : vxplatform::errorFromErrno(errno));
    return FALSE;
  }
  // End of file is a success with zero bytes, and a short read is returned as it is, so callers
  // must check the count.
  if (read) *read = static_cast<DWORD>(n);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  int fd = descriptorOf(file);
  if (fd < 0) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so only the cleared last error tells such a
  // size from a failure. 5 GiB gives high 1 and low 0x40000000.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFull);
}

namespace {

BOOL moveFile(const std::string& from, const std::string& to, DWORD flags) {
  return vxplatform::detail::moveFileAt(from, to, flags);
}

BOOL deleteFile(const std::string& p) { return vxplatform::detail::deleteFileAt(p); }

}  // namespace

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  // A null target reaches the helper as an empty string.
  return moveFile(vxplatform::nativePath(existing), target ? vxplatform::nativePath(target) : std::string(), flags);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  return moveFile(vxplatform::nativePath(existing), target ? vxplatform::nativePath(target) : std::string(), flags);
}

BOOL DeleteFileW(LPCWSTR path) { return deleteFile(vxplatform::nativePath(path)); }

BOOL DeleteFileA(LPCSTR path) { return deleteFile(vxplatform::nativePath(path)); }
