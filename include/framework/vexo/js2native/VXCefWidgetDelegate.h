#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "framework/vxCommonGlobal.h"

// The native side of one page in a browser window. The window registers it under its key with
// VXCefDelegateMgr, which then owns it, and hands every call of its page to exec.
class VXCOMMON_EXPORT VXCefWidgetDelegate {
 public:
  VXCefWidgetDelegate(QWidget* container, const QString& key);
  // Logs "<class of the container> dealloc" ("None" without a container).
  virtual ~VXCefWidgetDelegate();

  // Delivers an event to this delegate's page; true when the page got it. The base delivers nothing.
  virtual bool notifyH5(const QString& event, const QJsonObject& body, bool flag);
  // Lets a subclass take an action before the module handlers; true when taken. The base takes none.
  virtual bool handleJSEvent(const QString& module, const QString& action, const QJsonValue& argument);
  // Margins between the page area and the container's outer size; zero in the base.
  virtual QMargins getContainerMargin();

  // The browser window (null once it has been destroyed) and the key, both fixed at construction.
  QWidget* getContainerWidget();
  QString getKey();

  // One page call: each argument that names an action is first offered to handleJSEvent (a taken
  // one ends the call and leaves handled alone); otherwise the module's handler carries the call
  // out and handled becomes true.
  void exec(const QString& module, const QList<QVariant>& args, bool& handled);

 private:
  VXCefWidgetDelegate(const VXCefWidgetDelegate&) = delete;
  VXCefWidgetDelegate& operator=(const VXCefWidgetDelegate&) = delete;

  QPointer<QWidget> m_container;
  const QString m_key;
};
