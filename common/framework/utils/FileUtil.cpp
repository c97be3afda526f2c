#include "framework/utils/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <memory>
#include <new>
#include <string>

#include "framework/utils/PathUtil.h"
#include "win/crt.h"
#include "win/shlobj.h"
#include "win/windows.h"

namespace {

bool isMissing(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

std::wstring withoutEnd(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
  return path;
}

// Removes a link itself; true when it is gone.
bool removeLink(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
  else DeleteFileW(path.c_str());
  return isMissing(path);
}

}  // namespace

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

bool FileUtil::copyDirTo(QString source, QString target, bool overwrite) {
  QDir sourceDir(source);
  QDir targetDir(target);
  if (!targetDir.exists() && !targetDir.mkpath(targetDir.absolutePath())) return false;
  // A folder that is there but cannot be listed would give an empty, "successful" copy.
  if (sourceDir.exists() && !sourceDir.isReadable()) return false;

  const QFileInfoList entries = sourceDir.entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) {
    const QString dest = targetDir.filePath(entry.fileName());
    if (entry.isSymLink()) {
      // A link is copied as the link: what it names, in the tree or outside it, is not read.
      if (overwrite) QFile::remove(dest);
      if (!QFile::link(entry.symLinkTarget(), dest)) return false;
    } else if (entry.isDir()) {
      // A link in the target is not written through: it makes way for a folder of its own.
      if (QFileInfo(dest).isSymLink() && (!overwrite || !QFile::remove(dest))) return false;
      if (!copyDirTo(entry.filePath(), dest, true)) return false;
    } else if (entry.isFile()) {
      // An existing file is removed, not written over (it may be a hard link to one elsewhere).
      if (overwrite) QFile::remove(dest);
      if (!QFile::copy(entry.filePath(), dest)) return false;
    } else {
      // Pipes, sockets and devices cannot be copied: the copy would be incomplete.
      return false;
    }
  }
  return true;
}

bool FileUtil::deleteFolder(const wchar_t* path, int reserved1, int reserved2, int delayDelete) {
  if (!path) return false;
  std::wstring folder(path);
  PathUtil::pathAddBackslash(folder);
  return _deleteFolder(folder.c_str(), reserved1, reserved2, delayDelete);
}

bool FileUtil::_deleteFolder(const wchar_t* folder, int reserved1, int reserved2, int delayDelete) {
  if (!folder || !*folder) return false;
  const std::wstring dir(folder);
  const std::wstring self = withoutEnd(dir);

  DWORD selfAttributes = GetFileAttributesW(self.c_str());
  if (selfAttributes != INVALID_FILE_ATTRIBUTES && (selfAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return removeLink(self, selfAttributes);

  bool leftUnscheduled = false;  // an entry stays that no restart will remove
  bool leftScheduled = false;    // an entry stays until the next restart
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name(data.cFileName);
      const std::wstring entry = dir + name;
      if (name.find(L'\\') != std::wstring::npos) {
        // The file functions read '\' as a separator: such a name would lead to another file,
        // even out of the folder (..\x). It stays, and the folder with it.
        leftUnscheduled = true;
        continue;
      }
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (name == L"." || name == L"..") continue;
        bool ok = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                      ? removeLink(entry, data.dwFileAttributes)
                      : _deleteFolder((entry + L"/").c_str(), reserved1, reserved2, delayDelete);
        if (!ok) {
          FindClose(find);
          return false;
        }
        if (!isMissing(entry)) leftScheduled = true;
        continue;
      }
      SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(entry.c_str())) continue;
      bool scheduled = false;
      if (delayDelete) {
        CStringW moved;
        moved.Format(L"%ls%ls_d_%x", dir.c_str(), name.c_str(), static_cast<unsigned>(GetTickCount()));
        if (_wrename(entry.c_str(), moved.GetString()) == 0)
          scheduled = MoveFileExW(moved.GetString(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
      }
      if (scheduled) leftScheduled = true;
      else if (!isMissing(entry)) leftUnscheduled = true;
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }

  if (RemoveDirectoryW(self.c_str()) || isMissing(self)) return true;
  // What is left goes at the next restart, and the folder after it.
  if (leftScheduled && !leftUnscheduled)
    return MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  return false;
}

bool FileUtil::deleteFolder(QString path) {
  QFileInfo info(path);
  // A link is removed as a link; the tree it points to is not touched.
  if (info.isSymLink()) return QFile::remove(path);
  QDir dir(path);
  if (!dir.exists()) return false;
  return dir.removeRecursively();
}

bool FileUtil::deleteFile(const QString& path) { return QFile::remove(path); }

std::int64_t FileUtil::getFileSize(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return -1;
  FindClose(find);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

FILE* FileUtil::openFile(const wchar_t* path, const wchar_t* mode) { return _wfsopen(path, mode, _SH_DENYNO); }

bool FileUtil::readFileToString(const std::wstring& path, std::string& out) {
  FILE* file = _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
  if (!file) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
  const std::int64_t size = getFileSize(path);
  if (size < 0) return false;
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return false;
  }
  if (size == 0) return true;
  return std::fread(&out[0], 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
}

void FileUtil::writeFile(QString& path, QString& text) {
  QByteArray bytes = text.toUtf8();
  bytes.replace("\n", "\r\n");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(bytes);
  file.commit();
}

bool FileUtil::isImageFile(const QString& path) {
  QFileInfo info(path);
  if (!info.isFile()) return false;
  static const QStringList kImageTypes = {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/tiff"};
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
  return type.isValid() && kImageTypes.contains(type.name(), Qt::CaseSensitive);
}

bool FileUtil::getPEFileVersion(const CStringT<wchar_t>& path, CStringT<wchar_t>& version) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.GetString(), &handle);
  if (size == 0) return false;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block) return false;
  if (!GetFileVersionInfoW(path.GetString(), handle, size, block.get())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.get(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || !info || length == 0)
    return false;
  version.Format(L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                 HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return true;
}

int FileUtil::CreateShellLink(const wchar_t* target, const wchar_t* arguments, const wchar_t* linkPath,
                              const wchar_t* description) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<LPVOID*>(&link))) ||
      !link)
    return 0;
  link->SetPath(target);
  if (arguments && *arguments) link->SetArguments(arguments);
  if (description && *description) link->SetDescription(description);
  link->SetShowCmd(SW_SHOW);
  int result = 0;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
    result = SUCCEEDED(file->Save(linkPath, TRUE)) ? 1 : 0;
    file->Release();
  }
  link->Release();
  return result;
}

int FileUtil::OsIsVistaAndAfter() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return 0;
  return info.dwMajorVersion > 5 ? 1 : 0;
}
