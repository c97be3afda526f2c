#pragma once

#include <QString>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"

// Paths of the client data folder, the client's registry values and the start of the player
// and the desk-system helper.
class VXCOMMON_EXPORT VexoAppUtil {
 public:
  VexoAppUtil& operator=(const VexoAppUtil&);

  static bool getAppDataPath(QString& path);
  static bool getAppDataPath(std::wstring& path);
  static bool getDatDir(QString& path);
  static bool getIniCfgDir(QString& path);
  static bool getIniCfgFullPath(QString& path);
  static void getVexoConfigPath(std::wstring& path);
  static void getVexoUserInfoPath(std::string& path);
  static void getVexoUserInfoPath(std::wstring& path);
  static bool getCefPathInfo(QString& name, QString& storagePath, QString& logPath);
  static QString getDefaultDownloadPath();
  // The download folder chosen in the settings, the default download folder when none is set.
  static QString getDownloadPath();

  // "ver" and "res" of the installation, each kept for the process once read non-empty.
  static std::string getAppVersion();
  static std::string getResVersion();
  static bool setResVersion(QString version);
  static void getVexoAppVer(CStringT<wchar_t>& appVer, CStringT<wchar_t>& resVer);
  static CStringT<wchar_t> getVexoChannelId();
  static QString getLumaroVersion();
  static bool isVexoAppInstalled();
  static bool isVexoArmArch();
  static void openVexoApp(const QString& arguments);
  // Starts the desk-system helper beside the running program; with wrap the parameter travels
  // as Base64 of its UTF-8 bytes.
  static void openLumaroApp(const QString& parameter, bool wrap);
  // The programs' proxy choice: the application-wide network proxy becomes an HTTP proxy at 127.0.0.1:8888
  // when the settings enable it (VexoAppIniCfg::isEnableHttpAgent), else no proxy.
  static void applyProxyChoice();

 private:
  VexoAppUtil();
  ~VexoAppUtil();
};
