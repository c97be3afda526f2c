/*
 * Keeps the page delegates by key and carries calls, notifications and broadcasts to them.
 * Deletion is tied to a call depth counted by CallScope: while a scope is open, removed delegates
 * leave the map at once but are deleted only when the outermost scope ends. A delegate can
 * therefore be removed during its own notification without its object vanishing under the running
 * call.
 */
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/base/ProcessEnd.h"

#include <QStringList>

VXCefDelegateMgr* VXCefDelegateMgr::getInstance() {
  static VXCefDelegateMgr instance;
  // Constructed after instance, so it is destroyed before it.
  static vxprocess::SingletonEnd end;
  return &instance;
}

VXCefDelegateMgr::VXCefDelegateMgr() : m_appSource(0), m_callDepth(0) {}

// Delegates still registered at exit are left to the process's end.
VXCefDelegateMgr::~VXCefDelegateMgr() = default;

VXCefDelegateMgr::CallScope::CallScope() { ++getInstance()->m_callDepth; }

VXCefDelegateMgr::CallScope::~CallScope() {
  VXCefDelegateMgr* mgr = getInstance();
  // Only the outermost scope goes on: with two open, the inner one lowers the depth from 2 to 1
  // and returns.
  if (--mgr->m_callDepth > 0) return;
  // A destructor may itself start a call and remove more delegates: take them all.
  ++mgr->m_callDepth;
  while (!mgr->m_removed.isEmpty()) delete mgr->m_removed.takeFirst();
  // Until here the depth stays at 1, so a scope opened by a destructor goes to 2 and back without
  // starting a second loop.
  --mgr->m_callDepth;
}

void VXCefDelegateMgr::removeDelegate(const QString& key) {
  auto it = m_delegates.find(key);
  if (it == m_delegates.end()) return;
  VXCefWidgetDelegate* delegate = it.value();
  // Erased before any deletion, so a lookup from the delegate's destructor no longer finds it.
  m_delegates.erase(it);
  if (m_callDepth > 0) {
    m_removed.append(delegate);
  } else {
    delete delegate;
  }
  LOG_INFO("removeDelegate %s", key.toUtf8().constData());
}

// With an unknown key, handled keeps the caller's value.
void VXCefDelegateMgr::exec(const QString& key, const QString& module, const QList<QVariant>& args, bool& handled) {
  VXCefWidgetDelegate* delegate = m_delegates.value(key);
  if (delegate) delegate->exec(module, args, handled);
}

bool VXCefDelegateMgr::notifyH5(const QString& key, const QString& event, const QJsonObject& body, bool flag) {
  VXCefWidgetDelegate* delegate = m_delegates.value(key);
  if (!delegate) return false;
  CallScope scope;
  return delegate->notifyH5(event, body, flag);
}

bool VXCefDelegateMgr::notifyAllH5(const QString& event, const QJsonObject& body, bool flag) {
  if (event.isEmpty()) return false;
  CallScope scope;
  // A page may add or remove delegates while it is told: each key is looked up when its turn comes.
  const QStringList keys = m_delegates.keys();
  for (const QString& key : keys) {
    if (VXCefWidgetDelegate* delegate = m_delegates.value(key)) delegate->notifyH5(event, body, flag);
  }
  // True means the event had a name, not that a page received it.
  return true;
}

void VXCefDelegateMgr::broardcastMessage(const QString& event, const QString& text) {
  if (!m_broadcastCallback) {
    LOG_INFO("please call function : setBroardcastCallback");
    return;
  }
  m_broadcastCallback(event, text);
}

void VXCefDelegateMgr::setBroardcastCallback(std::function<bool(QString, QString)> callback) {
  m_broadcastCallback = std::move(callback);
}

QWidget* VXCefDelegateMgr::getContainerWidget(const QString& key) {
  VXCefWidgetDelegate* delegate = m_delegates.value(key);
  return delegate ? delegate->getContainerWidget() : nullptr;
}

int VXCefDelegateMgr::getAppSource() { return m_appSource; }

void VXCefDelegateMgr::setAppSource(int source) { m_appSource = source; }
