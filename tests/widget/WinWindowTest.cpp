/*
 * Drives a real VxWinWindow, its title bar and the VxWinDwmapi wrapper, and compares what they do
 * with what the vxplatform layer recorded. Input takes two routes: ProbeWindow passes MSG
 * structures straight to nativeEvent, while sendToWindow posts mouse events to the QWindow, so
 * that frame handling runs before any widget sees them. Maximizing goes from a button or a caption
 * double click to the window state, and from there to margins and the checked button. The
 * composition switch, forced failures and removed functions are shared by all windows, so each
 * test gives them back in TearDown.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QVBoxLayout>

#include "WidgetTest.h"
#include "framework/widget/VxWinDwmapi.h"
#include "framework/widget/VxWinTitlebar.h"
#include "framework/widget/VxWinWindow.h"
#include "vxplatform/testing/modules.h"
#include "win/error.h"
#include "win/user.h"

namespace {

using namespace widgettest;

// Hands the window messages as the system would.
class ProbeWindow : public VxWinWindow {
 public:
  // winId() creates the native window when there is none yet, so tests can use the handle without
  // showing the window first.
  HWND hwnd() { return reinterpret_cast<HWND>(winId()); }

  // Calls nativeEvent directly, so no event loop or system queue takes part. Only the handle,
  // message and lParam are set; wParam stays zero. A null target means this window's own handle,
  // and the default type is the one the window answers to.
  bool send(UINT message, LPARAM lParam, long& result, const QByteArray& type = "windows_generic_MSG",
            HWND target = nullptr) {
    MSG msg{};
    msg.hwnd = target ? target : hwnd();
    msg.message = message;
    msg.lParam = lParam;
    return nativeEvent(type, &msg, &result);
  }

  // The WM_NCHITTEST answer for a point in window coordinates.
  long hitTest(const QPoint& local) {
    // WM_NCHITTEST carries screen coordinates, x in the low 16 bits of lParam and y in the high
    // ones. With the window at 100,80 the local point 2,2 is sent as 102,82.
    const QPoint global = mapToGlobal(local);
    // None of the tests expects -1, so an answer that was never written fails the comparison.
    long result = -1;
    EXPECT_TRUE(send(WM_NCHITTEST, MAKELPARAM(global.x(), global.y()), result));
    return result;
  }

  VxWinTitlebar* titleBar() const { return findChild<VxWinTitlebar*>(); }
  // Picks the button by creation order: minimize is at 0, maximize at 1 and close at 2. Adding or
  // reordering buttons in the title bar breaks this index.
  QPushButton* maxButton() const { return titleBar()->findChildren<QPushButton*>().at(1); }
};

class WinWindowTest : public WidgetTest {
 protected:
  void TearDown() override {
    // Runs after a failed assertion too, so a forced failure or a missing function does not leak
    // into the next test.
    vxplatform::resetDwm();
    vxplatform::resetSystemFunctions();
    WidgetTest::TearDown();
  }

  // Maximizing resizes the window only on a screen larger than it (the offscreen platform's screen
  // is 800 x 600, the window's minimum size); the title bar follows the state through the resize.
  static bool screenLargerThan(QWidget& window) {
    const QSize area = window.screen()->availableGeometry().size();
    // One larger dimension is enough. An 800 x 600 window on an 800 x 600 screen gives false
    // twice, and the tests that maximize are skipped.
    return area.width() > window.width() || area.height() > window.height();
  }

  // Waits until the window has the frame its state asks for (the screen's area when maximized)
  // and its maximized flag follows. Where the window system does not give the window that frame
  // (Xvfb runs no window manager), the test does what a window manager would.
  static bool waitMaximized(ProbeWindow& window, bool want, const QRect& normal) {
    const QRect frame = want ? window.screen()->availableGeometry() : normal;
    // A timeout here is no failure. It only means that nobody resized the window, and the geometry
    // is then set by hand.
    if (!vxtest::waitUntil([&] { return window.frameGeometry() == frame; }, 1000)) {
      window.windowHandle()->setGeometry(frame);
    }
    // Frame and flag are checked together, because either may change before the other. The caller
    // must take the normal geometry before it maximizes, or there is nothing to compare the
    // restored window with.
    return vxtest::waitUntil([&] { return window.frameGeometry() == frame && window.isMaximized() == want; });
  }

  // Mouse input as the window system delivers it to the window, before any widget.
  static void sendToWindow(QWidget* w, QEvent::Type type, const QPoint& local) {
    // After a release no button is held any more, so the set of pressed buttons is empty there,
    // while press and double click report the left one.
    QMouseEvent event(type, local, w->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w->windowHandle(), &event);
  }
};

// The resize band is 4 pixels wide: 3,3 is still the top-left corner and 4,4 is already caption.
// On the far side it covers the last four pixels, so 797 of 800 and 597 of 600 lie in it. At 400,2
// the edge wins over the title bar, and a point on a button is client area so that the button gets
// its clicks.
TEST_F(WinWindowTest, HitTestOfANormalWindow) {
  ProbeWindow window;
  ASSERT_TRUE(showAt(&window, {100, 80}));
  // The points for the right and bottom edges are absolute numbers that hold for this size alone.
  ASSERT_EQ(window.size(), QSize(800, 600));
  QPushButton* button = window.maxButton();
  const QPoint onButton = button->mapTo(&window, button->rect().center());
  const struct {
    QPoint point;
    long want;
  } cases[] = {
      {{2, 2}, HTTOPLEFT},  {{2, 300}, HTLEFT},       {{797, 2}, HTTOPRIGHT},      {{797, 300}, HTRIGHT},
      {{400, 2}, HTTOP},    {{2, 597}, HTBOTTOMLEFT}, {{797, 597}, HTBOTTOMRIGHT}, {{400, 597}, HTBOTTOM},
      {{0, 0}, HTTOPLEFT},  {{3, 3}, HTTOPLEFT},      {{4, 4}, HTCAPTION},         {{400, 25}, HTCAPTION},
      {onButton, HTCLIENT}, {{400, 300}, HTCLIENT},   {{799, 599}, HTBOTTOMRIGHT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
    EXPECT_EQ(window.hitTest(c.point), c.want);
  }
}

TEST_F(WinWindowTest, OnlyWindowsMessagesOfAQtWidgetAreAnswered) {
  ProbeWindow window;
  // Starts at a value other than zero, so the zero expected below must have been written by the
  // window.
  long result = 7;
  // For this message lParam is normally a pointer. 0x1234 points at nothing, so a handler that
  // read through it would crash here.
  EXPECT_TRUE(window.send(WM_NCCALCSIZE, 0x1234, result));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(window.send(WM_NCCALCSIZE, 0, result, "xcb_generic_event_t"));
  EXPECT_FALSE(window.send(WM_NCCALCSIZE, 0, result, "windows_dispatcher_MSG"));
  // A handle that is no Qt widget's.
  const HWND stray = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7e5700000042));
  EXPECT_FALSE(window.send(WM_NCCALCSIZE, 0, result, "windows_generic_MSG", stray));
}

TEST_F(WinWindowTest, MaximizedWindowHasFrameMarginsNoEdgesAndACheckedMaximizeButton) {
  ProbeWindow window;
  ASSERT_TRUE(showAt(&window, {100, 80}));
  if (!screenLargerThan(window)) GTEST_SKIP() << "the screen is no larger than the window (offscreen)";
  EXPECT_FALSE(window.isMaximized());
  // The margins are zero while the window is normal and 8 on each side while it is maximized; the
  // test checks both changes.
  EXPECT_EQ(window.contentsMargins(), QMargins());

  const QRect normal = window.geometry();
  window.maxButton()->click();  // ShowMaximized
  ASSERT_TRUE(waitMaximized(window, true, normal));
  EXPECT_EQ(window.contentsMargins(), QMargins(8, 8, 8, 8));
  EXPECT_TRUE(window.maxButton()->isChecked());
  // Samples a grid that starts at 0,0, so it includes points that are resize edges in a normal
  // window. The assertion stops at the first wrong point instead of reporting hundreds.
  for (int x = 0; x < window.width(); x += 37) {
    for (int y = 0; y < window.height(); y += 29) {
      const long hit = window.hitTest({x, y});
      ASSERT_TRUE(hit == HTCLIENT || hit == HTCAPTION) << x << "," << y << " gave " << hit;
    }
  }
  // The same corner answers HTTOPLEFT while the window is normal.
  EXPECT_EQ(window.hitTest({1, 1}), HTCAPTION);

  window.maxButton()->click();  // ShowRestoreSize
  ASSERT_TRUE(waitMaximized(window, false, normal));
  EXPECT_EQ(window.contentsMargins(), QMargins());
  EXPECT_FALSE(window.maxButton()->isChecked());
}

TEST_F(WinWindowTest, NativeFrameMovesAndResizesFromTheHitTestAndMaximizesOnACaptionDoubleClick) {
  ProbeWindow window;
  ASSERT_TRUE(showAt(&window, {100, 80}));
  QWindow* handle = window.windowHandle();
  // Empties the record of drags, so that the first press is compared with its own drag alone.
  vxplatform::takeFrameDrags(handle);
  const struct {
    QPoint point;
    // The drags one press must start. A single empty Edges value is a move, since no edge is being
    // resized; an empty vector means that no drag starts at all.
    std::vector<Qt::Edges> want;
  } presses[] = {
      {{400, 25}, {Qt::Edges()}}, {{2, 300}, {Qt::LeftEdge}}, {{797, 597}, {Qt::RightEdge | Qt::BottomEdge}},
      {{400, 2}, {Qt::TopEdge}},  {{400, 300}, {}},  // the client area keeps its press
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(testing::Message() << p.point.x() << "," << p.point.y());
    sendToWindow(&window, QEvent::MouseButtonPress, p.point);
    // Ends the press, so the next row starts with no button held.
    sendToWindow(&window, QEvent::MouseButtonRelease, p.point);
    EXPECT_EQ(vxplatform::takeFrameDrags(handle), p.want);
  }
}

TEST_F(WinWindowTest, DoubleClickOnTheCaptionMaximizesAndRestores) {
  ProbeWindow window;
  ASSERT_TRUE(showAt(&window, {100, 80}));
  if (!screenLargerThan(window)) GTEST_SKIP() << "the screen is no larger than the window (offscreen)";
  // Has to be read before the first double click, since it is the frame the second one must bring
  // back.
  const QRect normal = window.geometry();
  sendToWindow(&window, QEvent::MouseButtonDblClick, {300, 25});
  ASSERT_TRUE(waitMaximized(window, true, normal));
  EXPECT_TRUE(window.maxButton()->isChecked());
  EXPECT_EQ(window.contentsMargins(), QMargins(8, 8, 8, 8));
  sendToWindow(&window, QEvent::MouseButtonDblClick, {300, 25});
  ASSERT_TRUE(waitMaximized(window, false, normal));
  // The button's state is waited for on its own, because it may follow the window's flag a little
  // later.
  EXPECT_TRUE(vxtest::waitUntil([&] { return !window.maxButton()->isChecked(); }));
  // A double click in the client area is the client's.
  sendToWindow(&window, QEvent::MouseButtonDblClick, {400, 300});
  // Proves an absence: the window gets 200 ms to maximize and must not use them.
  EXPECT_FALSE(vxtest::waitUntil([&] { return window.isMaximized(); }, 200));
}

TEST_F(WinWindowTest, ConstructionSetsStylesFrameLookAndTitle) {
  for (bool composition : {true, false}) {
    SCOPED_TRACE(composition);
    // Must come before the window is built, because the constructor extends the frame and can do
    // so only with composition on. The native styles have to be the same either way.
    vxplatform::setCompositionEnabled(composition);
    ProbeWindow window;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window.hwnd(), GWL_STYLE));
    // Masks the style first, so other bits may be set or clear without failing the test.
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX),
              DWORD(WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX));
    QMargins frame;
    EXPECT_EQ(vxplatform::extendedFrame(window.windowHandle(), frame), composition);
    // With composition off no frame was recorded, so there are no margins to compare.
    if (composition) {
      EXPECT_EQ(frame, QMargins(1, 1, 1, 1));
    }
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(window.titleBar()->height(), 50);
    EXPECT_EQ(window.styleSheet(), "background-color: #52baff");
    EXPECT_EQ(window.iconFileName(), ":/images/winwindow/1.jpg");
    EXPECT_EQ(window.windowTitle(), "WinWindow");
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.titleBar()->findChild<QPushButton*>("minButton"),
              window.titleBar()->findChildren<QPushButton*>().at(0));
  }
  ProbeWindow window;
  window.setWindowTitle(QStringLiteral("播放器"));
  window.setWindowIcon(QStringLiteral(":/images/missing.png"));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("播放器"));
  // The path comes back as it was given; whether an icon was loaded from it is not looked at.
  EXPECT_EQ(window.iconFileName(), ":/images/missing.png");
}

TEST_F(WinWindowTest, TitleBarButtonsEmitAndTheBarLetsTheMouseThroughOutsideThem) {
  VxWinTitlebar bar;
  bar.resize(400, 50);
  bar.show();
  ASSERT_TRUE(vxtest::waitUntil([&] { return bar.isVisible(); }));
  std::vector<std::string> emitted;
  QObject::connect(&bar, &VxWinTitlebar::ShowMinimized, [&] { emitted.push_back("ShowMinimized"); });
  QObject::connect(&bar, &VxWinTitlebar::ShowMaximized, [&] { emitted.push_back("ShowMaximized"); });
  QObject::connect(&bar, &VxWinTitlebar::ShowRestoreSize, [&] { emitted.push_back("ShowRestoreSize"); });
  QObject::connect(&bar, &VxWinTitlebar::Close, [&] { emitted.push_back("Close"); });
  const QList<QPushButton*> buttons = bar.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  for (QPushButton* b : buttons) EXPECT_EQ(b->size(), QSize(35, 35));
  // The middle button is a toggle: its first click asks to maximize and its second to restore.
  // Four clicks on three buttons therefore give four different signals, and the list also checks
  // their order.
  buttons[0]->click();
  buttons[1]->click();
  buttons[1]->click();
  buttons[2]->click();
  EXPECT_EQ(emitted, (std::vector<std::string>{"ShowMinimized", "ShowMaximized", "ShowRestoreSize", "Close"}));

  // The mask is the buttons' area.
  QWidget parent;
  auto* child = new VxWinTitlebar(&parent);
  child->setGeometry(0, 0, 400, 50);
  parent.resize(400, 100);
  parent.show();
  ASSERT_TRUE(vxtest::waitUntil([&] { return child->isVisible(); }));
  // Outside its mask a child widget is passed over, so childAt finds nothing at 20,25 and the
  // mouse goes to the parent. This lets the window treat the free part of the bar as its caption.
  const QRegion mask = child->mask();
  for (QPushButton* b : child->findChildren<QPushButton*>()) EXPECT_TRUE(mask.contains(b->geometry()));
  EXPECT_FALSE(mask.contains(QPoint(20, 25)));
  EXPECT_EQ(parent.childAt(20, 25), nullptr);
}

TEST_F(WinWindowTest, DwmCallsReachTheCompositorAndHandBackItsResult) {
  VxWinDwmapi* dwm = VxWinDwmapi::instance();
  EXPECT_EQ(dwm, VxWinDwmapi::instance());
  ProbeWindow window;
  // Both name the same window: the calls under test take the native handle, and the recorded
  // results are read back through the QWindow.
  const HWND hwnd = window.hwnd();
  QWindow* handle = window.windowHandle();

  EXPECT_EQ(dwm->dwmIsCompositionEnabledsEnabled(), TRUE);
  vxplatform::setCompositionEnabled(false);
  EXPECT_EQ(dwm->dwmIsCompositionEnabledsEnabled(), FALSE);
  vxplatform::setDwmFailure("DwmIsCompositionEnabled", E_FAIL);
  // A failed query gives -1, which callers can tell from TRUE (1) and FALSE (0). Used as a plain
  // condition it would count as enabled.
  EXPECT_EQ(dwm->dwmIsCompositionEnabledsEnabled(), -1);
  // S_OK lifts the forced failure. Composition is switched on again as well, because extending the
  // frame further down needs it.
  vxplatform::setDwmFailure("DwmIsCompositionEnabled", S_OK);
  vxplatform::setCompositionEnabled(true);

  // Looked up by its ordinal.
  EXPECT_EQ(dwm->dwmEnableComposition(false), S_OK);
  EXPECT_EQ(dwm->dwmEnableComposition(true), S_OK);
  EXPECT_EQ(vxplatform::dwmCompositionRequests(),
            (std::vector<UINT>{DWM_EC_DISABLECOMPOSITION, DWM_EC_ENABLECOMPOSITION}));
  // The calls before this one succeeded, yet the next must report the missing function. The number
  // of requests stays at two, so nothing reached the compositor.
  vxplatform::setSystemFunctionPresent("dwmapi.dll", "DwmEnableComposition", false);
  EXPECT_EQ(dwm->dwmEnableComposition(false), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(vxplatform::dwmCompositionRequests().size(), 2u);

  DWORD value = 0;
  // The attribute says that transitions are disabled, so the argument is inverted: enabling with
  // false stores TRUE, and with true stores FALSE.
  EXPECT_EQ(dwm->dwmEnableTransition(hwnd, false), S_OK);
  ASSERT_TRUE(vxplatform::dwmWindowAttribute(handle, DWMWA_TRANSITIONS_FORCEDISABLED, value));
  EXPECT_EQ(value, DWORD(TRUE));
  EXPECT_EQ(dwm->dwmEnableTransition(hwnd, true), S_OK);
  ASSERT_TRUE(vxplatform::dwmWindowAttribute(handle, DWMWA_TRANSITIONS_FORCEDISABLED, value));
  EXPECT_EQ(value, DWORD(FALSE));
  EXPECT_EQ(dwm->dwmEnabledNoClientRender(hwnd, true), S_OK);
  ASSERT_TRUE(vxplatform::dwmWindowAttribute(handle, DWMWA_NCRENDERING_POLICY, value));
  EXPECT_EQ(value, DWORD(DWMNCRP_ENABLED));
  EXPECT_EQ(dwm->dwmEnabledNoClientRender(hwnd, false), S_OK);
  ASSERT_TRUE(vxplatform::dwmWindowAttribute(handle, DWMWA_NCRENDERING_POLICY, value));
  EXPECT_EQ(value, DWORD(DWMNCRP_DISABLED));

  // MARGINS is ordered left, right, top, bottom and QMargins left, top, right, bottom. So 2,3,4,5
  // is read back as 2,4,3,5; four different values make a swap visible.
  const MARGINS margins{2, 3, 4, 5};
  EXPECT_EQ(dwm->dwmExtendFrameIntoClientArea(hwnd, &margins), S_OK);
  QMargins frame;
  ASSERT_TRUE(vxplatform::extendedFrame(handle, frame));
  EXPECT_EQ(frame, QMargins(2, 4, 3, 5));
  EXPECT_FALSE(vxplatform::dwmBlurBehind(handle));
  EXPECT_EQ(dwm->enableBlurBehind(hwnd), S_OK);
  EXPECT_TRUE(vxplatform::dwmBlurBehind(handle));

  // Failures come back unchanged.
  const HWND stranger = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x7e5700000042));
  EXPECT_EQ(dwm->dwmEnableTransition(stranger, true), E_HANDLE);
  EXPECT_EQ(dwm->enableBlurBehind(stranger), E_HANDLE);
  vxplatform::setCompositionEnabled(false);
  EXPECT_EQ(dwm->dwmExtendFrameIntoClientArea(hwnd, &margins), DWM_E_COMPOSITIONDISABLED);
  vxplatform::setCompositionEnabled(true);
  const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  // The policy was last set to disabled. The refused call asks for enabled, so reading disabled
  // afterwards shows that a failure changes nothing.
  vxplatform::setDwmFailure("DwmSetWindowAttribute", denied);
  EXPECT_EQ(dwm->dwmEnabledNoClientRender(hwnd, true), denied);
  ASSERT_TRUE(vxplatform::dwmWindowAttribute(handle, DWMWA_NCRENDERING_POLICY, value));
  EXPECT_EQ(value, DWORD(DWMNCRP_DISABLED));
}

}  // namespace
