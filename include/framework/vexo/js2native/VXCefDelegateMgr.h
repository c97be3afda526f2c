#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include "framework/base/Log.h"
#include "framework/vexo/js2native/VXCefWidgetDelegate.h"
#include "framework/vxCommonGlobal.h"

// The process's registry of page delegates, by key, and the way back to the pages and the host.
// GUI thread only; no lock.
//
// A delegate belongs to the registry from addDelegate on; removeDelegate takes it out at once and
// deletes it, or, while a page call or a notification is under way, once that has returned, so
// that code still running for the call never meets a deleted delegate.
class VXCOMMON_EXPORT VXCefDelegateMgr : public QObject {
  Q_OBJECT

 public:
  static VXCefDelegateMgr* getInstance();

  // Registers delegate under key; a key that is taken keeps its delegate, and the offered one
  // stays the caller's.
  void addDelegate(const QString& key, VXCefWidgetDelegate* delegate) {
    if (!delegate || m_delegates.contains(key)) return;
    m_delegates.insert(key, delegate);
    LOG_INFO("addDelegate %s", key.toUtf8().constData());
  }
  void removeDelegate(const QString& key);

  // The page call of the delegate registered under key; nothing when there is none.
  void exec(const QString& key, const QString& module, const QList<QVariant>& args, bool& handled);
  // The event to the page of the delegate under key; false when there is none.
  bool notifyH5(const QString& key, const QString& event, const QJsonObject& body, bool flag);
  // The event to every registered page in key order; false only for an empty event name.
  bool notifyAllH5(const QString& event, const QJsonObject& body, bool flag);
  // Hands the event to the host's callback.
  void broardcastMessage(const QString& event, const QString& text);
  void setBroardcastCallback(std::function<bool(QString, QString)> callback);

  QWidget* getContainerWidget(const QString& key);
  // Whether this very delegate is still the one registered under key.
  bool isRegistered(const QString& key, const VXCefWidgetDelegate* delegate) const {
    return delegate && m_delegates.value(key) == delegate;
  }
  int getAppSource();
  void setAppSource(int source);

 private:
  friend class VXCefWidgetDelegate;

  // Marks a call under way; deletions asked for meanwhile wait until the outermost call returns.
  class CallScope {
   public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
  };

  VXCefDelegateMgr();
  ~VXCefDelegateMgr() override;

  QMap<QString, VXCefWidgetDelegate*> m_delegates;
  std::function<bool(QString, QString)> m_broadcastCallback;
  int m_appSource;
  int m_callDepth;
  QList<VXCefWidgetDelegate*> m_removed;
};
