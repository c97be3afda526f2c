/*
 * Sends windowOperation calls, whose "action" field selects the work, and checks the effect where
 * it lands: on the container widget, in the log, in the other pages' events, in the host callback
 * or in a message box. The fixture captures host events and message boxes in lists, so no box
 * blocks a test unless the handler is taken away. The grey flag lives in a process-wide store and
 * is switched off on both sides of each test. The final test removes the handler and operates the
 * real modal box from a timer.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "BridgeTest.h"
#include "UrlCatcher.h"
#include "support/TestEnv.h"
#include "support/WaitAlive.h"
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
  // Counted on both sides when resizing: a page area of 800 by 600 needs a window of 820 by 620.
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
    // Answers OK at once, so an alert returns without waiting for a user and its arguments can be
    // inspected afterwards.
    vxplatform::setMessageBoxHandler([this](const vxplatform::MessageBoxCall& call) {
      boxes.append(call);
      return IDOK;
    });
  }
  void TearDown() override {
    // The handler captures this fixture and must not outlive it.
    vxplatform::setMessageBoxHandler(nullptr);
    VexoAppStorage::getInstance()->setGlobalGray(false);
    BridgeTest::TearDown();
  }
  // The text is JSON and becomes the only argument of the call; tests that need two arguments use
  // call() directly.
  void run(const char* argument, const QString& key = "page") { call(key, "windowOperation", {arg(argument)}); }
  int errors(const char* method, const char* text) {
    return countLines("error", (QByteArray("WinOperationImp::") + method).constData(), QByteArray(text));
  }

  // Filled by the broadcast callback, each entry being the event name and its text.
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
  // The text "800" counts as 0, leaving just the two margins of 10 as width; the height is 300
  // plus 20.
  EXPECT_EQ(window.size(), QSize(20, 320));

  struct Step {
    const char* argument;
    Qt::WindowStates state;
  };
  // The steps build on each other, each starting from the state the last one left. That is how
  // "unfullscreen" is shown to bring back a maximized window as well as a full-screen one.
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
  // Unregistered while the local window it refers to still exists.
  mgr->removeDelegate("page");
}

// Two arguments are passed to see whether the second is reached. After "close" the minimize is not
// carried out, so that action ends the call although it changes nothing; an unknown action is
// skipped and the minimize behind it takes effect.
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
  // The log names the method, which can differ from the action: "restore" is logged under resume.
  // Each method appears in one row only, so a count of 1 stays right although the log keeps
  // growing.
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
  // dataType is copied from inside data to the level beside it and is null when data lacks it.
  // Data that is not an object is sent as an empty one.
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
  // Only the text "1" turns grey on, and the host hears of it only when the flag flips. So "2"
  // after "1" is reported, while the following "0" is not, as grey is already off. The host
  // receives the page's text as sent, or an empty one if there was none.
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
  // A number is shown as its text, "3.5", and the next call, without any text, still shows a box,
  // an empty one.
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

// Without a handler the platform shows a modal box. Like the system's, it shows the page's text as
// typed: a tag stays a tag, and a click anywhere on the text opens no address. It is photographed
// (from the screen on an X server) and closed with its OK button.
TEST_F(WinOperationTest, AlertShowsThePageTextAsTypedInAModalBox) {
  vxplatform::setMessageBoxHandler(nullptr);
  // Collects the addresses that would be opened, so the clicks below can be shown to have opened
  // none.
  UrlCatcher opener;
  add("page");
  const QString typed = QString::fromUtf8(
      "<b>下载完成</b> Download finished: <a href=\"file:///etc/passwd\">open the file</a> "
      "<a href=\"https://example.com/\">or the site</a>");
  QString shot;
  QString shown;
  // Starts as a value other than the expected PlainText, so a label that is never found fails the
  // test.
  Qt::TextFormat format = Qt::AutoText;
  // Queued before the alert is sent, because that call blocks in the box's event loop and only a
  // timer can act from inside it.
  QTimer::singleShot(0, [&] {
    // The platform's call owns the box: held guarded, its end fails the test instead of a call on it.
    const QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      ADD_FAILURE() << "no modal box";
      // Some other modal widget would keep the call waiting forever, so it is closed before giving
      // up.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      return;
    }
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // The name Qt gives the text label inside its message box.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      shown = label->text();
      format = label->textFormat();
      // Every point of the text is clicked.
      for (int y = 0; y < label->height(); y += 2) {
        for (int x = 0; x < label->width(); x += 3) {
          const QPointF at(x, y);
          QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(label, &press);
          QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
          QApplication::sendEvent(label, &release);
        }
      }
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      vxtest::waitWhileAlive(box, [&] { return box->windowHandle() && box->windowHandle()->isExposed(); });
      // The condition is never true, so this waits the full 200 ms while events are processed. The
      // box could go in that time, hence the check after it.
      vxtest::waitUntil([] { return false; }, 200);  // the first frame reaches the screen
      if (!box) {
        ADD_FAILURE() << "the box went before it was photographed";
        return;
      }
      // Includes the window frame, since the picture is taken from the screen and not drawn by the
      // widget.
      const QRect frame = box->frameGeometry();
      shot = vxtest::saveScreenshot(
          box->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
          "bridge_alert_screen");
    } else {
      shot = vxtest::saveScreenshot(box, "bridge_alert");
    }
    // Ends the modal loop; without it the alert call would not return.
    box->button(QMessageBox::Ok)->click();
  });
  // Built with QJsonDocument because the typed text contains quotes that must be escaped.
  run(QJsonDocument(QJsonObject{{"action", "alert"}, {"text", typed}}).toJson().constData());
  EXPECT_EQ(shown, typed);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_TRUE(opener.opened.isEmpty()) << opener.opened.value(0).toString().toStdString();
  EXPECT_TRUE(QFile::exists(shot)) << shot.toStdString();
}

}  // namespace
