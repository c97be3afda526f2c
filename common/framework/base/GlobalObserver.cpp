/*
 * Delivers named events to registered QObjects by invoking a method by name. One recursive mutex
 * guards the records and is held during delivery, so a listener called directly may register,
 * remove or notify again on the same thread. A removal during delivery only marks its record, by a
 * null receiver, and the outermost delivery deletes it at its end. Each receiver's destroyed
 * signal is watched, so its records go with it.
 */
#include "framework/base/GlobalObserver.h"

#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"

namespace {

// Counts the deliveries in progress on the bus (the lock is recursive).
struct DeliveryScope {
  explicit DeliveryScope(int& depth) : m_depth(depth) { ++m_depth; }
  ~DeliveryScope() { --m_depth; }
  int& m_depth;
};

}  // namespace

GlobalObserver::GlobalObserver() = default;

// Destroyed at exit; no thread of the framework runs by then, so no delivery is under way.
GlobalObserver::~GlobalObserver() {
  // Comes first because Log writes nothing once static teardown has begun.
  vxprocess::beginStaticTeardown();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  qDeleteAll(m_listeners);
  m_listeners.clear();
}

void GlobalObserver::registerListenner(QString event, QObject* receiver, const char* method) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Duplicates are not looked for: a receiver registered twice for an event is called twice by
  // notify.
  m_listeners.append(new Listener{event, receiver, method, QPointer<QObject>(receiver)});
  watchReceiver(receiver);
}

void GlobalObserver::removeListenner(QString event, const QObject* receiver) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  dropRecords(receiver, &event);
  // After the drop, so that only the records left are counted.
  unwatchIfUnused(receiver);
}

void GlobalObserver::notify(QString event, bool queued, QGenericArgument val0, QGenericArgument val1,
                            QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                            QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                            QGenericArgument val8, QGenericArgument val9) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  {
    // The scope must close before purgeDropped below, which does nothing while the depth is above
    // zero.
    DeliveryScope scope(m_deliveryDepth);
    const Qt::ConnectionType type = queued ? Qt::QueuedConnection : Qt::DirectConnection;
    // By index: a listener called directly may append records.
    for (int i = 0; i < m_listeners.size(); ++i) {
      Listener* l = m_listeners.at(i);
      // Skips marked records, and receivers whose destructor has begun: their QPointer is already
      // null, while onReceiverDestroyed may still be waiting for the lock.
      if (!l->receiver || l->event != event || l->alive.isNull()) continue;
      // A queued call runs later in the receiver's thread; a direct one runs here, under the lock.
      QMetaObject::invokeMethod(l->receiver, l->method, type, QGenericReturnArgument(), val0, val1, val2, val3,
                                val4, val5, val6, val7, val8, val9);
    }
  }
  purgeDropped();
}

// Asks the first matching listener, in order of registration, and has its answer put into ret. A
// second match is logged and not called. The call is direct, since the answer is needed on return.
bool GlobalObserver::notify2(QString event, QGenericReturnArgument ret, QGenericArgument val0,
                             QGenericArgument val1, QGenericArgument val2, QGenericArgument val3,
                             QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
                             QGenericArgument val7, QGenericArgument val8, QGenericArgument val9) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int asked = 0;
  {
    DeliveryScope scope(m_deliveryDepth);
    for (int i = 0; i < m_listeners.size(); ++i) {
      Listener* l = m_listeners.at(i);
      if (!l->receiver || l->event != event || l->alive.isNull()) continue;
      if (asked > 0) {
        LOG_ERROR("this method is for query plugin interface, can't be register two or more event");
        break;
      }
      QMetaObject::invokeMethod(l->receiver, l->method, Qt::DirectConnection, ret, val0, val1, val2, val3, val4,
                                val5, val6, val7, val8, val9);
      ++asked;
    }
  }
  purgeDropped();
  return asked > 0;
}

// Takes out the records of `receiver` (of one event, or of all when `event` is null). During a
// delivery they are only marked, and purged once the outermost delivery ends.
void GlobalObserver::dropRecords(const QObject* receiver, const QString* event) {
  for (int i = 0; i < m_listeners.size();) {
    Listener* l = m_listeners.at(i);
    // The index stays put after a removal, because the next record moves into its place: dropping
    // A from A, A, B removes index 0 twice.
    if (l->receiver != receiver || !l->receiver || (event && l->event != *event)) {
      ++i;
      continue;
    }
    if (m_deliveryDepth > 0) {
      // Deleting here would free a record that a delivery loop may be using and shift the
      // positions it counts by.
      l->receiver = nullptr;
      ++i;
    } else {
      delete l;
      m_listeners.removeAt(i);
    }
  }
}

void GlobalObserver::purgeDropped() {
  // A nested notify ends with the depth still at 1, so its records wait for the outer one.
  if (m_deliveryDepth > 0) return;
  for (int i = 0; i < m_listeners.size();) {
    if (m_listeners.at(i)->receiver) {
      ++i;
    } else {
      delete m_listeners.at(i);
      m_listeners.removeAt(i);
    }
  }
}

void GlobalObserver::watchReceiver(QObject* receiver) {
  if (!receiver) return;
  // The unique flag keeps one connection per receiver however many events it registers for. The
  // direct one runs the slot before the destructor goes on.
  connect(receiver, &QObject::destroyed, this, &GlobalObserver::onReceiverDestroyed,
          static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
}

void GlobalObserver::unwatchIfUnused(const QObject* receiver) {
  if (!receiver) return;
  // The connection stays while a record for another event needs it. Marked records have no
  // receiver and do not count.
  for (const Listener* l : qAsConst(m_listeners)) {
    if (l->receiver == receiver) return;
  }
  disconnect(receiver, &QObject::destroyed, this, &GlobalObserver::onReceiverDestroyed);
}

// Runs on the destroying thread; waits for a delivery in progress to end.
void GlobalObserver::onReceiverDestroyed(QObject* receiver) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The object is already partly destroyed, so its pointer is only compared, never followed.
  dropRecords(receiver, nullptr);
}
