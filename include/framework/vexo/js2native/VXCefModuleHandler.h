#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstddef>

#include "framework/vxCommonGlobal.h"

class VXCefWidgetDelegate;

// The contract of a page module: a stateless handler built for one call. Each module's handler
// lives in a file of its own; VXCefModuleTable chooses it by the module name.
class VXCOMMON_EXPORT VXCefModuleHandler {
 public:
  VXCefModuleHandler();
  virtual ~VXCefModuleHandler();

  // Carries out one page call; replies go back through delegate (may be null: then none is sent).
  virtual void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) = 0;

  // The action that an argument names: its member "action" when that is a string.
  static bool actionOf(const QJsonValue& argument, QString& action);

 protected:
  // One action of a handler's table and the member that carries it out.
  template <class Handler>
  struct Action {
    const char* name;
    void (Handler::*run)(const QString& module, const QString& action, const QJsonValue& argument,
                         VXCefWidgetDelegate* delegate);
  };

  // Walks args in order and carries out the first argument object whose string "action" is in
  // the table (compared exactly, in the table's order); that ends the call. Arguments without a
  // string action, or with one the table lacks, are passed over.
  template <class Handler, std::size_t N>
  static void dispatchAction(Handler* handler, const Action<Handler> (&table)[N], const QString& module,
                             const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
    for (const QVariant& arg : args) {
      const QJsonValue argument = QJsonValue::fromVariant(arg);
      QString action;
      if (!actionOf(argument, action)) continue;
      for (const Action<Handler>& entry : table) {
        if (action == QLatin1String(entry.name)) {
          (handler->*entry.run)(module, action, argument, delegate);
          return;
        }
      }
    }
  }

  // The reply to the calling page: {"code", "data"} under module + "_" + action, with the flag
  // true; sent only when there is a delegate. Direct goes to that delegate, keyed to whatever
  // delegate is registered under its key.
  static QString replyEvent(const QString& module, const QString& action);
  static QJsonObject replyBody(int code, const QJsonValue& data);
  static bool replyDirect(VXCefWidgetDelegate* delegate, const QString& event, int code, const QJsonValue& data);
  static bool replyKeyed(VXCefWidgetDelegate* delegate, const QString& event, int code, const QJsonValue& data);

  // Tells every page about shared data: "receiveSyncData" with {"data": the argument's "data" object
  // (empty when it is none), "dataType": that object's "dataType" (null when absent)}.
  static void broadcastSyncData(const QJsonValue& argument);

 private:
  VXCefModuleHandler(const VXCefModuleHandler&) = delete;
  VXCefModuleHandler& operator=(const VXCefModuleHandler&) = delete;
};
