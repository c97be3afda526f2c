#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "BridgeTest.h"
#include "framework/vexo/VexoAppStorage.h"
#include "support/Screenshot.h"
#include "vxplatform/testing/window.h"
#include "win/user.h"

namespace {

using namespace bridgetest;

// A delegate whose page area sits inside a frame of 10 on every side.
class FramedDelegate : public RecordingDelegate {
 public:
  using RecordingDelegate::RecordingDelegate;
  QMargins getContainerMargin() override { return QMargins(10, 10, 10, 10); }
};

class WinOperationTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    VexoAppStorage::getInstance()->setGlobalGray(false);
    mgr->setBroardcastCallback([this](QString event, QString text) {
      host << QStringList{event, text};
      return true;
    });
    vxplatform::setMessageBoxHandler([this](const vxplatform::MessageBoxCall& call) {
      boxes.append(call);
      return IDOK;
    });
  }
  void TearDown() override {
    vxplatform::setMessageBoxHandler(nullptr);
    VexoAppStorage::getInstance()->setGlobalGray(false);
    BridgeTest::TearDown();
  }
  void run(const char* argument, const QString& key = "page") { call(key, "windowOperation", {arg(argument)}); }
  int errors(const char* method, const char* text) {
    return countLines("error", (QByteArray("WinOperationImp::") + method).constData(), QByteArray(text));
  }

  QList<QStringList> host;
  QList<vxplatform::MessageBoxCall> boxes;
};

TEST_F(WinOperationTest, WindowActionsActOnTheContainer) {
  QWidget window;
  window.resize(100, 100);
  window.show();
  auto* framed = new FramedDelegate("page", &window);
  mgr->addDelegate("page", framed);
  RecordingDelegate* other = add("other");

  run(R"({"action":"resize","width":800,"height":600})");
  EXPECT_EQ(window.size(), QSize(820, 620));
  EXPECT_EQ(countLines("info", "WinOperationImp::setWindowSize", "resize 820,620"), 1);
  // Plain number conversion: a text width counts as 0.
  run(R"({"action":"resize","width":"800","height":300})");
  EXPECT_EQ(window.size(), QSize(20, 320));

  struct Step {
    const char* argument;
    Qt::WindowStates state;
  };
  const Step steps[] = {
      {R"({"action":"minimize"})", Qt::WindowMinimized},    {R"({"action":"restore"})", Qt::WindowNoState},
      {R"({"action":"maximize"})", Qt::WindowMaximized},    {R"({"action":"unfullscreen"})", Qt::WindowNoState},
      {R"({"action":"fullscreen"})", Qt::WindowFullScreen}, {R"({"action":"unfullscreen"})", Qt::WindowNoState},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.argument);
    run(step.argument);
    EXPECT_EQ(window.windowState(), step.state);
  }
  // No action of this module answers the page.
  for (const char* quiet :
       {"open", "openMessage", "style", "focus", "float", "close", "closeOthers", "allWindows", "openVXBrowser"}) {
    SCOPED_TRACE(quiet);
    call("page", "windowOperation", {QJsonObject{{"action", quiet}}.toVariantMap()});
    EXPECT_EQ(window.windowState(), Qt::WindowNoState);
  }
  EXPECT_TRUE(framed->events.isEmpty());
  EXPECT_TRUE(other->events.isEmpty());
  mgr->removeDelegate("page");
}

TEST_F(WinOperationTest, ActionsThatDoNothingStillEndTheCall) {
  QWidget window;
  window.show();
  add("page", &window);
  call("page", "windowOperation", {arg(R"({"action":"close"})"), arg(R"({"action":"minimize"})")});
  EXPECT_EQ(window.windowState(), Qt::WindowNoState);
  call("page", "windowOperation", {arg(R"({"action":"nothing"})"), arg(R"({"action":"minimize"})")});
  EXPECT_EQ(window.windowState(), Qt::WindowMinimized);
}

