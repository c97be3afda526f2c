#pragma once

#include <QString>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"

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

 private:
  PathUtil();
  ~PathUtil();
};
