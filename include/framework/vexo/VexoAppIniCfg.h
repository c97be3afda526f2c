#pragma once

#include <QString>
#include <QVariant>

#include "framework/storage/IniCfgBase.h"
#include "framework/vxCommonGlobal.h"

// The client's settings file "vexoConf.ini" in the data folder's "config" folder.
class VXCOMMON_EXPORT VexoAppIniCfg : public IniCfgBase {
 public:
  static VexoAppIniCfg* getInstance();
  ~VexoAppIniCfg() override;

  void getChromeLockInfo(bool& show, bool& remove, QString& url);
  void setChromeLockInfo(bool show, bool remove, const QString& url);
  // The entry is always off on the arm64 build.
  void getDynConfigInfo(bool& switchOn, int& loopTime, bool& entry);
  void setDynConfigInfo(const bool& switchOn, const int& loopTime, const bool& entry);
  bool isDynislandShow();
  void setDynislandShow(bool show);
  QString getPushForbidInterval();
  void setPushForbidInterval(QVariant value);

  // A value of the section "setting"; defaultValue as text when the key is missing.
  QString getSettingsValue(QString key, QVariant defaultValue);
  void setSettingsValue(QString key, QString value);
  // The update-check service's "scheme://host" (key "upgradeHost"), without a trailing slash.
  QString getUpgradeHost();
  // The wallpaper guide's service "scheme://host" (key "wpGuideHost"), without a trailing slash.
  QString getWpGuideHost();
  // The log dispatcher's "scheme://host" (key "dispatcherHost"), without a trailing slash.
  QString getDispatcherHost();
  // The desktop-pet configuration service's "scheme://host" (key "petConfigHost"), without a trailing slash.
  QString getPetConfigHost();
  bool isAutoStart();
  bool isExitMode();
  bool isLocalPlayByVexo();
  bool isMsgPushSwitchOpen();
  bool isPcdnSwitchOpen();
  bool isPushSwitchOpen();
  bool isSmartPlayMode();

  int getUpdateLoopTime(int defaultValue);
  void setUpdateLoopTime(int seconds);
  bool isEnableHttpAgent();
  bool isP2PHttpsSwitchOpened();
  bool isPlayerInfoOpened();

 protected:
  QString getIniCfgDir() override;
  QString getIniCfgFileName() override;

 private:
  VexoAppIniCfg();
  VexoAppIniCfg(const VexoAppIniCfg&) = delete;
  VexoAppIniCfg& operator=(const VexoAppIniCfg&) = delete;

  // A host setting, trimmed and without trailing slashes.
  QString hostSetting(const QString& key, const QString& defaultValue);
};
