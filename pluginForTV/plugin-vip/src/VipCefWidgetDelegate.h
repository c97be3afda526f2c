#pragma once

#include "framework/vexo/js2native/VXCefWidgetDelegate.h"

// The membership page's delegate: events go to the window's browser view, and the page's
// "open" (login) and "close" window actions become requests to the host.
class VipCefWidgetDelegate : public VXCefWidgetDelegate {
 public:
  VipCefWidgetDelegate(QWidget* container, const QString& key);

  bool notifyH5(const QString& event, const QJsonObject& body, bool flag) override;
  bool handleJSEvent(const QString& module, const QString& action, const QJsonValue& argument) override;
};