TEST_F(WinOperationTest, WithoutContainerOnlyLogs) {
  RecordingDelegate* page = add("page");
  const struct {
    const char* action;
    const char* method;
    const char* text;
  } rows[] = {
      {"resize", "setWindowSize", "widget请实现getContainerWidget！"},
      {"restore", "resume", "widget请实现getContainerWidget！"},
      {"focus", "focusWindow", "widget请实现getContainerWidget！"},
      {"minimize", "minimize", "widget请实现getContainerWidget！"},
      {"fullscreen", "setFullscreen", "widget请实现getContainerWidget！"},
      {"unfullscreen", "cancelFullscreen", "widget请实现getContainerWidget！"},
      {"maximize", "maximize", "widget请继承MainCefWidget！"},
      {"float", "setAlwaysOnTop", "widget请继承MainCefWidget！"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    call("page", "windowOperation", {QJsonObject{{"action", row.action}}.toVariantMap()});
    EXPECT_EQ(errors(row.method, row.text), 1);
  }
  EXPECT_TRUE(page->events.isEmpty());
}

TEST_F(WinOperationTest, SyncDataReachesEveryPage) {
  RecordingDelegate* page = add("page");
  RecordingDelegate* other = add("other");
  const struct {
    const char* argument;
    QJsonObject body;
  } rows[] = {
      {R"({"action":"sendSyncData","data":{"dataType":3,"x":"y"}})",
       QJsonObject{{"data", QJsonObject{{"dataType", 3}, {"x", "y"}}}, {"dataType", 3}}},
      {R"({"action":"sendSyncData","data":{"x":1}})",
       QJsonObject{{"data", QJsonObject{{"x", 1}}}, {"dataType", QJsonValue()}}},
      {R"({"action":"sendSyncData","data":"text"})", QJsonObject{{"data", QJsonObject()}, {"dataType", QJsonValue()}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    page->events.clear();
    other->events.clear();
    run(row.argument);
    const QList<Event> told = {{"receiveSyncData", row.body, false}};
    EXPECT_EQ(page->events, told);
    EXPECT_EQ(other->events, told);
  }
}

TEST_F(WinOperationTest, GrayTellsTheHostOnlyOfChanges) {
  add("page");
  VexoAppStorage* store = VexoAppStorage::getInstance();
  const struct {
    const char* argument;
    bool gray;
    QList<QStringList> host;
  } rows[] = {
      {R"({"action":"gray","data":"1"})", true, {{"TYPE_GLOBAL_GRAY_CHANGE", "1"}}},
      {R"({"action":"gray","data":"1"})", true, {}},
      {R"({"action":"gray","data":"2"})", false, {{"TYPE_GLOBAL_GRAY_CHANGE", "2"}}},
      {R"({"action":"gray","data":"0"})", false, {}},
      {R"({"action":"gray","data":"1"})", true, {{"TYPE_GLOBAL_GRAY_CHANGE", "1"}}},
      {R"({"action":"gray"})", false, {{"TYPE_GLOBAL_GRAY_CHANGE", ""}}},
      {R"({"action":"gray","data":"1"})", true, {{"TYPE_GLOBAL_GRAY_CHANGE", "1"}}},
      // A number is no text: grey goes off.
      {R"({"action":"gray","data":1})", false, {{"TYPE_GLOBAL_GRAY_CHANGE", ""}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    host.clear();
    run(row.argument);
    EXPECT_EQ(store->getGlobalGray(), row.gray);
    EXPECT_EQ(host, row.host);
  }
}

TEST_F(WinOperationTest, AlertShowsAnOwnerlessInformationBox) {
  add("page");
  run(R"({"action":"alert","text":3.5})");
  run(R"({"action":"alert"})");
  run(R"({"action":"alert","text":"你好"})");
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_EQ(boxes[0].text, L"3.5");
  EXPECT_EQ(boxes[1].text, L"");
  EXPECT_EQ(boxes[2].text, L"你好");
  for (const auto& box : boxes) {
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, L"");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONINFORMATION));
  }
}

// Without a handler the platform shows a modal box; it is photographed and closed with its OK button.
TEST_F(WinOperationTest, AlertShowsAModalBox) {
  vxplatform::setMessageBoxHandler(nullptr);
  add("page");
  QString shot;
  QString text;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    shot = vxtest::saveScreenshot(box, "bridge_alert");
    box->button(QMessageBox::Ok)->click();
  });
  run(R"({"action":"alert","text":"下载完成 Download finished"})");
  EXPECT_EQ(text, QString::fromUtf8("下载完成 Download finished"));
  EXPECT_TRUE(QFile::exists(shot)) << shot.toStdString();
}

}  // namespace
