/*
 * Answers the settings page's "get" action with one object built from stored configuration, system
 * queries and fixed values. Execute hands the call to dispatchAction with a one-entry action
 * table, and get gathers the values and notifies the calling delegate directly. Stored switches
 * and numbers pass through settingInt and settingOn, so the page receives real booleans and
 * integers instead of configuration text. Nothing is written back here.
 */
#include "vexo/js2native/UserSettingImp.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/js2native/VXCefWidgetDelegate.h"

namespace {

// A value of the section "setting" read as a decimal integer; 0 when it is not one.
int settingInt(VexoAppIniCfg* cfg, const char* key, const QVariant& defaultValue) {
  // The default is not applied again after the conversion: a text such as "abc" gives 0 even where
  // defaultValue is "1".
  return cfg->getSettingsValue(QLatin1String(key), defaultValue).toInt(nullptr, 10);
}

// Exactly 1 counts as on; 0, 2 or the text "true" all read as off.
bool settingOn(VexoAppIniCfg* cfg, const char* key, const QVariant& defaultValue) {
  return settingInt(cfg, key, defaultValue) == 1;
}

}  // namespace

UserSettingImp::UserSettingImp() = default;

UserSettingImp::~UserSettingImp() = default;

void UserSettingImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  // A further action needs an entry here as well as a method of the same signature.
  static const Action<UserSettingImp> kActions[] = {
      {"get", &UserSettingImp::get},
  };
  dispatchAction(this, kActions, module, args, delegate);
}

// The settings travel as compact JSON text under "data"; "allowedRC" and "ac" stand beside it.
void UserSettingImp::get(const QString& module, const QString& action, const QJsonValue&,
                         VXCefWidgetDelegate* delegate) {
  VexoAppIniCfg* cfg = VexoAppIniCfg::getInstance();
  // showLock goes into the reply as "showBrowserChange"; starting at false gives it a defined
  // value before the call below.
  bool showLock = false, removeLock = false;
  QString lockUrl;
  cfg->getChromeLockInfo(showLock, removeLock, lockUrl);

  QJsonObject settings;
  // This value, like the other literals below, is the same whatever the configuration holds.
  settings.insert(QStringLiteral("disableHardwareAcceleration"), false);
  settings.insert(QStringLiteral("pushSwitch"), settingOn(cfg, "pushswitch", QStringLiteral("1")));
  // Passed on as a number, not as a switch: a stored 2 reaches the page as 2, where settingOn
  // would make it false.
  settings.insert(QStringLiteral("quitType"), settingInt(cfg, "quittype", QStringLiteral("0")));
  settings.insert(QStringLiteral("fileDownloadPath"), VexoAppUtil::getDownloadPath());
  settings.insert(QStringLiteral("autoDownloadContinueFlag"), settingOn(cfg, "keepfinishtask", 1));
  settings.insert(QStringLiteral("remainAfterDownloadFlag"), false);
  settings.insert(QStringLiteral("playType"), settingInt(cfg, "playtype", QStringLiteral("0")));
  settings.insert(QStringLiteral("outDeviceList"), SystemUtil::ulmaGetOutDeviceList());
  settings.insert(QStringLiteral("defOutDevice"), cfg->getSettingsValue(QStringLiteral("defoutdevice"), QString()));
  settings.insert(QStringLiteral("associateMp4"), settingOn(cfg, "localplaybyvexo", QStringLiteral("1")));
  settings.insert(QStringLiteral("startup"), settingInt(cfg, "autostart", QStringLiteral("1")));
  settings.insert(QStringLiteral("subscribeswitch"), 1);
  settings.insert(QStringLiteral("switchpet"), 0);
  settings.insert(QStringLiteral("showpet"), 0);
  settings.insert(QStringLiteral("showBrowserChange"), showLock);
  settings.insert(QStringLiteral("browserChange"), true);
  settings.insert(QStringLiteral("pcdnSettingVisible"), true);
  settings.insert(QStringLiteral("pcdnSwitch"), settingOn(cfg, "pcdnSwitch", QStringLiteral("1")));
  settings.insert(QStringLiteral("dynamicIslandEnable"), cfg->isDynislandShow());
  settings.insert(QStringLiteral("dynamicIslandAutoStart"), settingOn(cfg, "dynAutostart", QStringLiteral("1")));
  settings.insert(QStringLiteral("screenSaverVisible"), true);
  settings.insert(QStringLiteral("screenSaver"), true);
  settings.insert(QStringLiteral("screenSaverEnterTime"), 0);

  // The page has to parse "data" a second time, since it is a string inside the reply; "allowedRC"
  // and "ac" are integers, not booleans.
  const QJsonObject reply{
      {QStringLiteral("code"), 200},
      {QStringLiteral("allowedRC"), settingInt(cfg, "allowedrc", QStringLiteral("1"))},
      {QStringLiteral("ac"), settingInt(cfg, "allowedac", QStringLiteral("1"))},
      {QStringLiteral("data"), QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))},
  };
  // Module "userSetting" with action "get" is answered as "userSetting_get". Both texts go into
  // one arg() call, so a "%2" inside the module name is not replaced in turn.
  if (delegate) delegate->notifyH5(QStringLiteral("%1_%2").arg(module, action), reply, true);
}
