/*
 * Gives the module handlers their shared means of reading an action and of replying. Replies have
 * the form {"code", "data"} and go either straight to the delegate or through the manager by key;
 * sync data goes to all registered delegates.
 */
#include "framework/vexo/js2native/VXCefModuleHandler.h"

#include "framework/base/CommonDefine.h"

#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/vexo/js2native/VXCefWidgetDelegate.h"

VXCefModuleHandler::VXCefModuleHandler() = default;

VXCefModuleHandler::~VXCefModuleHandler() = default;

// On false, action is left unchanged; an empty string still counts as an action.
bool VXCefModuleHandler::actionOf(const QJsonValue& argument, QString& action) {
  const QJsonValue value = argument.toObject().value(QLatin1String("action"));
  if (!value.isString()) return false;
  action = value.toString();
  return true;
}

QString VXCefModuleHandler::replyEvent(const QString& module, const QString& action) {
  return module + QLatin1Char('_') + action;
}

QJsonObject VXCefModuleHandler::replyBody(int code, const QJsonValue& data) {
  return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("data"), data}};
}

bool VXCefModuleHandler::replyDirect(VXCefWidgetDelegate* delegate, const QString& event, int code,
                                     const QJsonValue& data) {
  return delegate && delegate->notifyH5(event, replyBody(code, data), true);
}

// The key is looked up again, so nothing is sent once it is unregistered. The delegate itself must
// still be alive, because getKey is called on it.
bool VXCefModuleHandler::replyKeyed(VXCefWidgetDelegate* delegate, const QString& event, int code,
                                    const QJsonValue& data) {
  return delegate && VXCefDelegateMgr::getInstance()->notifyH5(delegate->getKey(), event, replyBody(code, data), true);
}

void VXCefModuleHandler::broadcastSyncData(const QJsonValue& argument) {
  const QJsonObject data = argument.toObject().value(QLatin1String("data")).toObject();
  // An explicit null keeps "dataType" in the message; an undefined value would drop the key from
  // the object.
  const QJsonValue type =
      data.contains(QLatin1String("dataType")) ? data.value(QLatin1String("dataType")) : QJsonValue();
  VXCefDelegateMgr::getInstance()->notifyAllH5(
      receiveSyncData, QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("dataType"), type}}, false);
}
