#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>

#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "support/LogCapture.h"
#include "support/RecordingDelegate.h"

namespace bridgetest {

using vxtest::RecordingDelegate;
using Event = RecordingDelegate::Event;

// A page's argument object out of JSON text.
inline QVariant arg(const char* json) { return QJsonDocument::fromJson(json).object().toVariantMap(); }

inline QJsonObject body(int code, const QJsonValue& data) { return QJsonObject{{"code", code}, {"data", data}}; }

// A fresh platform root and log; the delegates it registers and the host callback are gone after each test.
class BridgeTest : public vxtest::LoggedTest {
 protected:
  VXCefDelegateMgr* mgr = VXCefDelegateMgr::getInstance();

  void TearDown() override {
    for (const QString& key : m_keys) mgr->removeDelegate(key);
    mgr->setBroardcastCallback(nullptr);
    LoggedTest::TearDown();
  }

  RecordingDelegate* add(const QString& key, QWidget* container = nullptr) {
    auto* delegate = new RecordingDelegate(key, container);
    mgr->addDelegate(key, delegate);
    m_keys << key;
    return delegate;
  }

  // Runs a page call through the registry; returns the handled flag, which starts false.
  bool call(const QString& key, const QString& module, const QList<QVariant>& args) {
    bool handled = false;
    mgr->exec(key, module, args, handled);
    return handled;
  }

  int infoLines(const char* method, const QByteArray& text) const { return countLines("info", method, text); }

 private:
  QStringList m_keys;
};

}  // namespace bridgetest
