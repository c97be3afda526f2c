/*
 * Runs the utility calls of the pages, where the module name itself selects the method. Execute
 * turns the first argument into a JSON value, finds the name in a static table and calls the
 * member function listed there. The methods in this file report device and network state, write
 * page text to the log or pass data on to the pages. Those that answer do so through replyKeyed
 * with code 200, under the name that was called.
 */
#include "vexo/js2native/UtilOperationImp.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QNetworkConfigurationManager>

#include "framework/base/Log.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"

namespace {

using Method = void (UtilOperationImp::*)(const QString&, const QJsonValue&, VXCefWidgetDelegate*);

}  // namespace

UtilOperationImp::UtilOperationImp() = default;

UtilOperationImp::~UtilOperationImp() = default;

// An unknown name is only logged and gets no reply, so a page waiting for one hears nothing.
void UtilOperationImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  // Pairs the name a page calls with the member function that serves it. The two may differ:
  // "onLoadEnd" runs onMainPageLoadEnd, and "playRecordsOperation" runs playerRecord.
  struct Entry {
    const char* name;
    Method run;
  };
  // Compared in this order, exactly.
  static const Entry kMethods[] = {
      {"getDeviceInfo", &UtilOperationImp::getDeviceInfo},
      {"getMacAddress", &UtilOperationImp::getMacAddress},
      {"openBrowser", &UtilOperationImp::openBrowser},
      {"sendSyncData", &UtilOperationImp::sendSyncData},
      {"getIp", &UtilOperationImp::getIp},
      {"getUpgradeInfo", &UtilOperationImp::getUpgradeInfo},
      {"getStorage", &UtilOperationImp::getStorage},
      {"setStorage", &UtilOperationImp::setStorage},
      {"readFile", &UtilOperationImp::readFile},
      {"access", &UtilOperationImp::access},
      {"readDir", &UtilOperationImp::readDir},
      {"showOpenDialog", &UtilOperationImp::showOpenDialog},
      {"openFolder", &UtilOperationImp::openFolder},
      {"getDiskFreeSpace", &UtilOperationImp::getDiskFreeSpace},
      {"getPath", &UtilOperationImp::getPath},
      {"quitApp", &UtilOperationImp::quitApp},
      {"print", &UtilOperationImp::print},
      {"playRecordsOperation", &UtilOperationImp::playerRecord},
      {"networkReachable", &UtilOperationImp::networkReachable},
      {"onLoadEnd", &UtilOperationImp::onMainPageLoadEnd},
      {"pet", &UtilOperationImp::openFigure},
      {"wallpaper", &UtilOperationImp::wallpaperHandler},
  };
  // Even a method that takes no parameters needs one argument; without it the call ends here, with
  // neither reply nor log line.
  if (args.isEmpty()) return;
  // Further arguments are ignored. A first argument that is not an object is still let through:
  // toObject() in the methods then gives an empty object, and its fields read as missing.
  const QJsonValue params = QJsonValue::fromVariant(args.first());
  for (const Entry& entry : kMethods) {
    // The match is case-sensitive: "getip" does not find "getIp".
    if (module == QLatin1String(entry.name)) {
      (this->*entry.run)(module, params, delegate);
      return;
    }
  }
  LOG_ERROR("method: %s Not Found!", module.toUtf8().constData());
}

