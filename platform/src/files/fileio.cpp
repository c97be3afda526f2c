/*
 * Handle-based reads, writes, seeks, sizes and flushes are mapped here onto the descriptor behind
 * a file handle, and moves and deletions by name are passed on as native paths. Each handle call
 * first takes shared ownership of the file object and keeps it until it returns, then works on the
 * descriptor's own position, which reads, writes and seeks share. Errno values are translated into
 * the last error, and success resets it.
 */
#include "win/fileio.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "files/fileinternal.h"
#include "win/fileapi.h"

namespace {

// The open file behind a handle, held for the length of a call; null with the last error set
// when the handle is not a file's.
std::shared_ptr<vxplatform::detail::FileObject> fileOf(HANDLE file) {
  // The shared pointer keeps the descriptor open for the whole call, even if another thread closes
  // the handle meanwhile.
  auto object = vxplatform::handleAs<vxplatform::detail::FileObject>(file);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  // Cleared before any check, so each failure path reports zero bytes.
  if (read) *read = 0;
  const auto held = fileOf(file);
  if (!held) return FALSE;
  const int fd = held->fd();
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t n;
  // A signal that interrupts the read before any data arrives only restarts it. One successful
  // read ends the loop, so fewer bytes than asked for may come back.
  do {
    n = ::read(fd, buffer, toRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(errno == EIO ? ERROR_READ_FAULT : vxplatform::errorFromErrno(errno));
    return FALSE;
  }
  // At the end of the file n is 0 and the call still succeeds; callers recognise the end by the
  // zero count.
  if (read) *read = static_cast<DWORD>(n);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  if (!information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto held = fileOf(file);
  if (!held) return FALSE;
  struct stat st;
  if (::fstat(held->fd(), &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return FALSE;
  }
  // Filled in a local and copied out at the end, so the caller's structure is left untouched on
  // failure.
  BY_HANDLE_FILE_INFORMATION info = {};
  info.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // Taken from st_ctim, the last status change, so a chmod or rename can move it.
  info.ftCreationTime = vxplatform::detail::fileTime(st.st_ctim);
  info.ftLastAccessTime = vxplatform::detail::fileTime(st.st_atim);
  info.ftLastWriteTime = vxplatform::detail::fileTime(st.st_mtim);
  const auto device = static_cast<unsigned long long>(st.st_dev);
  // Folds both halves of the device number into 32 bits: 0x0000000100000002 gives 2 ^ 1 = 3.
  info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  const auto size = static_cast<unsigned long long>(st.st_size);
  // A file of 5 GiB, 0x140000000 bytes, is split into high 1 and low 0x40000000.
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  const auto index = static_cast<unsigned long long>(st.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info.nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
  *information = info;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  const auto held = fileOf(file);
  if (!held) return INVALID_FILE_SIZE;
  const int fd = held->fd();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  // A low half of 0xFFFFFFFF looks just like INVALID_FILE_SIZE; the cleared last error tells a
  // real size from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFull);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  // A null target becomes an empty string, which moveFileAt takes as a deletion when the move is
  // delayed to the restart and refuses otherwise.
  return vxplatform::detail::moveFileAt(vxplatform::nativePath(existing),
                                       target ? vxplatform::nativePath(target) : std::string(), flags);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  return vxplatform::detail::moveFileAt(vxplatform::nativePath(existing),
                                       target ? vxplatform::nativePath(target) : std::string(), flags);
}

BOOL DeleteFileW(LPCWSTR path) { return vxplatform::detail::deleteFileAt(vxplatform::nativePath(path)); }

BOOL DeleteFileA(LPCSTR path) { return vxplatform::detail::deleteFileAt(vxplatform::nativePath(path)); }

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  if (written) *written = 0;
  const auto held = fileOf(file);
  if (!held) return FALSE;
  const int fd = held->fd();
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  // write may take only part of the data: of 10 bytes the first call may store 6, and the next
  // starts at p + 6 with 4 left. With toWrite 0 the loop is skipped and the call succeeds.
  while (done < toWrite) {
    ssize_t n = ::write(fd, p + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress means the device has no room left.
      int err = n < 0 ? errno : ENOSPC;
      // The bytes stored before the failure are still reported.
      if (written) *written = done;
      SetLastError(err == EIO ? ERROR_WRITE_FAULT : vxplatform::errorFromErrno(err));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// Moves the position in two steps, first finding the base and then seeking to an absolute offset,
// so that a target before the start can be told apart from other errors. The result is written
// only on success.
bool seekTo(HANDLE file, long long distance, DWORD method, long long* result) {
  const auto held = fileOf(file);
  if (!held) return false;
  const int fd = held->fd();
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  off_t base = 0;
  if (whence != SEEK_SET) {
    base = ::lseek(fd, 0, whence);
    if (base < 0) {
      vxplatform::setLastErrorFromErrno(errno);
      return false;
    }
  }
  // From position 10 a distance of -12 would give -2; lseek itself would report only a general
  // EINVAL.
  if (static_cast<long long>(base) + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t pos = ::lseek(fd, static_cast<off_t>(base + distance), SEEK_SET);
  if (pos < 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return false;
  }
  if (result) *result = static_cast<long long>(pos);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  long long pos = 0;
  if (!seekTo(file, distance.QuadPart, method, &pos)) return FALSE;
  if (newPosition) newPosition->QuadPart = pos;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  // With a high half the two form one signed 64-bit distance: high -1 and low -10 give
  // 0xFFFFFFFFFFFFFFF6, which is -10. The casts to DWORD keep a negative low half from spreading
  // its sign over the high one. Without a high half the low one is signed by itself.
  long long d = distanceHigh
                    ? static_cast<long long>((static_cast<unsigned long long>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                             static_cast<DWORD>(distance))
                    : static_cast<long long>(distance);
  long long pos = 0;
  if (!seekTo(file, d, method, &pos)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(pos) >> 32);
  // The low half can equal INVALID_SET_FILE_POINTER on success too; seekTo has then set the last
  // error to ERROR_SUCCESS.
  return static_cast<DWORD>(static_cast<unsigned long long>(pos) & 0xFFFFFFFFull);
}

BOOL SetEndOfFile(HANDLE file) {
  const auto held = fileOf(file);
  if (!held) return FALSE;
  const int fd = held->fd();
  // The file ends at the current position: it is cut there, or extended with zeros if the position
  // lies beyond the end. The position itself does not move.
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(fd, pos) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  const auto held = fileOf(file);
  if (!held) return FALSE;
  const int fd = held->fd();
  // fdatasync waits for the data and for the metadata needed to read it back, such as the size,
  // but not for timestamps.
  if (::fdatasync(fd) != 0) {
    int err = errno;
    // Devices that cannot be synced (pipes, character devices) have nothing to flush.
    if (err != EINVAL && err != EROFS) {
      SetLastError(err == EIO ? ERROR_WRITE_FAULT : vxplatform::errorFromErrno(err));
      return FALSE;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  const auto held = fileOf(file);
  if (!held) return FALSE;
  const int fd = held->fd();
  // The handle is checked first, so a bad handle together with a null size gives
  // ERROR_INVALID_HANDLE.
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return FALSE;
  }
  size->QuadPart = static_cast<LONGLONG>(st.st_size);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
