#pragma once

#include <QString>
#include <string>

#include "framework/vxCommonGlobal.h"

// Paths of the client data folder and the files inside it.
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

 private:
  VexoAppUtil();
  ~VexoAppUtil();
};
