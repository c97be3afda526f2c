/*
 * Lists the files that match a Win32 pattern, using POSIX directory calls. FindFirstFileW splits
 * the pattern into a folder and a last part, collects the matching names at once and registers
 * them behind a handle. Both it and FindNextFileW then go through fillNext, which looks an entry
 * up at the moment it is reported, so names that have vanished since are passed over. The position
 * is kept in the handle's object until FindClose releases it.
 */
#include "win/findfile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "files/fileinternal.h"
#include "kernel/handle.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"

namespace {

// A snapshot of names: files created after the search began do not appear. `next` is the index of
// the first name not tried yet.
class FindObject : public vxplatform::KernelObject {
 public:
  std::string folder;  // with a trailing '/'
  std::vector<std::string> names;
  size_t next = 0;
};

bool hasWildcard(const std::wstring& s) { return s.find_first_of(L"*?") != std::wstring::npos; }

wchar_t fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

// '*' any run, '?' one character; case is ignored.
bool matches(const wchar_t* pat, const wchar_t* name) {
  // Where the latest '*' stands, and where in the name the text after its run was last tried.
  // Example: "*b" on "abb" fails at 'a', matches the first 'b', finds text left over, and retries
  // from the second 'b', which succeeds.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name) {
    if (*pat == L'*') {
      star = pat++;
      resume = name;
    } else if (*pat == L'?' || (*pat && fold(*pat) == fold(*name))) {
      ++pat;
      ++name;
    } else if (star) {
      // Let the latest '*' take one more character and try the rest again. Earlier stars need no
      // second look.
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == L'*') ++pat;
  return *pat == 0;
}

using vxplatform::detail::fileTime;

// Fills data for the entry `name` of `folder`; false when it is gone or its name does not fit.
bool describe(const std::string& folder, const std::string& name, WIN32_FIND_DATAW* data) {
  std::string full = folder + name;
  struct stat st;
  // lstat, so that a link is described itself and a dangling one is still listed.
  if (::lstat(full.c_str(), &st) != 0) return false;
  std::wstring wname = vxplatform::utf8ToWide(name);
  // The terminator needs a place too, so the longest name that passes has MAX_PATH - 1 characters.
  if (wname.size() >= MAX_PATH) return false;
  *data = WIN32_FIND_DATAW{};
  DWORD attrs = vxplatform::detail::attributesOf(full);
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  data->dwFileAttributes = attrs;
  data->ftCreationTime = fileTime(st.st_ctim);
  data->ftLastAccessTime = fileTime(st.st_atim);
  data->ftLastWriteTime = fileTime(st.st_mtim);
  if (S_ISREG(st.st_mode)) {
    // Example: 5 GiB is 0x140000000, stored as high 1 and low 0x40000000. Entries that are not
    // regular files keep the zeros set above.
    auto size = static_cast<unsigned long long>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  if (S_ISLNK(st.st_mode)) data->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
  std::copy(wname.begin(), wname.end(), data->cFileName);
  data->cFileName[wname.size()] = L'\0';
  return true;
}

bool fillNext(FindObject* find, WIN32_FIND_DATAW* data) {
  while (find->next < find->names.size()) {
    // `next` moves on even when describe fails, so a vanished entry is not tried twice.
    if (describe(find->folder, find->names[find->next++], data)) return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = vxplatform::nativePath(pattern);
  size_t cut = path.find_last_of('/');
  std::string folder = cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1);
  std::wstring part = vxplatform::utf8ToWide(cut == std::string::npos ? path : path.substr(cut + 1));
  if (part.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  auto find = std::make_unique<FindObject>();
  find->folder = folder;
  if (!hasWildcard(part)) {
    find->names.push_back(vxplatform::wideToUtf8(part));
    struct stat st;
    if (::lstat((folder + find->names[0]).c_str(), &st) != 0) {
      // Saved first, because access() may overwrite errno. It tells a missing folder from a
      // missing file.
      int err = errno;
      SetLastError(err == ENOENT && ::access(folder.c_str(), F_OK) != 0 ? ERROR_PATH_NOT_FOUND
                                                                         : vxplatform::errorFromErrno(err));
      return INVALID_HANDLE_VALUE;
    }
  } else {
    // Taken literally, "*.*" would miss names without a dot, such as "README".
    if (part == L"*.*") part = L"*";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      int err = errno;
      SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : vxplatform::errorFromErrno(err));
      return INVALID_HANDLE_VALUE;
    }
    while (dirent* e = ::readdir(dir)) {
      std::wstring wname = vxplatform::utf8ToWide(e->d_name);
      if (matches(part.c_str(), wname.c_str())) find->names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // A stable order: "." and ".." first, then by name without case.
    std::sort(find->names.begin(), find->names.end(), [](const std::string& a, const std::string& b) {
      bool da = a == "." || a == "..", db = b == "." || b == "..";
      if (da != db) return da;
      std::wstring wa = vxplatform::utf8ToWide(a), wb = vxplatform::utf8ToWide(b);
      std::transform(wa.begin(), wa.end(), wa.begin(), fold);
      std::transform(wb.begin(), wb.end(), wb.begin(), fold);
      // Names that differ in case alone are ordered by their bytes, so the result does not depend
      // on readdir's order.
      return wa != wb ? wa < wb : a < b;
    });
  }
  if (!fillNext(find.get(), data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return vxplatform::registerHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  const auto find = vxplatform::handleAs<FindObject>(handle);
  if (!find || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!fillNext(find.get(), data)) {
    // The normal end of a search; further calls give the same answer, as `next` stays at the end.
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (!vxplatform::releaseHandleOf<FindObject>(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
