#include "vexo/js2native/UpgradeOperationImp.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <cmath>

#include "framework/base/CommonDefine.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"

namespace {

const int kNeedInstall = 1;
const int kNeedIgnoreVersion = 2;
const int kNeedForgetIgnored = 3;
const int kInstallingCode = 233004;

// Tells every page how far the installation's progress display has come; at its end, told with
// the code 233004, the update logic installs the downloaded update.
void onInstallProgress(bool complete, int progress) {
  VXCefDelegateMgr* mgr = VXCefDelegateMgr::getInstance();
  if (!complete) {
    mgr->notifyAllH5(appUpgradeBridge,
                     QJsonObject{{QStringLiteral("action"), QStringLiteral("downloadProgress")},
                                 {QStringLiteral("progress"), progress / 100.0}},
                     false);
    return;
  }
  mgr->notifyAllH5(appUpgradeBridge,
                   QJsonObject{{QStringLiteral("code"), kInstallingCode},
                               {QStringLiteral("action"), QStringLiteral("downloadFail")},
                               {QStringLiteral("msg"), QString::fromUtf8("正在安装，请稍等")}},
                   false);
  // A failed attempt reaches only the host's report callback.
  VexoUpgradeLogic::getInstance()->execUpgrade(QStringLiteral("3"), QStringLiteral("1"));
}

// One listener for the life of the update logic, however often pages ask for the installation.
void connectInstallProgress() {
  static QMetaObject::Connection connection;
  if (connection) return;
  VexoUpgradeLogic* logic = VexoUpgradeLogic::getInstance();
  connection = QObject::connect(logic, &VexoUpgradeLogic::downloadProgressChange, logic, &onInstallProgress,
                                Qt::DirectConnection);
}

// "ignore": absent, null, or anything but a boolean or a whole number, counts as true.
bool readIgnore(const QJsonValue& value) {
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (std::floor(number) == number) return number == 1;
  }
  return true;
}

}  // namespace

UpgradeOperationImp::UpgradeOperationImp() = default;

UpgradeOperationImp::~UpgradeOperationImp() = default;

void UpgradeOperationImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  static const Action<UpgradeOperationImp> kActions[] = {
      {"needDownload", &UpgradeOperationImp::needDownload},
      {"getUpgradeInfo", &UpgradeOperationImp::getUpgradeInfo},
      {"getUpdateSuccessMsg", &UpgradeOperationImp::getUpdateSuccessMsg},
      {"retryInstall", &UpgradeOperationImp::retryInstall},
  };
  dispatchAction(this, kActions, module, args, delegate);
}

// The offer's own JSON text, or the text "{}" when there is no installer offer or the user
// ignored this version of a silent one.
void UpgradeOperationImp::getUpgradeInfo(const QString& module, const QString& action, const QJsonValue& argument,
                                         VXCefWidgetDelegate* delegate) {
  const QSharedPointer<VxUpgradeData> record = VexoUpgradeLogic::getInstance()->getUpgradeData();
  const QString none = QStringLiteral("{}");
  const QString event = replyEvent(module, action);
  if (!record || record->updateType <= 0 || record->updateType == 4) {
    replyDirect(delegate, event, 200, none);
    return;
  }
  if (record->updateType == 1 && readIgnore(argument.toObject().value(QLatin1String("ignore")))) {
    const QString ignored = VexoAppStorage::getInstance()->getValue(key_ignore_upgrade_version, QString());
    if (ignored == record->version) {
      replyDirect(delegate, event, 200, none);
      return;
    }
  }
  replyDirect(delegate, event, 200, record->originalData);
}

void UpgradeOperationImp::needDownload(const QString&, const QString&, const QJsonValue& argument,
                                       VXCefWidgetDelegate*) {
  const int need = JsonFieldRule::intField(argument.toObject(), QStringLiteral("need"), 0);
  if (need == kNeedInstall) {
    connectInstallProgress();
    VexoUpgradeLogic::getInstance()->startAdownloadProgress();
  } else if (need == kNeedIgnoreVersion) {
    const QSharedPointer<VxUpgradeData> record = VexoUpgradeLogic::getInstance()->getUpgradeData();
    VexoAppStorage::getInstance()->setValue(key_ignore_upgrade_version, record ? record->version : QString());
  } else if (need == kNeedForgetIgnored) {
    VexoAppStorage::getInstance()->setValue(key_ignore_upgrade_version, QString());
  }
}

void UpgradeOperationImp::getUpdateSuccessMsg(const QString& module, const QString& action, const QJsonValue&,
                                              VXCefWidgetDelegate* delegate) {
  replyDirect(delegate, replyEvent(module, action), 200, VexoUpgradeLogic::getInstance()->getUpgradeSuccMsg());
}

void UpgradeOperationImp::retryInstall(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
