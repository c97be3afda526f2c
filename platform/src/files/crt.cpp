/*
 * Wide-character C runtime calls are carried out here on POSIX files: text and separators are
 * converted first, then fopen, rename or the C library's wide comparisons do the work. Opening a
 * stream derives a Windows access mask from the mode string and asks the process's sharing records
 * whether such an open would clash. Renaming refuses to replace an existing target and falls back
 * to copy and unlink across file systems. File failures are reported through errno.
 */
#include "win/crt.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "files/fileinternal.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"

namespace {

// The fopen mode without Windows-only parts, plus close-on-exec.
std::string posixMode(const wchar_t* mode, DWORD& access) {
  std::string m = vxplatform::wideToUtf8(mode);
  // "rt, ccs=UTF-8" is cut to "rt" and ends up as "re" with GENERIC_READ; "r+b" gives "r+be" with
  // read and write access.
  size_t comma = m.find(',');
  if (comma != std::string::npos) m.resize(comma);
  std::string out;
  access = 0;
  for (char c : m) {
    switch (c) {
      case 'r': access |= GENERIC_READ; out.push_back(c); break;
      case 'w':
      case 'a': access |= GENERIC_WRITE; out.push_back(c); break;
      case '+': access |= GENERIC_READ | GENERIC_WRITE; out.push_back(c); break;
      case 'b':
      case 'x': out.push_back(c); break;
      default: break;  // 't', 'c', 'n', 'S', 'R', 'T', 'D' have no meaning here
    }
  }
  return out + "e";
}

DWORD shareFromFlag(int shflag) {
  switch (shflag) {
    case _SH_DENYRW: return 0;
    case _SH_DENYWR: return FILE_SHARE_READ;
    case _SH_DENYRD: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  }
}

}  // namespace

FILE* _wfsopen(const wchar_t* path, const wchar_t* mode, int shflag) {
  if (!path || !mode || !*path) {
    errno = EINVAL;
    return nullptr;
  }
  DWORD access = 0;
  std::string m = posixMode(mode, access);
  std::string p = vxplatform::nativePath(path);
  struct stat st;
  // Tested before fopen, because a 'w' mode would already have truncated the file.
  if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      vxplatform::detail::shareConflicts(st, access, shareFromFlag(shflag))) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(p.c_str(), m.c_str());
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) { return _wfsopen(path, mode, _SH_DENYNO); }

int _wrename(const wchar_t* oldName, const wchar_t* newName) {
  if (!oldName || !newName) {
    errno = EINVAL;
    return -1;
  }
  std::string from = vxplatform::detail::trimSeparators(vxplatform::nativePath(oldName));
  std::string to = vxplatform::detail::trimSeparators(vxplatform::nativePath(newName));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot refuse to replace: test first.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  }
  // errno comes from whichever rename ran last; only EXDEV, two different file systems, goes on to
  // the copy.
  if (errno != EXDEV) return -1;
  struct stat src;
  if (::stat(from.c_str(), &src) != 0) return -1;
  if (!S_ISREG(src.st_mode)) {
    errno = EXDEV;
    return -1;
  }
  struct stat existing;
  if (::lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (!vxplatform::detail::copyFileContent(from, to, src.st_mode)) return -1;
  // The source goes last, so a failed copy leaves it in place; if only this unlink fails, both
  // names exist and -1 is returned.
  return ::unlink(from.c_str()) == 0 ? 0 : -1;
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return ::wcscasecmp(a, b); }

int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count) { return ::wcsncasecmp(a, b, count); }
