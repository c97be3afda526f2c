/*
 * Drives the membership window plugin through its host interface and checks the window, the
 * overlay, the web view, the messages to the host and the log. Most tests create a window with
 * JSON parameters, raise page or mouse events by hand, and then read what changed. Messages reach
 * the host later than the call that causes them, so tests wait for them before reading the list.
 * The last test runs the same plugin in a separate host process and compares the JSON lines it
 * prints.
 */
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <vector>

#include "VipTest.h"
#include "framework/widget/CommonLoading.h"
#include "vxplatform/testing/window.h"

using namespace viptest;

namespace {

// The region is read as a property by name, so the test needs no access to the overlay's class.
QRegion inputOf(QWidget* overlay) { return overlay->property("inputRegion").value<QRegion>(); }

// The overlay's input region without its 2-pixel frame: the area that catches the mouse inside.
QRegion innerInput(QWidget* overlay) { return inputOf(overlay).intersected(overlay->rect().adjusted(2, 2, -2, -2)); }

// Xvfb runs no compositing manager; the offscreen platform composes windows itself.
bool displayComposes() { return QGuiApplication::platformName() != "xcb"; }

// Gives an empty array when the script cannot be opened, not a test failure.
QByteArray bridgeScript() {
  QFile f(QCoreApplication::applicationDirPath() + "/webres/html/js/jsbridge_mac.js");
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(VipTest, LoadsAsVexoPluginWithItsDeclaration) {
  const QJsonObject meta = host->metaData();
  EXPECT_EQ(meta.value("IID").toString(), "Vexo.Plugin.Interface");
  EXPECT_EQ(meta.value("className").toString(), "VipPlugin");
  const QJsonObject data = meta.value("MetaData").toObject();
  EXPECT_EQ(data.value("date").toString(), "2024/10/21");
  EXPECT_EQ(data.value("dependencies").toArray(), QJsonArray());
  EXPECT_EQ(data.value("des").toString(), QString::fromUtf8("这是一个插件A，按此方法加载插件B、C等"));
  EXPECT_EQ(data.value("level").toDouble(), 20);
  EXPECT_EQ(data.value("name").toString(), "vip_plugin");
  EXPECT_EQ(data.value("version").toString(), "1.0.0");
  EXPECT_TRUE(data.value("author").isString());

  QObject* instance = host->instance();
  // qt_metacast returns the address of the named part of the object, or null for a class it does
  // not have. The interface part can lie at another address than the QObject, so those two names
  // are compared with host->plugin().
  EXPECT_EQ(instance->qt_metacast("VipPlugin"), static_cast<void*>(instance));
  EXPECT_EQ(instance->qt_metacast("VXPluginInterface"), static_cast<void*>(host->plugin()));
  EXPECT_EQ(instance->qt_metacast("Vexo.Plugin.Interface"), static_cast<void*>(host->plugin()));
  EXPECT_EQ(instance->qt_metacast("QWidget"), nullptr);
  EXPECT_TRUE(host->plugin()->valid);

  // The state answer does not change with a window.
  for (bool withWindow : {false, true}) {
    SCOPED_TRACE(withWindow);
    if (withWindow) host->create(params("https://vip.example/"));
    // The answer is 1 with an invalid QVariant, both before and after a window exists.
    const QPair<int, QVariant> state = host->plugin()->queryState();
    EXPECT_EQ(state.first, 1);
    EXPECT_FALSE(state.second.isValid());
  }
}

TEST_F(VipTest, CreateShowsLoadingWindowWithOverlayUntilMainFrameEnds) {
  // The second parameter is the background colour, which turns up unchanged in the style sheet
  // below.
  host->create(params("https://vip.example/page", "#202020"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(overlay(), nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(overlay()->isVisible());
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("PeluTV会员页"));
  // Qt::Window is masked out so that the comparison is exact for all remaining flags: frameless
  // and nothing else.
  EXPECT_EQ(w->windowFlags() & ~Qt::Window, Qt::FramelessWindowHint);
  // Without this, closing the membership window as the last visible one could end the whole
  // application.
  EXPECT_FALSE(w->testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(w->styleSheet(), "background-color: #202020;");
  EXPECT_TRUE(overlay()->windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(overlay()->parentWidget(), w);
  // Centred, and the overlay lies exactly over it.
  EXPECT_EQ(w->frameGeometry().center(), w->screen()->availableGeometry().center());
  EXPECT_EQ(overlay()->geometry(), w->geometry());

  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(view()->url(), "https://vip.example/page");
  EXPECT_EQ(view()->setting().windowlessFrameRate(), 60);
  EXPECT_EQ(view()->setting().backgroundColor(), QColor(Qt::transparent));
  // Index 0 is the loading page and index 1 the web page.
  EXPECT_EQ(page(), 0);

  // Every frame that starts loading gets the bridge script; a sub-frame's load end already shows the page.
  view()->raiseLoadStart(7, false);
  view()->raiseLoadStart(1, true);
  ASSERT_EQ(view()->scripts().size(), 2);
  EXPECT_EQ(view()->scripts()[0].frameId, 7);
  EXPECT_EQ(view()->scripts()[1].frameId, 1);
  EXPECT_EQ(view()->scripts()[1].code.toUtf8(), bridgeScript());
  EXPECT_TRUE(view()->scripts()[1].url.isEmpty());
  EXPECT_EQ(page(), 0);
  // The 404 does not hold the page back either: any load end switches from loading to the view.
  view()->raiseLoadEnd(7, false, 404);
  EXPECT_EQ(page(), 1);
  EXPECT_FALSE(w->findChild<CommonLoading*>()->isVisible());

  // The logged size counts UTF-16 units of the decoded text, not bytes of the file, so the script
  // is decoded before it is measured. Two load starts give two lines.
  const QByteArray size = QByteArray::number(QString::fromUtf8(bridgeScript()).size());
  EXPECT_EQ(countLines("info", "VipWindow::onCefViewLoadStartEvt", "out size = " + size), 2);
  EXPECT_EQ(countLines("info", "VipWindow::onCefViewLoadStartEvt", "executeJavascript jsbridge_mac, suc = 1"), 2);
  // A script that fails to run is only logged, with suc = 0.
  view()->setExecuteResult(false);
  view()->raiseLoadStart(1, true);
  EXPECT_EQ(countLines("info", "VipWindow::onCefViewLoadStartEvt", "executeJavascript jsbridge_mac, suc = 0"), 1);
}

TEST_F(VipTest, PageActionsReachTheHostAsMessages) {
  host->create(params("https://vip.example/"));
  ASSERT_NE(view(), nullptr);

  // Login: the page's whole argument object as indented JSON, the handled flag left as it was.
  const QJsonObject login{{"action", "open"}, {"type", "login"}, {"from", "vip"}};
  EXPECT_FALSE(view()->raisePageCall("windowOperation", {login.toVariantMap()}));
  ASSERT_TRUE(waitForMessages(1));
  // Copied, because the list grows with later messages and a reference into it could become
  // invalid.
  const VXPluginMetaData open = host->messages[0];
  EXPECT_EQ(open.source, "vip_plugin");
  EXPECT_EQ(open.target, "login_plugin");
  EXPECT_EQ(open.managerAction, 10001);
  EXPECT_EQ(open.pluginAction, 6001);
  EXPECT_EQ(open.data, QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Indented)));
  EXPECT_TRUE(open.extras.isEmpty());
  EXPECT_EQ(open.extraCode, -1);

  // Taken without effect: another type, a number as type, none.
  for (const QJsonValue& type : {QJsonValue("register"), QJsonValue(5), QJsonValue()}) {
    QJsonObject arg{{"action", "open"}};
    if (!type.isUndefined()) arg["type"] = type;
    EXPECT_FALSE(view()->raisePageCall("windowOperation", {arg.toVariantMap()}));
  }
  // Not this delegate's (the module name differs in case): the bridge carries it out, no message.
  EXPECT_TRUE(view()->raisePageCall("WindowOperation", {QVariantMap{{"action", "close"}}}));

  // The page's close is a request: the return value stays false, a message goes to the host, and
  // the window remains visible until the host acts.
  EXPECT_FALSE(view()->raisePageCall("windowOperation", {QVariantMap{{"action", "close"}}}));
  ASSERT_TRUE(waitForMessages(2));
  // Gives queued messages a chance to arrive, so that the exact count of 2 also proves the calls
  // in between sent none.
  QApplication::processEvents();
  ASSERT_EQ(host->messages.size(), 2);
  const VXPluginMetaData close = host->messages[1];
  EXPECT_TRUE(close.source.isEmpty());
  EXPECT_EQ(close.target, "vip_plugin");
  EXPECT_EQ(close.managerAction, 10003);
  EXPECT_TRUE(close.data.isEmpty());
  EXPECT_TRUE(close.extras.isEmpty());
  EXPECT_TRUE(close.extraText.isEmpty());
  EXPECT_EQ(close.extraCode, -1);
  EXPECT_TRUE(window()->isVisible());

  // The user closes the window: it hides, stays, and the host hears the close request.
  window()->close();
  EXPECT_FALSE(window()->isVisible());
  ASSERT_TRUE(waitForMessages(3));
  EXPECT_EQ(host->messages[2].managerAction, 10003);
  EXPECT_EQ(host->messages[2].target, "vip_plugin");
  EXPECT_NE(window(), nullptr);
}

TEST_F(VipTest, HostMessageBringsTheWindowToFront) {
  host->bringToFront();  // no window yet: the log line only
  EXPECT_EQ(window(), nullptr);
  host->create(params("https://vip.example/"));
  // Closing only hides the window, which gives bringToFront something to undo.
  window()->close();
  ASSERT_FALSE(window()->isVisible());

  QWindow* handle = window()->windowHandle();
  ASSERT_NE(handle, nullptr);
  // Empties the record of top-most changes, so that the checks below see only what the two
  // messages cause.
  vxplatform::takeTopMostChanges(handle);

  VXPluginMetaData other;
  // A different action number has to leave the hidden window alone.
  other.pluginAction = 7002;
  host->plugin()->rcvMsg(other);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_TRUE(vxplatform::takeTopMostChanges(handle).empty());
  // Shown, made top-most and at once no longer: in front of the other windows without staying there.
  host->bringToFront();
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(vxplatform::takeTopMostChanges(handle), std::vector<bool>({true, false}));
  EXPECT_FALSE(handle->flags().testFlag(Qt::WindowStaysOnTopHint));
  // The count of 2 covers the call made before any window existed and the one just now; the
  // message with 7002 is logged under its own number.
  EXPECT_EQ(countLines("info", "VipPlugin::rcvMsg", "rcvMsg managerAction=0,pluginAction=7001, data ="), 2);

  host->destroy();  // only logs
  EXPECT_NE(window(), nullptr);
  // This is what deletes the window and its overlay, unlike destroy or a close by the user.
  host->closeWindow();
  QApplication::processEvents();
  EXPECT_EQ(window(), nullptr);
  EXPECT_EQ(overlay(), nullptr);
  // With the window deleted, bringing it to front must not create a new one, and a second
  // closeWindow has to cope with nothing to close.
  host->bringToFront();
  EXPECT_EQ(window(), nullptr);
  host->closeWindow();
}

// The host deletes the membership window while its page's folder chooser is open: the chooser ends
// with the window and nothing of it is touched afterwards; a page of a new window under the same
// key gets no answer meant for the old one.
TEST_F(VipTest, WindowDeletedWhileItsPageChoosesAFolder) {
  for (bool another : {false, true}) {
    SCOPED_TRACE(another ? "a new window takes the key" : "no window after");
    host->create(params("https://vip.example/"));
    // A QPointer turns null when its widget is destroyed, which is how the deletion is proved
    // further down.
    QPointer<QWidget> first = window();
    QCefViewWidget* page = view();
    ASSERT_NE(page, nullptr);
    QCefViewWidget* next = nullptr;
    bool chooserSeen = false;
    // Lives on the heap because it ends itself from within its own callback, where deleteLater is
    // needed rather than a direct delete.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // Runs inside the chooser's own event loop while raisePageCall below is still waiting. That
    // call does not return before the chooser ends, so the locals captured by reference are still
    // alive.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // The dialog may not be up at the first ticks; polling goes on until it is visible.
      if (!dialog || !dialog->isVisible()) return;
      chooserSeen = dialog->parentWidget() == first.data();
      // Stopped before the window is deleted or replaced, since either step may process events and
      // would let the callback run again.
      poll->stop();
      poll->deleteLater();
      if (another) {
        host->create(params("https://vip.example/next"));
        next = view();
      } else {
        host->closeWindow();
      }
    });
    poll->start();
    // Blocks until the chooser closes. The view behind "page" is destroyed during this call, so
    // the pointer must not be used after it.
    page->raisePageCall("showOpenDialog", {QVariantMap{{"defaultPath", root()}, {"title", "Pick"}}});
    EXPECT_TRUE(chooserSeen);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (another) {
      ASSERT_NE(next, nullptr);
      // An answer to the old page's request would show up here, because the new window is
      // registered under the same key.
      EXPECT_TRUE(next->pageEvents().isEmpty());
    }
    // The log is kept across both rounds, so the second one finds two lines.
    EXPECT_EQ(countLines("info", "UtilOperationImp::showOpenDialog", "page gone while its folder chooser was open"),
              another ? 2 : 1);
    host->closeWindow();
  }
}

TEST_F(VipTest, PageCallsAndEventsGoThroughTheBridgeUnderVipCef) {
  host->create(params("https://vip.example/"));
  VXCefDelegateMgr* mgr = VXCefDelegateMgr::getInstance();
  // The manager finds a window by its key; the plugin registers its own under "vipCef".
  EXPECT_EQ(mgr->getContainerWidget("vipCef"), window());

  // A window action the delegate does not take goes to the bridge's window module.
  EXPECT_TRUE(view()->raisePageCall("windowOperation", {QVariantMap{{"action", "minimize"}}}));
  EXPECT_TRUE(window()->isMinimized());

  const QJsonObject body{{"code", 0}, {"data", "x"}};
  // The event name, body and flag have to reach the page unchanged.
  EXPECT_TRUE(mgr->notifyH5("vipCef", "userInfoChange", body, true));
  ASSERT_EQ(view()->pageEvents().size(), 1);
  EXPECT_EQ(view()->pageEvents()[0].event, "userInfoChange");
  EXPECT_EQ(view()->pageEvents()[0].body, body);
  EXPECT_TRUE(view()->pageEvents()[0].flag);

  host->closeWindow();
  // Closing gives the key back, so later notifications find no receiver and return false.
  EXPECT_EQ(mgr->getContainerWidget("vipCef"), nullptr);
  EXPECT_FALSE(mgr->notifyH5("vipCef", "userInfoChange", body, true));
}

TEST_F(VipTest, SecondCreateReplacesTheFirstWindow) {
  host->create(params("https://vip.example/one"));
  QPointer<QWidget> first = window();
  QPointer<QWidget> firstOverlay = overlay();
  // Created without closing the first one, so the plugin itself has to dispose of the old window
  // and overlay.
  host->create(params("https://vip.example/two"));
  QApplication::processEvents();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(firstOverlay.isNull());
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(view()->url(), "https://vip.example/two");
  // The new window's delegate holds the key, so its page gets the bridge's events.
  EXPECT_EQ(VXCefDelegateMgr::getInstance()->getContainerWidget("vipCef"), window());
  EXPECT_TRUE(VXCefDelegateMgr::getInstance()->notifyH5("vipCef", "e", {}, false));
  EXPECT_EQ(view()->pageEvents().size(), 1);
}

TEST_F(VipTest, ShowWindowReusesItsWindowAndScalesAgain) {
  // 144 DPI is one and a half times the base of 96.
  vxplatform::setSystemDpi(144);
  host->showWindow(params("https://vip.example/a", "#111111"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  // Only create adds an overlay; showWindow does without one.
  EXPECT_EQ(overlay(), nullptr);
  // Gives the next call a known size to scale: 800 by 600 times 1.5 is 1200 by 900. The scaling
  // applies to the current size, so it adds up with repeated calls.
  w->resize(800, 600);
  host->showWindow(params("https://vip.example/b", "16"));
  EXPECT_EQ(window(), w);
  EXPECT_EQ(w->size(), QSize(1200, 900));
  // The second call updates size and colour but does not load its address. The colour text goes
  // into the style sheet as it is, even when it is just "16".
  EXPECT_EQ(view()->url(), "https://vip.example/a");
  EXPECT_EQ(w->styleSheet(), "background-color: 16;");

  // Not JSON: nothing changes.
  host->showWindow("{not json");
  EXPECT_EQ(w->size(), QSize(1200, 900));

  host->closeWindow();

  // A create with parameters that are not JSON shows an empty window with its overlay.
  host->create("[1, 2");
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(view(), nullptr);
  EXPECT_NE(overlay(), nullptr);
}

TEST_F(VipTest, OverlayCatchesTheMouseOnlyOnTheDraggableAreaAndItsFrame) {
  host->create(params("https://vip.example/"));
  QWidget* o = overlay();
  ASSERT_NE(o, nullptr);
  // No region yet: only the frame.
  EXPECT_TRUE(innerInput(o).isEmpty());
  EXPECT_TRUE(inputOf(o).contains(QPoint(0, 0)));
  // The column at width - 2 is the first of the two frame columns on the right edge.
  EXPECT_TRUE(inputOf(o).contains(QPoint(o->width() - 2, o->height() / 2)));

  struct Case {
    unsigned dpi;
    QRegion drag, noDrag, expected;
  };
  // Regions arrive at 96 DPI and are scaled with fractions cut off. At 144 the position 10 becomes
  // 15 and the size 3 becomes 4 (from 4.5); at 120 the position becomes 12 (from 12.5); at 48 a
  // single pixel shrinks to nothing. In the fourth case the strip from 10 to 110 loses 40 to 60,
  // leaving widths of 30 and 50.
  const Case cases[] = {
      {144, QRect(10, 10, 3, 3), QRegion(), QRect(15, 15, 4, 4)},
      {120, QRect(10, 10, 1, 20), QRegion(), QRect(12, 12, 1, 25)},
      {48, QRect(0, 0, 1, 1), QRegion(), QRegion()},
      {96, QRect(10, 10, 100, 30), QRect(40, 10, 20, 30), QRegion(10, 10, 30, 30) + QRegion(60, 10, 50, 30)},
      {96, QRegion(), QRect(10, 10, 100, 30), QRegion()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    vxplatform::setSystemDpi(c.dpi);
    // Each event replaces the region before it, so the last case, with no draggable part, also
    // shows that the old one is cleared.
    view()->raiseDraggableRegions(c.drag, c.noDrag);
    EXPECT_EQ(innerInput(o), c.expected);
  }
}

// The overlay paints nothing. Where the display composes windows its shape is its input region, so
// that the draggable area catches the mouse unseen; where it does not (Xvfb), even transparent
// pixels would cover the page, so nothing of the overlay stays on the screen and the window's own
// presses in the draggable area start the move. Either way the page keeps its non-draggable part.
TEST_F(VipTest, OverlayIsNeverSeenAndTheDraggableAreaStillMovesTheWindow) {
  host->create(params("https://vip.example/"));
  QWidget* o = overlay();
  QWidget* w = window();
  ASSERT_NE(o, nullptr);
  // A 48-pixel strip over the full width with the right 80 pixels taken out, as for buttons. The
  // point (100, 20) lies in the strip, and the one 40 pixels from the right edge lies in the part
  // taken out.
  view()->raiseDraggableRegions(QRect(0, 0, o->width(), 48), QRect(o->width() - 80, 0, 80, 48));
  const QRegion input = inputOf(o);
  ASSERT_TRUE(input.contains(QPoint(100, 20)));
  ASSERT_FALSE(input.contains(QPoint(o->width() - 40, 20)));

  if (displayComposes()) {
    EXPECT_EQ(o->mask(), input);
  } else {
    // No part of the mask may fall within the widget; where it lies outside does not matter.
    EXPECT_TRUE(o->mask().intersected(o->rect()).isEmpty()) << o->mask().boundingRect().x();
  }
  // What the overlay paints, over nothing: nothing.
  QImage painted(o->size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before alpha values mean
  // anything.
  painted.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background that render would otherwise add, so a
  // counted pixel comes from the overlay or its children.
  o->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
  int paintedPixels = 0;
  QPoint firstPainted;
  for (int y = 0; y < painted.height(); ++y) {
    for (int x = 0; x < painted.width(); ++x) {
      if (qAlpha(painted.pixel(x, y)) == 0) continue;
      // The count is still 0 only at the first hit, so just that position is kept for the failure
      // text.
      if (!paintedPixels++) firstPainted = QPoint(x, y);
    }
  }
  EXPECT_EQ(paintedPixels, 0) << "first at " << firstPainted.x() << "," << firstPainted.y() << ": " << std::hex
                              << painted.pixel(firstPainted);

  // The counter listens to the overlay alone, so the rows that press on the window also show that
  // it passes the move on to the overlay.
  SignalCounter moves(o, SIGNAL(systemMoveRequested()));
  const struct {
    const char* name;
    QWidget* to;
    QPoint at;
    Qt::MouseButton button;
    int moves;
  } presses[] = {
      {"overlay, draggable area", o, {100, 20}, Qt::LeftButton, 1},
      {"overlay, right button", o, {100, 20}, Qt::RightButton, 0},
      {"window, draggable area", w, {100, 20}, Qt::LeftButton, 1},
      {"window, non-draggable part", w, {o->width() - 40, 20}, Qt::LeftButton, 0},
      {"window, below the area", w, {100, 200}, Qt::LeftButton, 0},
      {"window, right button", w, {100, 20}, Qt::RightButton, 0},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.name);
    moves.count = 0;
    QMouseEvent press(QEvent::MouseButtonPress, p.at, p.button, p.button, Qt::NoModifier);
    // sendEvent hands the press straight to the widget and bypasses mask and input region, so each
    // row tests the widget's own decision.
    QApplication::sendEvent(p.to, &press);
    EXPECT_EQ(moves.count, p.moves);
  }
}

TEST_F(VipTest, OverlayCarriesTheWindowAndFollowsMaximiseAndRestore) {
  host->create(params("https://vip.example/"));
  QWidget* w = window();
  QWidget* o = overlay();
  ASSERT_NE(o, nullptr);

  // The overlay leads and the window follows, both for moves and for size changes.
  o->move(o->pos() + QPoint(30, 20));
  EXPECT_EQ(w->pos(), o->pos());
  o->resize(500, 400);
  EXPECT_EQ(w->size(), QSize(500, 400));
  EXPECT_EQ(countLines("info", "VipOverlayWidget::resizeEvent", "container resize, width = 500, height = 400"), 1);
  // The frame follows the new size.
  EXPECT_TRUE(inputOf(o).contains(QPoint(499, 399)));
  // Taken after the move and resize, as the geometry that restoring has to bring back.
  const QRect normal = o->geometry();

  // A right press and a left press outside the draggable area start nothing and change nothing.
  view()->raiseDraggableRegions(QRect(0, 0, 500, 40), QRect());
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(50, 10), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(o, &right);
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(50, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(o, &outside);
  EXPECT_EQ(o->geometry(), normal);

  // Maximising may take several events to finish, so the test waits until the overlay is maximised
  // and the window has caught up with it.
  host->raiseMaximize();
  ASSERT_TRUE(vxtest::waitWhileAlive(w, [&] { return o->isMaximized() && w->geometry() == o->geometry(); }));
  // Xvfb has no window manager to grow a maximised window; the offscreen platform does it itself.
  if (QGuiApplication::platformName() == "offscreen") {
    EXPECT_EQ(o->geometry(), o->screen()->availableGeometry());
  }
  host->raiseRestore();
  ASSERT_TRUE(vxtest::waitWhileAlive(w, [&] { return !o->isMaximized() && o->geometry() == normal; }));
  EXPECT_EQ(w->geometry(), normal);
}

TEST_F(VipTest, HostProgramRunsThePluginFromItsCommandLine) {
  // The steps become the host program's arguments and run in order. A step may print no line, one
  // or several, so the expected list is not matched to steps one by one.
  struct Case {
    const char* name;
    QStringList steps;
    QList<QJsonObject> expected;  // lines after "loaded", compared on the members given
  };
  // Compact JSON keeps the whole step in one argument without line breaks.
  const QString create = "create=" + QString::fromUtf8(QJsonDocument(QJsonObject{{"url", "https://vip.example/"}})
                                                            .toJson(QJsonDocument::Compact));
  // In the first case create and loadend print nothing, each state prints a line, and each page
  // call prints its result before the message it caused. The later "close" step stands for the
  // user's close and adds a second 10003 message. In the second case the final state is an empty
  // object because the window is gone.
  const Case cases[] = {
      {"login and close",
       {create, "state", "loadend", "state", "page=windowOperation|{\"action\":\"open\",\"type\":\"login\"}",
        "page=windowOperation|{\"action\":\"close\"}", "close", "query"},
       {QJsonObject{{"state", QJsonObject{{"window", QJsonObject{{"page", 0}, {"visible", true}}}}}},
        QJsonObject{{"state", QJsonObject{{"window", QJsonObject{{"page", 1}, {"visible", true}}}}}},
        QJsonObject{{"page", QJsonObject{{"handled", false}}}},
        QJsonObject{{"msg", QJsonObject{{"managerAction", 10001}, {"pluginAction", 6001}, {"target", "login_plugin"}}}},
        QJsonObject{{"page", QJsonObject{{"handled", false}}}},
        QJsonObject{{"msg", QJsonObject{{"managerAction", 10003}, {"target", "vip_plugin"}, {"source", ""}}}},
        QJsonObject{{"msg", QJsonObject{{"managerAction", 10003}, {"target", "vip_plugin"}}}},
        QJsonObject{{"query", QJsonObject{{"first", 1}, {"valid", false}}}}}},
      {"front and delete",
       {create, "close", "front", "state", "closeWindow", "state"},
       {QJsonObject{{"msg", QJsonObject{{"managerAction", 10003}}}},
        QJsonObject{{"state", QJsonObject{{"window", QJsonObject{{"visible", true}}}}}},
        QJsonObject{{"state", QJsonObject{}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child process at this test's root, so both use the same folders.
    env.insert("VEXO_PLATFORM_ROOT", root());
    host.setProcessEnvironment(env);
    host.start(VX_VIP_HOST, QStringList{VX_VIP_PLUGIN} + c.steps);
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    QList<QByteArray> lines = host.readAllStandardOutput().split('\n');
    // The output ends with a line break, which leaves an empty last piece after the split.
    lines.removeAll(QByteArray());
    ASSERT_FALSE(lines.isEmpty());
    // takeFirst also removes the "loaded" line, so the remaining lines have the same indexes as
    // the expected ones.
    EXPECT_EQ(QJsonDocument::fromJson(lines.takeFirst()).object().value("loaded").toObject().value("IID").toString(),
              "Vexo.Plugin.Interface");
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(lines.size(), c.expected.size()) << lines.join('\n').toStdString();
    for (int i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i].toStdString());
      const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
      // An expected object has a single top-level key, which tells the kind of line.
      const QString kind = c.expected[i].keys().first();
      ASSERT_TRUE(line.contains(kind));
      const QJsonObject want = c.expected[i].value(kind).toObject();
      const QJsonObject got = line.value(kind).toObject();
      // An empty object has no keys for the loop below to compare, so it is compared whole;
      // otherwise a window that still exists would go unnoticed.
      if (want.isEmpty()) {
        EXPECT_EQ(got, want);
      }
      for (const QString& key : want.keys()) {
        // Nested objects are compared only on the members listed, so the host may print more, such
        // as further window details, without failing the test.
        if (want.value(key).isObject()) {
          const QJsonObject part = got.value(key).toObject();
          for (const QString& k : want.value(key).toObject().keys()) EXPECT_EQ(part.value(k), want.value(key).toObject().value(k)) << k.toStdString();
        } else {
          EXPECT_EQ(got.value(key), want.value(key)) << key.toStdString();
        }
      }
    }
  }
}
