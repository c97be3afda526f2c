#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"

class VXCOMMON_EXPORT FileUtil {
 public:
  FileUtil& operator=(const FileUtil&);

  // True when the folder exists or every missing level of it could be made.
  static bool createDir(const QString& path);
  // Creates the folder and, when that fails, one missing parent level.
  static bool createDeepDirectory(const wchar_t* path);
  // Creates one folder; true when it was created.
  static bool myCreateDirectory(const wchar_t* path);
  // False when nothing is at the path; with onlyDir, true only for a folder.
  static bool filePathIsExist(const QString& path, bool onlyDir);

  // Copies the source tree (hidden files too) into the target; nested folders always
  // overwrite. Links are copied as links, never read through. With overwrite an existing file is
  // replaced by renaming a complete copy over it (copyFileOver), so that a copy cut at any moment
  // leaves each file old or new, never missing or short; an existing link is replaced by a new
  // link. False at the first entry that could not be copied.
  static bool copyDirTo(QString source, QString target, bool overwrite);
  // Deletes the folder tree, read-only files included; links are removed, never followed. An
  // entry whose name holds a backslash is left (the path functions would name another file).
  // With delayDelete, a file that cannot be deleted is renamed and, with what is left of
  // its folders, deleted at the next restart. False when the tree is still there.
  static bool deleteFolder(const wchar_t* path, int reserved1, int reserved2, int delayDelete);
  // False when the folder does not exist or could not be removed in full.
  static bool deleteFolder(QString path);

  static bool deleteFile(const QString& path);
  // Size in bytes from the path's directory entry; -1 when there is none.
  static std::int64_t getFileSize(const std::wstring& path);
  // A C stream that other handles may read and write meanwhile; null on failure.
  static FILE* openFile(const wchar_t* path, const wchar_t* mode);
  static bool readFileToString(const std::wstring& path, std::string& out);
  // Replaces the file's content with the text in UTF-8, line ends as CR LF (through saveFileAtomic).
  static void writeFile(QString& path, QString& text);
  // Replaces the file in one step: the bytes go into a new file beside it, every write and the flush to the disk
  // are checked, and only then is it renamed over the file. The new file gets `permissions`, or when they are
  // empty those of the file it replaces (a new file: the defaults). On any failure the old file stays as it was,
  // the new one is removed and false is returned (GetLastError tells why).
  static bool saveFileAtomic(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {});
  // Copies the source file over the target the same way: a complete, flushed copy with the source's permission
  // bits is renamed over the target, which is never removed or written into first (it may be a link, or a hard
  // link to a file elsewhere). The copy is made as target + ".vxcopy", one such name per target. Unlike a save,
  // the rename itself is not flushed to the disk at once (a tree's copy makes many).
  static bool copyFileOver(const QString& source, const QString& target);
  // A JPEG, PNG, GIF, BMP or TIFF file, judged by content and name.
  static bool isImageFile(const QString& path);
  // The file version of a program's version resource as "major.minor.build.revision".
  static bool getPEFileVersion(const CStringT<wchar_t>& path, CStringT<wchar_t>& version);

  // 1 when the shortcut was saved, else 0.
  static int CreateShellLink(const wchar_t* target, const wchar_t* arguments, const wchar_t* linkPath,
                             const wchar_t* description);
  // 1 when the system's major version is above 5, else 0.
  static int OsIsVistaAndAfter();

 private:
  FileUtil();
  ~FileUtil();

  static bool _deleteFolder(const wchar_t* folder, int reserved1, int reserved2, int delayDelete);
};
