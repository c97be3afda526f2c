#pragma once

#include <QString>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"
#include "win/registry.h"
#include "win/types.h"

// Starting programs, registry texts and URL rewrites shared by the whole system.
class VXCOMMON_EXPORT CommonUtil {
 public:
  CommonUtil& operator=(const CommonUtil&);

  // Starts the program with the command line "path" args; with a wait, waits that long for it
  // and, when it still runs and kill is set, ends it. True when the process was created.
  static bool runApp(const wchar_t* path, const wchar_t* args, DWORD waitMs, int show, int kill);
  // A text value, looked for in the view that setAppReg writes first and then in the other one;
  // empty when neither has it.
  static CStringT<wchar_t> readAppReg(CStringT<wchar_t> name, CStringT<wchar_t> keyPath, HKEY root);
  // Writes a REG_SZ value, creating the key when missing.
  static bool setAppReg(CStringT<wchar_t> name, CStringT<wchar_t> value, const wchar_t* keyPath, HKEY root);
  // "scheme://host" of a URL, or the text unchanged when it has no scheme or does not parse.
  static QString extractSchemeAndHost(const QString& url);
  // The URL moved onto the base's scheme, host and user information.
  static QString replaceUrlComponents(const QString& url, const QString& base);

 private:
  CommonUtil();
  ~CommonUtil();
};
