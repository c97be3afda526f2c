#include <gtest/gtest.h>

#include <QWindow>
#include <memory>

#include "qtwinextras/qtwin.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/compositor.h"
#include "win/error.h"
#include "win/user.h"

namespace {

class WindowStyleTest : public vxtest::PlatformRootTest {
 protected:
  void TearDown() override {
    vxplatform::setCompositionEnabled(true);
    vxtest::PlatformRootTest::TearDown();
  }
  static HWND handleOf(QWindow& window) { return reinterpret_cast<HWND>(window.winId()); }
};

TEST_F(WindowStyleTest, StyleStartsFromTheFlagsAndKeepsWhatIsSet) {
  QWindow framed;
  QWindow frameless;
  frameless.setFlags(Qt::Window | Qt::FramelessWindowHint);
  const LONG framedStyle = GetWindowLongW(handleOf(framed), GWL_STYLE);
  EXPECT_EQ(framedStyle & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(framedStyle & WS_VISIBLE, 0);
  const HWND hwnd = handleOf(frameless);
  const LONG initial = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(initial & WS_POPUP);
  EXPECT_EQ(initial & WS_CAPTION, 0);

  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(initial | WS_CAPTION | WS_THICKFRAME)), initial);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  frameless.show();
  const LONG now = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_EQ(now, static_cast<LONG>(initial | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE));
  // The recorded style draws nothing: the window keeps its Qt flags.
  EXPECT_TRUE(frameless.flags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(WindowStyleTest, OtherHandlesAndIndexesFail) {
  QWindow window;
  struct Row {
    HWND handle;
    int index;
    DWORD error;
  };
  const Row rows[] = {{nullptr, GWL_STYLE, ERROR_INVALID_WINDOW_HANDLE},
                      {reinterpret_cast<HWND>(std::intptr_t(0x7fff1234)), GWL_STYLE, ERROR_INVALID_WINDOW_HANDLE},
                      {handleOf(window), -20, ERROR_INVALID_INDEX}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetWindowLongW(r.handle, r.index), 0);
    EXPECT_EQ(GetLastError(), r.error);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetWindowLongW(r.handle, r.index, WS_CAPTION), 0);
    EXPECT_EQ(GetLastError(), r.error);
  }
}

TEST_F(WindowStyleTest, CompositorRecordsExtendedFramesWhileOn) {
  EXPECT_TRUE(QtWin::isCompositionEnabled());
  QMargins margins;
  auto window = std::make_unique<QWindow>();
  window->create();
  EXPECT_FALSE(vxplatform::extendedFrame(window.get(), margins));
  QtWin::extendFrameIntoClientArea(window.get(), 1, 2, 3, 4);
  ASSERT_TRUE(vxplatform::extendedFrame(window.get(), margins));
  EXPECT_EQ(margins, QMargins(1, 2, 3, 4));
  QtWin::extendFrameIntoClientArea(nullptr, 1, 1, 1, 1);

  vxplatform::setCompositionEnabled(false);
  EXPECT_FALSE(QtWin::isCompositionEnabled());
  QWindow other;
  QtWin::extendFrameIntoClientArea(&other, 1, 1, 1, 1);
  EXPECT_FALSE(vxplatform::extendedFrame(&other, margins));

  // A window that is gone leaves no record for a later one at its address.
  const QWindow* address = window.get();
  window.reset();
  EXPECT_FALSE(vxplatform::extendedFrame(address, margins));
}

}  // namespace
