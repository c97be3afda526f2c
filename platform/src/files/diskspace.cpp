/*
 * Free-space queries are answered from prepared values when the folder has some, and from statvfs
 * otherwise. A query's path is turned into a native folder, with a drive letter looked up in a
 * table of base folders, and is then normalised the same way as the keys of the prepared answers,
 * so that the two can match. Both tables live in one process-wide object behind one mutex.
 */
#include <sys/statvfs.h>

#include <cerrno>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "vxplatform/testing/files.h"
#include "win/fileapi.h"

namespace {

struct DiskSpace {
  bool fails = false;
  ULONGLONG available = 0;
  ULONGLONG total = 0;
  ULONGLONG free = 0;
};

struct DiskControls {
  std::mutex mutex;
  std::map<wchar_t, std::string> drives;
  std::map<std::string, DiskSpace> answers;
};

DiskControls& controls() {
  // Allocated once and not freed, so it stays usable while other static objects are destroyed at
  // exit.
  static auto* c = new DiskControls();
  return *c;
}

wchar_t driveKey(wchar_t drive) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(drive))); }

// "a//b/" -> "a/b"; the root stays "/".
std::string normalFolder(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The native folder that a query names.
std::string queriedFolder(const std::wstring& directory) {
  if (directory.size() >= 2 && directory[1] == L':' && std::iswalpha(static_cast<wint_t>(directory[0]))) {
    std::string base = "/";
    {
      DiskControls& c = controls();
      std::lock_guard<std::mutex> lock(c.mutex);
      auto it = c.drives.find(driveKey(directory[0]));
      if (it != c.drives.end()) base = it->second;
    }
    // With drive C set to "/mnt/c/", "c:\data" becomes "/mnt/c///data" and then "/mnt/c/data";
    // with no folder set the base is "/" and the result is "/data".
    return normalFolder(base + "/" + vxplatform::nativePath(directory.substr(2).c_str()));
  }
  return normalFolder(vxplatform::nativePath(directory.c_str()));
}

// Callers may pass null for a figure they do not want.
void put(PULARGE_INTEGER out, ULONGLONG value) {
  if (out) out->QuadPart = value;
}

}  // namespace

namespace vxplatform {

void setDriveFolder(wchar_t drive, const std::string& folder) {
  DiskControls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  // An empty folder takes the mapping away, so the drive falls back to "/".
  if (folder.empty()) {
    c.drives.erase(driveKey(drive));
  } else {
    c.drives[driveKey(drive)] = folder;
  }
}

void setDiskSpace(const std::string& folder, ULONGLONG freeBytesAvailable, ULONGLONG totalBytes,
                  ULONGLONG totalFreeBytes) {
  DiskControls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.answers[normalFolder(folder)] = DiskSpace{false, freeBytesAvailable, totalBytes, totalFreeBytes};
}

void setDiskSpaceFails(const std::string& folder) {
  DiskControls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.answers[normalFolder(folder)] = DiskSpace{true, 0, 0, 0};
}

void clearDiskSpace() {
  DiskControls& c = controls();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.drives.clear();
  c.answers.clear();
}

}  // namespace vxplatform

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailable, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFreeBytes) {
  const std::string folder = queriedFolder(directory && *directory ? directory : L".");
  {
    DiskControls& c = controls();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Only the exact folder matches: an answer set for "/a" is not used for "/a/b".
    auto it = c.answers.find(folder);
    if (it != c.answers.end()) {
      if (it->second.fails) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
      }
      put(freeBytesAvailable, it->second.available);
      put(totalBytes, it->second.total);
      put(totalFreeBytes, it->second.free);
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  }
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) {
    const int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : vxplatform::errorFromErrno(err));
    return FALSE;
  }
  // Block counts are in units of f_frsize; f_bsize stands in where that is zero. 1000 available
  // blocks of 4096 bytes give 4096000.
  const ULONGLONG unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  put(freeBytesAvailable, static_cast<ULONGLONG>(st.f_bavail) * unit);
  put(totalBytes, static_cast<ULONGLONG>(st.f_blocks) * unit);
  put(totalFreeBytes, static_cast<ULONGLONG>(st.f_bfree) * unit);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
