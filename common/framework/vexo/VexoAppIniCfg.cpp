/*
 * Gives typed access to the settings kept in vexoConf.ini under the application-data folder.
 * Getters read a section and key with a default and turn the text into a flag, number or host, and
 * setters write the same keys back. One instance serves the whole process and is set up by init()
 * in its constructor. Flags are written as 1 or 0, but the getters differ in which values they
 * take as on.
 */
#include "framework/vexo/VexoAppIniCfg.h"

#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/base/ProcessEnd.h"

namespace {

const char kLockPage[] = "lockpage";
const char kDynIsland[] = "dynisland";
const char kPush[] = "push";
const char kSetting[] = "setting";
const char kDataConfig[] = "DataConfig";

// A flag of the section "setting", read through the process's instance.
int settingFlag(const char* key, const char* defaultValue) {
  // Text that is no number parses as 0, not as the default, which applies to a missing key. A
  // garbled value therefore turns off the flags tested against 1 and turns on those tested against
  // 0.
  return VexoAppIniCfg::getInstance()->getSettingsValue(key, defaultValue).toInt(nullptr, 10);
}

}  // namespace

// Created on the first call. The end object is constructed second and so is destroyed before the
// instance. Code reached from the constructor must not call this function, as that would re-enter
// the unfinished initialisation.
VexoAppIniCfg* VexoAppIniCfg::getInstance() {
  static VexoAppIniCfg instance;
  static vxprocess::SingletonEnd end;
  return &instance;
}

VexoAppIniCfg::VexoAppIniCfg() { init(); }

VexoAppIniCfg::~VexoAppIniCfg() = default;

// Returns an empty path when the application-data folder is unavailable or could not be created.
// The result of creating config itself is not checked, so a returned path doesn't prove that the
// folder exists.
QString VexoAppIniCfg::getIniCfgDir() {
  QString path;
  if (!VexoAppUtil::getAppDataPath(path)) {
    LOG_ERROR("获取appdata目录失败");
    return QString();
  }
  path += QStringLiteral("config/");
  FileUtil::createDir(path);
  return path;
}

QString VexoAppIniCfg::getIniCfgFileName() { return QStringLiteral("vexoConf.ini"); }

// The two flags are tested differently: show needs exactly 1, while remove accepts any non-zero
// number. A stored 2 gives show false and remove true.
void VexoAppIniCfg::getChromeLockInfo(bool& show, bool& remove, QString& url) {
  show = read(kLockPage, "show", 0).toInt() == 1;
  remove = read(kLockPage, "remove", 0).toInt() != 0;
  url = read(kLockPage, "url", QString()).toString();
}

void VexoAppIniCfg::setChromeLockInfo(bool show, bool remove, const QString& url) {
  write(kLockPage, "url", url);
  write(kLockPage, "remove", remove ? "1" : "0");
  write(kLockPage, "show", show ? "1" : "0");
}

// On an ARM installation entry is false whatever the file holds. The default of 600 covers a
// missing reqlooptime; text that is no number gives 0.
void VexoAppIniCfg::getDynConfigInfo(bool& switchOn, int& loopTime, bool& entry) {
  switchOn = read(kDynIsland, "switch", 0).toInt() == 1;
  entry = VexoAppUtil::isVexoArmArch() ? false : read(kDynIsland, "entry", 0).toInt() == 1;
  loopTime = read(kDynIsland, "reqlooptime", 600).toInt();
}

// Stores entry on ARM as well, so there getDynConfigInfo() can return false right after true was
// written.
void VexoAppIniCfg::setDynConfigInfo(const bool& switchOn, const int& loopTime, const bool& entry) {
  write(kDynIsland, "switch", switchOn ? 1 : 0);
  write(kDynIsland, "entry", entry ? 1 : 0);
  write(kDynIsland, "reqlooptime", loopTime);
}