// Collects version, system and start data into one flat object. The fields mix live values with
// constants such as "clientType" and "netWorkType", which do not follow the machine's state.
void UtilOperationImp::getDeviceInfo(const QString& module, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  const QString version = QString::fromStdString(VexoAppUtil::getAppVersion());
  const QString bundle = QString::fromStdString(VexoAppUtil::getResVersion());
  bool switchOn = false, entry = false;
  int loopTime = 0;
  VexoAppIniCfg::getInstance()->getDynConfigInfo(switchOn, loopTime, entry);
  // Both flags are needed: switchOn true with entry false gives 0. The page gets the number 1 or
  // 0, not a boolean.
  const int entrance = switchOn && entry ? 1 : 0;
  const int appSource = VXCefDelegateMgr::getInstance()->getAppSource();
  // Sources 1 and 2 are passed on as text; any other, such as 5, becomes "0".
  const QString startType = appSource == 1 || appSource == 2 ? QString::number(appSource) : QStringLiteral("0");

  QJsonObject info;
  info.insert(QStringLiteral("version"), version);
  info.insert(QStringLiteral("bundle"), bundle);
  // Version "1.2" with bundle "34" gives "1.2_34".
  info.insert(QStringLiteral("fullVersion"), version + QLatin1Char('_') + bundle);
  info.insert(QStringLiteral("clientType"), QStringLiteral("win32"));
  info.insert(QStringLiteral("dch"), StringUtil::cs2qs(VexoAppUtil::getVexoChannelId()));
  info.insert(QStringLiteral("osname"), QString::fromStdString(SystemUtil::getSystemName()));
  info.insert(QStringLiteral("osversion"), QString::fromStdString(SystemUtil::getSystemVersion()));
  info.insert(QStringLiteral("hostName"), SystemUtil::getHostName());
  info.insert(QStringLiteral("netWorkType"), QStringLiteral("Wi-Fi"));
  info.insert(QStringLiteral("did"), QString::fromStdString(SystemUtil::getDid()));
  info.insert(QStringLiteral("clientIP"), QString());
  info.insert(QStringLiteral("webVersion"), bundle);
  info.insert(QStringLiteral("termid"), 8);
  // These keys are present with empty text, so a page reads "" instead of undefined.
  for (const char* key : {"SDK_VER", "abt", "rdc", "rch", "rpos"}) info.insert(QLatin1String(key), QString());
  info.insert(QStringLiteral("dynamicIslandEntrance"), entrance);
  info.insert(QStringLiteral("pluginManagerVersion"), VexoAppUtil::getLumaroVersion());
  info.insert(QStringLiteral("startType"), startType);
  LOG_INFO("dynamicIslandEntrance=%d, pluginManagerVersion", entrance);
  replyKeyed(delegate, module, 200, info);
}

void UtilOperationImp::getMacAddress(const QString& module, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  replyKeyed(delegate, module, 200, QString::fromStdString(SystemUtil::getMacAddress()));
}

// The caller gets no reply of its own; as a registered delegate it receives the broadcast like the
// others.
void UtilOperationImp::sendSyncData(const QString&, const QJsonValue& params, VXCefWidgetDelegate*) {
  broadcastSyncData(params);
}

// No address is looked up.
void UtilOperationImp::getIp(const QString& module, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  // The loopback address is a fixed answer, the same on every machine.
  replyKeyed(delegate, module, 200, QStringLiteral("127.0.0.1"));
}

// Methods that pages may call but that do nothing here.
void UtilOperationImp::getUpgradeInfo(const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void UtilOperationImp::quitApp(const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void UtilOperationImp::openFigure(const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void UtilOperationImp::wallpaperHandler(const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}

void UtilOperationImp::print(const QString&, const QJsonValue& params, VXCefWidgetDelegate*) {
  // Only text is logged; a number, an object or a missing "data" is dropped silently. The text
  // goes in as an argument to "%s", so percent signs in it are not read as format directives.
  const QJsonValue data = params.toObject().value(QLatin1String("data"));
  if (data.isString()) LOG_DEBUG_WEB("%s", data.toString().toUtf8().constData());
}

// Offline is told by leaving "reachable" out.
void UtilOperationImp::networkReachable(const QString& module, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  // Online gives {"reachable": true} and offline gives {}. The code is 200 in both cases, so a
  // page has to test the field, not the code.
  QJsonObject data;
  // Qt 5.15 marks the manager as deprecated; it is still the platform's answer here.
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  const bool online = QNetworkConfigurationManager().isOnline();
  QT_WARNING_POP
  if (online) data.insert(QStringLiteral("reachable"), true);
  replyKeyed(delegate, module, 200, data);
}

// Confirms the call with true and does nothing else; the reply goes out as "onLoadEnd", the name
// in the table.
void UtilOperationImp::onMainPageLoadEnd(const QString& module, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  replyKeyed(delegate, module, 200, true);
}
