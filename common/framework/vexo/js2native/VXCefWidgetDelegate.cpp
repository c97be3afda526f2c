/*
 * Carries a page's native call to whoever answers it: exec first offers each argument that names
 * an action to the delegate's own handleJSEvent, and a call that nobody claims goes to a new
 * handler from VXCefModuleTable. The hooks here decline the event or give empty margins, so a
 * delegate that keeps them leaves the call to the module's handler.
 */
#include "framework/vexo/js2native/VXCefWidgetDelegate.h"

#include "framework/base/Log.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "vexo/js2native/VXCefModuleTable.h"

VXCefWidgetDelegate::VXCefWidgetDelegate(QWidget* container, const QString& key) : m_container(container), m_key(key) {}

VXCefWidgetDelegate::~VXCefWidgetDelegate() {
  const char* name = m_container ? m_container->metaObject()->className() : "None";
  LOG_INFO("%s dealloc", name);
}

bool VXCefWidgetDelegate::notifyH5(const QString&, const QJsonObject&, bool) { return false; }

bool VXCefWidgetDelegate::handleJSEvent(const QString&, const QString&, const QJsonValue&) { return false; }

QMargins VXCefWidgetDelegate::getContainerMargin() { return QMargins(); }

QWidget* VXCefWidgetDelegate::getContainerWidget() { return m_container.data(); }

QString VXCefWidgetDelegate::getKey() { return m_key; }

void VXCefWidgetDelegate::exec(const QString& module, const QList<QVariant>& args, bool& handled) {
  // Keeps this delegate alive while the call runs, even when the call removes it.
  VXCefDelegateMgr::CallScope scope;
  for (const QVariant& arg : args) {
    const QJsonValue argument = QJsonValue::fromVariant(arg);
    QString action;
    // The first claimed argument ends the call: later arguments are not offered and no module
    // handler runs.
    if (VXCefModuleHandler::actionOf(argument, action) && handleJSEvent(module, action, argument)) return;
  }
  if (std::unique_ptr<VXCefModuleHandler> handler = VXCefModuleTable::createHandler(module)) {
    handler->Execute(module, args, this);
  }
  handled = true;
}
