#include "framework/utils/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "framework/utils/PathUtil.h"
#include "vxplatform/process_life.h"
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

// The name beside a target under which its copy is made.
const char kCopySuffix[] = ".vxcopy";

// Bytes read and written at a time by a copy.
constexpr qint64 kCopyChunk = 256 * 1024;

// Makes `temporary` anew (whatever holds its name is removed, never written through), lets `fill` write into it,
// flushes it to the disk and renames it over `target` (with `moveFlags` besides replacing). On failure the
// temporary is removed and the target is as it was; the last error tells why.
template <class Fill>
bool replaceThrough(const QString& target, const QString& temporary, QFileDevice::Permissions permissions,
                    DWORD moveFlags, Fill fill) {
  const std::wstring from = temporary.toStdWString();
  const std::wstring to = target.toStdWString();
  auto create = [&from]() {
    return CreateFileW(from.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // Removed by a stop signal until it has been renamed or removed here; held before it is made, so that a signal
  // in between cannot leave it.
  const int held = vxplatform::holdPartialFile(QFile::encodeName(temporary).toStdString());
  HANDLE file = create();
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(from.c_str())) file = create();
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD failed = GetLastError();
    vxplatform::releasePartialFile(held);
    SetLastError(failed);
    return false;
  }
  bool ok = fill(file) && FlushFileBuffers(file);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  if (ok && permissions && !QFile::setPermissions(temporary, permissions)) {
    ok = false;
    error = ERROR_ACCESS_DENIED;
  }
  if (ok && !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | moveFlags)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) DeleteFileW(from.c_str());
  vxplatform::releasePartialFile(held);
  if (!ok) SetLastError(error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error);
  return ok;
}

bool writeAll(HANDLE file, const char* data, qint64 size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(qMin<qint64>(size, kCopyChunk));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

// A name beside the file for a save in progress: unique to the process and the save, so that no two writers
// share one, and named after the process, so that the first save of a later run into that folder sweeps the
// temporaries of processes that are gone.
QString saveTemporaryFor(const QString& path) {
  const std::string file = QFile::encodeName(path).toStdString();
  vxplatform::sweepPartialFilesOnce(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
  return QFile::decodeName(vxplatform::partialFileName(file).c_str());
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
    const QFileInfo existing(dest);
    const bool taken = existing.exists() || existing.isSymLink();
    if (entry.isSymLink()) {
      // A link is copied as the link: what it names, in the tree or outside it, is not read. The new link is made
      // beside and renamed over the old name.
      if (taken && !overwrite) return false;
      const QString made = dest + kCopySuffix;
      QFile::remove(made);
      if (!QFile::link(entry.symLinkTarget(), made)) return false;
      if (!MoveFileExW(made.toStdWString().c_str(), dest.toStdWString().c_str(), MOVEFILE_REPLACE_EXISTING)) {
        QFile::remove(made);
        return false;
      }
    } else if (entry.isDir()) {
      // A link in the target is not written through: it makes way for a folder of its own.
      if (QFileInfo(dest).isSymLink() && (!overwrite || !QFile::remove(dest))) return false;
      if (!copyDirTo(entry.filePath(), dest, true)) return false;
    } else if (entry.isFile()) {
      // A complete copy takes the name in one step: a cut copy leaves the old file, never a short or missing one.
      if (taken && !overwrite) return false;
      if (!copyFileOver(entry.filePath(), dest)) return false;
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
  saveFileAtomic(path, bytes);
}

bool FileUtil::saveFileAtomic(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
  if (path.isEmpty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A file that is replaced keeps its permission bits.
  if (!permissions && QFileInfo::exists(path)) permissions = QFile::permissions(path);
  return replaceThrough(path, saveTemporaryFor(path), permissions, MOVEFILE_WRITE_THROUGH, [&bytes](HANDLE file) {
    return writeAll(file, bytes.constData(), bytes.size());
  });
}

bool FileUtil::copyFileOver(const QString& source, const QString& target) {
  QFile in(source);
  if (source.isEmpty() || target.isEmpty() || !in.open(QIODevice::ReadOnly)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The copies of a tree are many: each one's content is flushed, their new names are left to the system.
  return replaceThrough(target, target + kCopySuffix, in.permissions(), 0, [&in](HANDLE file) {
    QByteArray chunk;
    for (;;) {
      chunk = in.read(kCopyChunk);
      if (in.error() != QFileDevice::NoError) {
        SetLastError(ERROR_READ_FAULT);
        return false;
      }
      if (chunk.isEmpty()) return true;
      if (!writeAll(file, chunk.constData(), chunk.size())) return false;
    }
  });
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
