#pragma once

#include <QString>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"
#include "win/types.h"

class VXCOMMON_EXPORT PathUtil {
 public:
  PathUtil& operator=(const PathUtil&);

  // Appends the separator to a path that is not empty and does not end in one.
  static void pathAddBackslash(CStringW& path);
  static void pathAddBackslash(std::string& path);
  static void pathAddBackslash(std::wstring& path);
  static void pathAddBackslash(QString& path);
  // Cuts the path at its last separator; a path without one becomes empty.
  static void pathRemoveFileSpec(CStringW& path);

  // Folder of a loaded module (null: the program file) in the ANSI code page, ending in its
  // separator; empty when the name cannot be read or has no separator.
  static std::string getModulePath(HINSTANCE module);
  // The application's folder, without a trailing separator; needs the QCoreApplication.
  static QString getModulePath();
  static std::wstring getModulePathW(HINSTANCE module);
  // The environment variable's value (empty when not set) followed by tail.
  static QString getFullPathByEnv(QString name, QString tail);

 private:
  PathUtil();
  ~PathUtil();
};
