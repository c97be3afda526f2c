#pragma once

#include <QString>

#include "framework/storage/StorageBase.h"
#include "framework/vxCommonGlobal.h"

// The client's global settings store "global.dat" in the data folder's "dat" folder: the
// player's sound, barrage and skip settings, the signed-in user and the pages' grey mode.
class VXCOMMON_EXPORT VexoAppStorage : public StorageBase {
 public:
  // The process's instance, made on the first call; the host calls init once.
  static VexoAppStorage* getInstance();

  void init() override;

  int getVolume();
  void setVolume(int volume);
  bool isDisableVolume();
  void disableVolume(bool disable);
  bool isDanmuSwitch();
  void setDanmuSwitch(bool on);
  int getDanmuDisplayArea();
  void setDanmuDisplayArea(int area);
  int getDanmuDisplaySpeed();
  void setDanmuDisplaySpeed(int speed);
  int getDanmuDisplayAlpha();
  void setDanmuDisplayAlpha(int alpha);
  bool isSkipVideoStartEnd();
  void setSkipVideoStartEnd(bool skip);
  // Grey mode of the pages; kept in memory only.
  bool getGlobalGray();
  void setGlobalGray(bool gray);

  // The signed-in user ("key_userinfo"): someone is signed in when it is not empty.
  bool isLogined();
  QString getNickName();
  QString getTicket();
  QString getUuid();
  QString getUvip();

 protected:
  QString getXmlStorageDir() override;
  QString getXmlStorageFileName() override;

 private:
  VexoAppStorage();
  ~VexoAppStorage() override;
  VexoAppStorage(const VexoAppStorage&) = delete;
  VexoAppStorage& operator=(const VexoAppStorage&) = delete;

  int volume;
  bool volumeDisabled;
  bool danmuSwitch;
  int danmuDisplayArea;
  int danmuDisplaySpeed;
  int danmuDisplayAlpha;
  bool skipVideoStartEnd;
  bool globalGray;
};
