#include "framework/utils/FileUtil.h"

#include <QDir>
#include <string>

#include "framework/utils/PathUtil.h"
#include "win/windows.h"

FileUtil& FileUtil::operator=(const FileUtil&) { return *this; }

bool FileUtil::createDir(const QString& path) {
  QDir dir(path);
  if (dir.exists()) return true;
  return dir.mkpath(path);
}

bool FileUtil::myCreateDirectory(const wchar_t* path) {
  HANDLE h = CreateFileW(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_POSIX_SEMANTICS | FILE_ATTRIBUTE_DIRECTORY, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  return CreateDirectoryW(path, nullptr) != FALSE;
}

bool FileUtil::createDeepDirectory(const wchar_t* path) {
  if (!path) return false;
  std::wstring withEnd(path);
  PathUtil::pathAddBackslash(withEnd);
  if (GetFileAttributesW(withEnd.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  if (myCreateDirectory(withEnd.c_str()) || GetLastError() == ERROR_ALREADY_EXISTS) return true;

  CStringW parent(path);
  PathUtil::pathRemoveFileSpec(parent);
  if (parent.IsEmpty()) return false;
  // Another thread may have made the parent meanwhile; that counts as made.
  if (!myCreateDirectory(parent.GetString()) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return myCreateDirectory(path) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool FileUtil::filePathIsExist(const QString& path, bool onlyDir) {
  std::wstring w = path.toStdWString();
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (onlyDir) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}