bool VexoAppIniCfg::isDynislandShow() { return read(kDynIsland, "showdynland", 1).toInt() == 1; }

void VexoAppIniCfg::setDynislandShow(bool show) { write(kDynIsland, "showdynland", show ? 1 : 0); }

QString VexoAppIniCfg::getPushForbidInterval() { return read(kPush, "pushForbidInterval", QString()).toString(); }

void VexoAppIniCfg::setPushForbidInterval(QVariant value) { write(kPush, "pushForbidInterval", value); }

// The default is passed on as text, so a numeric default of 5 comes back as "5".
QString VexoAppIniCfg::getSettingsValue(QString key, QVariant defaultValue) {
  return read(kSetting, key, defaultValue.toString()).toString();
}

void VexoAppIniCfg::setSettingsValue(QString key, QString value) { write(kSetting, key, value); }

// Strips outer spaces and every trailing slash, so a path with its own leading slash can be
// appended without doubling it: "host//" becomes "host".
QString VexoAppIniCfg::hostSetting(const QString& key, const QString& defaultValue) {
  QString host = getSettingsValue(key, defaultValue).trimmed();
  while (host.endsWith('/')) host.chop(1);
  return host;
}

QString VexoAppIniCfg::getUpgradeHost() {
  return hostSetting(QStringLiteral("upgradeHost"), QStringLiteral("https://upgrade.vexo.tv"));
}

QString VexoAppIniCfg::getWpGuideHost() {
  return hostSetting(QStringLiteral("wpGuideHost"), QStringLiteral("https://guide.vexo.tv"));
}

QString VexoAppIniCfg::getDispatcherHost() {
  return hostSetting(QStringLiteral("dispatcherHost"), QStringLiteral("https://dispatcher.vexo.tv"));
}

QString VexoAppIniCfg::getPetConfigHost() {
  return hostSetting(QStringLiteral("petConfigHost"), QStringLiteral("https://pcc.vexo.tv"));
}

bool VexoAppIniCfg::isAutoStart() { return settingFlag("autostart", "1") == 1; }

// Reversed against its neighbours: 0 means exit mode, and the default of 1 means it is off.
bool VexoAppIniCfg::isExitMode() { return settingFlag("quittype", "1") == 0; }

bool VexoAppIniCfg::isLocalPlayByVexo() { return settingFlag("localplaybyvexo", "1") == 1; }

bool VexoAppIniCfg::isMsgPushSwitchOpen() { return settingFlag("msgpushswitch", "1") == 1; }

bool VexoAppIniCfg::isPcdnSwitchOpen() { return settingFlag("pcdnSwitch", "1") == 1; }

bool VexoAppIniCfg::isPushSwitchOpen() { return settingFlag("pushswitch", "1") == 1; }

// Here 0 is the on value and also the default, so smart play holds until another number is stored.
bool VexoAppIniCfg::isSmartPlayMode() { return settingFlag("playtype", "0") == 0; }

int VexoAppIniCfg::getUpdateLoopTime(int defaultValue) {
  return read(kDataConfig, "UpdateLoopTime", defaultValue).toInt();
}

void VexoAppIniCfg::setUpdateLoopTime(int seconds) { write(kDataConfig, "UpdateLoopTime", seconds); }

// Off unless the key is exactly 1. Both proxy functions, VexoAppProxy::applySettingsProxy() and
// VexoAppUtil::applyProxyChoice(), use it to choose the local HTTP proxy.
bool VexoAppIniCfg::isEnableHttpAgent() { return read(kDataConfig, "InterceptedPacket", 0).toInt() == 1; }

bool VexoAppIniCfg::isP2PHttpsSwitchOpened() { return read(kDataConfig, "P2PHttpsSwitch", 0).toInt() == 1; }

bool VexoAppIniCfg::isPlayerInfoOpened() { return read(kDataConfig, "PlayerInfoSwitch", 0).toInt() == 1; }
