/*
 * Paths are converted, inspected, completed and opened here with Windows semantics on top of POSIX
 * calls. Each path first becomes UTF-8 with forward slashes, and an empty result counts as a path
 * that is not found. Opening combines the disposition, the access mask and the process's sharing
 * records into one open call, then hands the descriptor and its sharing token to a handle object
 * that gives both back. Results are reported through the last error, which is also set on success.
 */
#include "win/fileapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "files/sddl_internal.h"
#include "vxplatform/text.h"
#include "win/strconv.h"

namespace {

using vxplatform::detail::FileObject;
using vxplatform::detail::UniqueFd;

std::string ansiToUtf8(const char* path) {
  if (!path || !*path) return std::string();
  // The length includes the terminating null because -1 is passed: "ab" gives 3, and the string is
  // cut back to 2 after the conversion.
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, &w[0], n);
  w.resize(static_cast<size_t>(n) - 1);
  return vxplatform::wideToUtf8(w);
}

std::string withSlashes(std::string s) {
  for (auto& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

}  // namespace

DWORD vxplatform::detail::attributesOf(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attrs = 0;
  if (S_ISLNK(st.st_mode)) {
    attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    // With the target's status in st, the folder, device and read-only tests below look at the
    // target; a dangling link keeps its own status and stays a bare reparse point unless its name
    // adds a flag.
    if (::stat(path.c_str(), &target) == 0) st = target;
  }
  if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  // Pipes, sockets and device nodes: reading one may wait without end.
  else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) attrs |= FILE_ATTRIBUTE_DEVICE;
  // Read-only means that nobody may write: 0444 gets the flag, 0464 does not.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is taken.
  // "/a/.cfg/" gives ".cfg", which is hidden; "." and ".." are not.
  std::string base = trimmed.substr(trimmed.find_last_of('/') + 1);
  if (base.size() > 1 && base[0] == '.' && base != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  if (attrs == 0) attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  return attrs;
}

namespace {
using vxplatform::detail::attributesOf;
}  // namespace

namespace vxplatform {

// Only the separators change: a drive letter stays in the path as ordinary text, and null becomes
// an empty string.
std::string nativePath(const wchar_t* path) { return path ? withSlashes(wideToUtf8(path)) : std::string(); }

std::string nativePath(const char* path) { return withSlashes(ansiToUtf8(path)); }

namespace detail {

FileObject::~FileObject() {
  // The descriptor is closed before the sharing token goes, so no conflicting open is admitted
  // while this one is still open.
  fd_.reset();
  shareRelease(shareToken_);
}

}  // namespace detail

}  // namespace vxplatform

DWORD GetFileAttributesW(LPCWSTR path) { return attributesOf(vxplatform::nativePath(path)); }

DWORD GetFileAttributesA(LPCSTR path) { return attributesOf(vxplatform::nativePath(path)); }

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  std::string p = vxplatform::nativePath(path);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(p.c_str(), vxplatform::detail::kFolderMode) == 0) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  int err = errno;
  // A missing parent is "path not found" on Windows.
  SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : vxplatform::errorFromErrno(err));
  return FALSE;
}

// Works on the text alone, apart from asking for the current folder when the path is relative: the
// file need not exist and links are not resolved. The result uses forward slashes.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::wstring path(fileName);
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  if (path[0] != L'/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof(cwd))) {
      vxplatform::setLastErrorFromErrno(errno);
      return 0;
    }
    path = vxplatform::utf8ToWide(cwd) + L"/" + path;
  }
  // "." and empty parts go, ".." takes the part before it away (never above the root).
  std::vector<std::wstring> parts;
  std::size_t at = 0;
  // "/a/./b/../c" leaves the parts "a" and "c", so the result is "/a/c".
  while (at <= path.size()) {
    std::size_t end = path.find(L'/', at);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::wstring full;
  for (const auto& part : parts) full += L"/" + part;
  // A trailing separator is kept, and a path with no parts left is the root.
  if (full.empty() || path.back() == L'/') full += L'/';
  // When the buffer is too small the return value counts the terminating null, otherwise it does
  // not: "/a/c" needs a buffer of 5 and returns 5 if it is smaller, 4 on success.
  if (full.size() >= bufferLength || !buffer) {
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(full.size() + 1);
  }
  std::memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(wchar_t));
  if (filePart && full.back() != L'/') *filePart = buffer + full.rfind(L'/') + 1;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(full.size());
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  std::string p = vxplatform::nativePath(path);
  if (p.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool backup = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  // A folder is created and opened in one call only when all four conditions hold; any other
  // CREATE_NEW makes a regular file.
  const bool makeDir = backup && (flagsAndAttributes & FILE_FLAG_POSIX_SEMANTICS) &&
                       (flagsAndAttributes & FILE_ATTRIBUTE_DIRECTORY) && disposition == CREATE_NEW;
  if (makeDir) {
    if (::mkdir(p.c_str(), vxplatform::detail::kFolderMode) != 0) {
      int err = errno;
      SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : vxplatform::errorFromErrno(err));
      return INVALID_HANDLE_VALUE;
    }
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
      vxplatform::setLastErrorFromErrno(errno);
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return vxplatform::registerHandle(std::make_unique<FileObject>(std::move(fd)));
  }

  int flags = O_CLOEXEC;
  const bool wantWrite = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  // A request for neither reading nor writing, such as access 0, still opens for reading, because
  // open needs one of the modes. GENERIC_WRITE alone gives O_WRONLY.
  const bool wantRead = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0 || !wantWrite;
  flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  // A new file (CREATE_NEW) needs no look before the open: the open itself refuses any name that is taken.
  const bool createNew = disposition == CREATE_NEW;
  // Has to be known before the open, since O_CREAT makes the name exist either way; it decides
  // between ERROR_ALREADY_EXISTS and ERROR_SUCCESS at the end.
  bool existed = !createNew && ::access(p.c_str(), F_OK) == 0;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  bool isDir = false;
  std::uint64_t shareToken = 0;
  if (!createNew && ::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      if (!backup || wantWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      // The flags are replaced, not extended: O_CREAT or O_TRUNC from the disposition must not
      // reach the open of a folder.
      flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
      isDir = true;
    } else if (disposition != CREATE_NEW) {
      // Checked before the open, which may truncate.
      shareToken = vxplatform::detail::shareAcquire(st, access, share);
      if (!shareToken) return INVALID_HANDLE_VALUE;
    }
  }
  UniqueFd fd(::open(p.c_str(), flags, static_cast<mode_t>(vxplatform::creationMode(security))));
  if (!fd.valid()) {
    int err = errno;
    // A registration left behind by a failed open would keep blocking later opens of the file.
    vxplatform::detail::shareRelease(shareToken);
    // ETXTBSY (the image of a running program) becomes a sharing violation.
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : vxplatform::errorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  // A file that this open created had no identity to register before, so it is registered now from
  // the descriptor. If that is refused, fd closes itself on return.
  if (!isDir && !shareToken && ::fstat(fd.get(), &st) == 0) {
    shareToken = vxplatform::detail::shareAcquire(st, access, share);
    if (!shareToken) return INVALID_HANDLE_VALUE;
  }
  // Windows reports an existing file that was opened or replaced this way.
  SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return vxplatform::registerHandle(std::make_unique<FileObject>(std::move(fd), shareToken));
}
