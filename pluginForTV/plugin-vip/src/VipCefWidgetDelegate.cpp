/*
 * Carries traffic between the membership page's script and the rest of the plug-in. Page actions
 * reach handleJSEvent and leave as queued messages to the host. Events for the page go the other
 * way, through notifyH5.
 */
#include "VipCefWidgetDelegate.h"

#include <QJsonDocument>

#include "QCefViewWidget.h"
#include "QJs2NativeOperation.h"
#include "VipMessages.h"
#include "VipWindow.h"
#include "framework/utils/JsonFieldRule.h"

VipCefWidgetDelegate::VipCefWidgetDelegate(QWidget* container, const QString& key)
    : VXCefWidgetDelegate(container, key) {}

bool VipCefWidgetDelegate::notifyH5(const QString& event, const QJsonObject& body, bool flag) {
  // The cast gives null when the container is not a VipWindow; the event is then dropped.
  auto* window = dynamic_cast<VipWindow*>(getContainerWidget());
  if (!window) return false;
  QJs2NativeOperation operation;
  operation.notifyH5(event, body, window->getCefWidget(), flag);
  return true;
}

bool VipCefWidgetDelegate::handleJSEvent(const QString& module, const QString& action, const QJsonValue& argument) {
  if (module != "windowOperation") return false;
  if (action == "open") {
    if (JsonFieldRule::toText(argument.toObject().value("type")) == "login") {
      VXPluginMetaData meta;
      meta.source = "vip_plugin";
      meta.target = "login_plugin";
      meta.managerAction = VX_MANAGER_OPEN_PLUGIN;
      meta.pluginAction = VX_LOGIN_OPEN;
      meta.data = QString::fromUtf8(QJsonDocument(argument.toObject()).toJson(QJsonDocument::Indented));
      vipmsg::sendToManager(meta);
    }
    // An open of another type sends nothing but still counts as handled.
    return true;
  }
  if (action == "close") {
    vipmsg::requestClose();
    return true;
  }
  return false;
}
