#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <ostream>

#include "framework/vexo/js2native/VXCefWidgetDelegate.h"

namespace vxtest {

// A page delegate that records every event sent to its page and every action offered to its
// hook, so that a module's replies and broadcasts can be checked exactly.
class RecordingDelegate : public VXCefWidgetDelegate {
 public:
  struct Event {
    QString event;
    QJsonObject body;
    bool flag;
    bool operator==(const Event& other) const {
      return event == other.event && body == other.body && flag == other.flag;
    }
  };
  struct Offer {
    QString module;
    QString action;
    QJsonValue argument;
  };

  explicit RecordingDelegate(const QString& key, QWidget* container = nullptr) : VXCefWidgetDelegate(container, key) {}
  ~RecordingDelegate() override {
    if (onDestroyed) onDestroyed();
  }

  bool notifyH5(const QString& event, const QJsonObject& body, bool flag) override {
    events.append({event, body, flag});
    if (onNotify) onNotify(events.last());
    return true;
  }
  bool handleJSEvent(const QString& module, const QString& action, const QJsonValue& argument) override {
    offers.append({module, action, argument});
    return takeAction ? takeAction(module, action, argument) : false;
  }

  QList<Event> events;
  QList<Offer> offers;
  // The hook's answer; declined when unset.
  std::function<bool(const QString&, const QString&, const QJsonValue&)> takeAction;
  std::function<void(const Event&)> onNotify;
  std::function<void()> onDestroyed;
};

inline void PrintTo(const RecordingDelegate::Event& e, std::ostream* os) {
  *os << e.event.toStdString() << " " << QJsonDocument(e.body).toJson(QJsonDocument::Compact).toStdString() << " "
      << (e.flag ? "true" : "false");
}

}  // namespace vxtest
