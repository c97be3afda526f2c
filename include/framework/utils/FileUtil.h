#pragma once

#include <QString>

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

 private:
  FileUtil();
  ~FileUtil();
};
