#pragma once

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <memory>

#include "QCefViewWidget.h"
#include "VipHost.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "support/LogCapture.h"
#include "support/WaitAlive.h"
#include "vxplatform/testing/display.h"

namespace viptest {

inline QString params(const QString& url, const QString& color = "#202020") {
  return QString::fromUtf8(QJsonDocument(QJsonObject{{"url", url}, {"backgroundColor", color}}).toJson());
}

// Counts the emissions of a signal of a plug-in object, which the tests reach only by name.
class SignalCounter : public QObject {
  Q_OBJECT

 public:
  SignalCounter(QObject* sender, const char* signal) { connect(sender, signal, this, SLOT(hit())); }
  int count = 0;

 public slots:
  void hit() { ++count; }
};

// A fresh platform root and log, the system DPI at 96 (factor 1) and a host that has loaded the
// built plug-in. Whatever window a test leaves is deleted afterwards.
class VipTest : public vxtest::LoggedTest {
 protected:
  // The plug-in's object goes while the process's logger still lives, as a host deletes it before
  // it ends; Qt's loader would otherwise delete it while the process's statics are torn down.
  static void TearDownTestSuite() {
    QPluginLoader loader(VX_VIP_PLUGIN);
    delete loader.instance();
  }

  void SetUp() override {
    LoggedTest::SetUp();
    vxplatform::setSystemDpi(96);
    host = std::make_unique<VipHost>();
    ASSERT_TRUE(host->load(VX_VIP_PLUGIN)) << host->errorString().toStdString();
  }
  void TearDown() override {
    if (host && host->plugin()) host->closeWindow();
    host.reset();
    vxplatform::setSystemDpi(0);
    QApplication::processEvents();
    LoggedTest::TearDown();
  }

  QWidget* window() const { return VipHost::membershipWindow(); }
  QWidget* overlay() const { return VipHost::overlay(); }
  QCefViewWidget* view() const { return VipHost::view(); }
  // The stack's page: 0 the loading page, 1 the browser view.
  int page() const {
    auto* stack = window() ? window()->findChild<QStackedWidget*>() : nullptr;
    return stack ? stack->currentIndex() : -1;
  }
  bool waitForMessages(int count) {
    return vxtest::waitUntil([&] { return host->messages.size() >= count; });
  }

  std::unique_ptr<VipHost> host;
};

}  // namespace viptest
