#pragma once

#include <QString>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"

// Paths, registry values and program start of the wallpaper product installed beside the client.
class VXCOMMON_EXPORT TarnAppUtil {
 public:
  TarnAppUtil& operator=(const TarnAppUtil&);

  static bool getAppDataPath(QString& path);
  static bool getAppDataPath(std::wstring& path);
  static void getTarnConfigPath(std::wstring& path);
  static void getTarnUserInfoPath(std::string& path);
  static void getTarnUserInfoPath(std::wstring& path);
  // "ver" and "res" of the product, each kept for the process once read non-empty.
  static std::string getAppVersion();
  static std::string getResVersion();
  // "ver" and "res" read at every call.
  static void getTarnAppVer(CStringT<wchar_t>& version, CStringT<wchar_t>& resVersion);
  static CStringT<wchar_t> getTarnChannelId();
  static bool isTarnAppInstalled();
  static void openTarnApp(const QString& arguments);

 private:
  TarnAppUtil();
  ~TarnAppUtil();
};
