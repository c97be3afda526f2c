#pragma once

#include <QGenericArgument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <mutex>

#include "framework/vxCommonGlobal.h"

// The process's named-event bus. A listener is (event name, receiver, method name); raising an
// event invokes the method of every matching listener by name, directly or queued to the
// receiver's thread.
class VXCOMMON_EXPORT GlobalObserver : public QObject {
  Q_OBJECT

 public:
  VXCOMMON_EXPORT static GlobalObserver* getInstance() {
    static GlobalObserver instance;
    return &instance;
  }

  // `method` is the bare method name; the text must live as long as the registration.
  void registerListenner(QString event, QObject* receiver, const char* method);
  // Removes every listener of `event` on `receiver`.
  void removeListenner(QString event, const QObject* receiver);

  void notify(QString event, bool queued, QGenericArgument val0 = QGenericArgument(nullptr),
              QGenericArgument val1 = QGenericArgument(), QGenericArgument val2 = QGenericArgument(),
              QGenericArgument val3 = QGenericArgument(), QGenericArgument val4 = QGenericArgument(),
              QGenericArgument val5 = QGenericArgument(), QGenericArgument val6 = QGenericArgument(),
              QGenericArgument val7 = QGenericArgument(), QGenericArgument val8 = QGenericArgument(),
              QGenericArgument val9 = QGenericArgument());

  // Asks the first listener of `event` directly; true when there was one.
  bool notify2(QString event, QGenericReturnArgument ret, QGenericArgument val0 = QGenericArgument(nullptr),
               QGenericArgument val1 = QGenericArgument(), QGenericArgument val2 = QGenericArgument(),
               QGenericArgument val3 = QGenericArgument(), QGenericArgument val4 = QGenericArgument(),
               QGenericArgument val5 = QGenericArgument(), QGenericArgument val6 = QGenericArgument(),
               QGenericArgument val7 = QGenericArgument(), QGenericArgument val8 = QGenericArgument(),
               QGenericArgument val9 = QGenericArgument());

 private:
  struct Listener {
    QString event;
    QObject* receiver;  // null once the record is dropped during a delivery
    const char* method;
    QPointer<QObject> alive;  // a receiver destroyed without removal is never called
  };

  GlobalObserver();
  ~GlobalObserver() override;
  GlobalObserver(const GlobalObserver&) = delete;
  GlobalObserver& operator=(const GlobalObserver&) = delete;

  void dropRecords(const QObject* receiver, const QString* event);
  void purgeDropped();
  void watchReceiver(QObject* receiver);
  void unwatchIfUnused(const QObject* receiver);

 private slots:
  void onReceiverDestroyed(QObject* receiver);

 private:
  QList<Listener*> m_listeners;
  std::recursive_mutex m_mutex;
  int m_deliveryDepth = 0;
};
