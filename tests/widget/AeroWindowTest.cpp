/*
 * Checks a frameless top-level window with desktop composition on and off: its style bits, the
 * frame extended into it, its answers to native messages, and its title bar and client area. Style
 * and message checks work on windows that are never shown; only the last test shows one and drags
 * it with the mouse. Composition is a platform-wide switch, so it is set before the window under
 * test is built.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QWindow>

#include "WidgetTest.h"
#include "framework/widget/QyWinAeroShadowWindow.h"
#include "framework/widget/VxTitleBar.h"
#include "vxplatform/testing/compositor.h"
#include "win/user.h"

namespace {

using namespace widgettest;

// Makes nativeEvent, protected in QWidget, callable, so that a test can hand in messages directly
// and see both the return value and the result.
class AeroWindow : public QyWinAeroShadowWindow {
 public:
  using QyWinAeroShadowWindow::nativeEvent;
};

class AeroWindowTest : public WidgetTest {
 protected:
  // winId() creates the native window if there is none yet, so the style can be read without
  // showing the widget.
  static LONG styleOf(QWidget* window) { return GetWindowLongW(reinterpret_cast<HWND>(window->winId()), GWL_STYLE); }
};

TEST_F(AeroWindowTest, WithCompositionTakesCaptionFrameAndExtendsTheFrame) {
  AeroWindow window;
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window.size(), QSize(800, 600));
  EXPECT_FALSE(window.windowIcon().isNull());  // the host's ":/images/logo.jpg"
  EXPECT_EQ(window.titleBar()->height(), 30);
  const LONG style = styleOf(&window);
  // WS_CAPTION is itself made of two bits, so the masked value is compared with the whole mask; a
  // mere non-zero check would pass with one of them.
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), static_cast<LONG>(WS_CAPTION | WS_THICKFRAME));
  EXPECT_TRUE(style & WS_POPUP);
  QMargins frame;
  ASSERT_TRUE(vxplatform::extendedFrame(window.windowHandle(), frame));
  EXPECT_EQ(frame, QMargins(1, 1, 1, 1));
}

TEST_F(AeroWindowTest, WithoutCompositionStaysAPlainFramelessWindow) {
  vxplatform::setCompositionEnabled(false);
  AeroWindow window;
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  // Zero means that not a single caption or frame bit is set.
  EXPECT_EQ(styleOf(&window) & (WS_CAPTION | WS_THICKFRAME), 0);
  QMargins frame;
  EXPECT_FALSE(vxplatform::extendedFrame(window.windowHandle(), frame));
}

// For WM_NCCALCSIZE, wParam tells which structure lParam points to. Here lParam is null or 0x1234,
// neither a usable pointer, so the answer must come without reading through it.
TEST_F(AeroWindowTest, AnswersNonClientSizeWithZero) {
  AeroWindow window;
  for (WPARAM wParam : {WPARAM(0), WPARAM(1)}) {
    for (LPARAM lParam : {LPARAM(0), LPARAM(0x1234)}) {
      SCOPED_TRACE(testing::Message() << wParam << "/" << lParam);
      MSG msg{};
      msg.message = WM_NCCALCSIZE;
      msg.wParam = wParam;
      msg.lParam = lParam;
      // Starts at 99 so that a written 0 can be told from a result left untouched.
      long result = 99;
      EXPECT_TRUE(window.nativeEvent("windows_generic_MSG", &msg, &result));
      EXPECT_EQ(result, 0);
    }
  }
  MSG other{};
  other.message = WM_COPYDATA;
  long result = 99;
  EXPECT_FALSE(window.nativeEvent("windows_generic_MSG", &other, &result));
  EXPECT_EQ(result, 99);

  // This window system's own events are not Windows messages, whatever their bytes say.
  MSG lookalike{};
  lookalike.message = WM_NCCALCSIZE;
  EXPECT_FALSE(window.nativeEvent("xcb_generic_event_t", &lookalike, &result));
  EXPECT_EQ(result, 99);
}

TEST_F(AeroWindowTest, ClientAreaBelowTheTitleBar) {
  AeroWindow window;
  EXPECT_NE(window.clientLayout(), nullptr);
  auto* label = new QLabel(QStringLiteral("内容"));
  window.setClientWidget(label);
  EXPECT_EQ(window.clientWidget(), label);
  // Setting a client widget takes the place of the client layout: from then on the layout getter
  // returns null.
  EXPECT_EQ(window.clientLayout(), nullptr);
  // A negative height is ignored and the 30 stays.
  window.setTitleBarHeight(-3);
  EXPECT_EQ(window.titleBar()->height(), 30);
  window.setTitleBarHeight(36);
  EXPECT_EQ(window.titleBar()->height(), 36);
  // The helper's static title height follows the window's, so it is a value shared beyond this one
  // window.
  EXPECT_EQ(VxFramelessHelper::titleHeight(), 36u);

  ASSERT_TRUE(showAt(&window, {0, 0}));
  EXPECT_EQ(label->mapTo(&window, QPoint()).y(), 36);
  // Moved by its title; resized by its own edges (no shadow band).
  drag(&window, {400, 20}, {430, 50});
  EXPECT_TRUE(waitForGeometry(&window, QRect(30, 30, 800, 600)));
  // After the move the window covers x from 30 to 829, so 829 is its last pixel column. Dragging
  // that by 20 puts the right edge at 849; QRect counts both corner points, which makes the width
  // 849 - 30 + 1 = 820 and leaves the height at 600.
  drag(&window, {829, 300}, {849, 300});
  EXPECT_TRUE(waitForGeometry(&window, QRect(QPoint(30, 30), QPoint(849, 629))));
}

}  // namespace
