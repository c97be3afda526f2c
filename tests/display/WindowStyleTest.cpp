/*
 * Checks Win32 window, frame and module calls together with the QtWin compositor helpers, using
 * real QWindow objects. A window's winId() serves as its HWND, so a style written through the
 * handle can be compared with the Qt window behind it. Many of these calls report failure as 0 or
 * null, so the tests set the last error beforehand and read it right after. The composition switch
 * is shared by all tests and is turned on again after each one.
 */
#include <gtest/gtest.h>

#include <QWindow>
#include <memory>

#include "qtwinextras/qtwin.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/compositor.h"
#include "win/dwmapi.h"
#include "win/error.h"
#include "win/libloader.h"
#include "win/user.h"

namespace {

class WindowStyleTest : public vxtest::PlatformRootTest {
 protected:
  void TearDown() override {
    vxplatform::setCompositionEnabled(true);
    vxtest::PlatformRootTest::TearDown();
  }
  // winId() creates the native window if there is none yet, so a handle is available before the
  // window is shown.
  static HWND handleOf(QWindow& window) { return reinterpret_cast<HWND>(window.winId()); }
};

TEST_F(WindowStyleTest, StyleStartsFromTheFlagsAndKeepsWhatIsSet) {
  QWindow framed;
  QWindow frameless;
  frameless.setFlags(Qt::Window | Qt::FramelessWindowHint);
  const LONG framedStyle = GetWindowLongW(handleOf(framed), GWL_STYLE);
  EXPECT_EQ(framedStyle & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
  // The window exists but has not been shown.
  EXPECT_EQ(framedStyle & WS_VISIBLE, 0);
  const HWND hwnd = handleOf(frameless);
  const LONG initial = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(initial & WS_POPUP);
  EXPECT_EQ(initial & WS_CAPTION, 0);

  // A non-zero error is planted so that the check after the call proves that success clears it.
  // The call itself returns the style from before the change.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(initial | WS_CAPTION | WS_THICKFRAME)), initial);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  frameless.show();
  const LONG now = GetWindowLongW(hwnd, GWL_STYLE);
  // show() adds only WS_VISIBLE; the caption and thick frame set by hand survive it.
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
  // The rows are a null handle, a number that belongs to no window, and a real window with an
  // unsupported index.
  const Row rows[] = {{nullptr, GWL_STYLE, ERROR_INVALID_WINDOW_HANDLE},
                      {reinterpret_cast<HWND>(std::intptr_t(0x7fff1234)), GWL_STYLE, ERROR_INVALID_WINDOW_HANDLE},
                      {handleOf(window), -20, ERROR_INVALID_INDEX}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    // A style of 0 could be a valid answer, so the error code has to tell failure apart. It is
    // cleared before each call so that an older error cannot pass the check.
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
  // Creating a window records no frame; only the call below does.
  EXPECT_FALSE(vxplatform::extendedFrame(window.get(), margins));
  QtWin::extendFrameIntoClientArea(window.get(), 1, 2, 3, 4);
  ASSERT_TRUE(vxplatform::extendedFrame(window.get(), margins));
  EXPECT_EQ(margins, QMargins(1, 2, 3, 4));
  // A null window has to be accepted without a crash.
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

namespace {

TEST_F(WindowStyleTest, FrameOfAStyleAndStateOfAWindow) {
  const struct {
    DWORD style;
    BOOL menu;
    // The frame is 8 wide with a sizing border and 3 with a caption alone. A caption adds 23 at
    // the top (8 + 23 = 31, 3 + 23 = 26) and a menu another 20 (31 + 20 = 51). Left and top are
    // negative because the frame grows outwards.
    RECT want;  // around an empty rectangle at the origin
  } rows[] = {
      {WS_OVERLAPPEDWINDOW, FALSE, {-8, -31, 8, 8}},
      {WS_OVERLAPPEDWINDOW, TRUE, {-8, -51, 8, 8}},
      {WS_CAPTION, FALSE, {-3, -26, 3, 3}},
      {WS_POPUP | WS_THICKFRAME, FALSE, {-8, -8, 8, 8}},
      {WS_POPUP, FALSE, {0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.style);
    RECT rect{0, 0, 0, 0};
    ASSERT_TRUE(AdjustWindowRectEx(&rect, r.style, r.menu, 0));
    EXPECT_EQ(rect.left, r.want.left);
    EXPECT_EQ(rect.top, r.want.top);
    EXPECT_EQ(rect.right, r.want.right);
    EXPECT_EQ(rect.bottom, r.want.bottom);
  }
  // A null rectangle is refused instead of written to.
  EXPECT_FALSE(AdjustWindowRectEx(nullptr, WS_POPUP, FALSE, 0));

  QWindow window;
  window.resize(300, 200);
  EXPECT_FALSE(IsZoomed(handleOf(window)));
  window.showMaximized();
  EXPECT_TRUE(IsZoomed(handleOf(window)));
  // An unknown handle counts as not maximised.
  EXPECT_FALSE(IsZoomed(reinterpret_cast<HWND>(std::intptr_t(0x7fff1234))));
  EXPECT_EQ(DefWindowProcW(handleOf(window), WM_NCHITTEST, 0, 0), HTCLIENT);
  EXPECT_EQ(DefWindowProcW(handleOf(window), WM_GETMINMAXINFO, 0, 0), 0);
}

TEST_F(WindowStyleTest, OrdinalsAreKnownForTheStandInModulesOnly) {
  HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
  ASSERT_NE(dwmapi, nullptr);
  // Ordinal 102 and the exported name lead to the same function.
  EXPECT_EQ(GetProcAddress(dwmapi, MAKEINTRESOURCEA(102)), reinterpret_cast<FARPROC>(&DwmEnableComposition));
  EXPECT_EQ(GetProcAddress(dwmapi, "DwmEnableComposition"), reinterpret_cast<FARPROC>(&DwmEnableComposition));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetProcAddress(dwmapi, MAKEINTRESOURCEA(103)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(dwmapi, MAKEINTRESOURCEA(0)), nullptr);
  // The program's own module does not answer to ordinals, not even to one that "dwmapi.dll" knows.
  EXPECT_EQ(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(102)), nullptr);
  // This balances LoadLibraryW(). Handles from GetModuleHandleA() hold no reference and need no
  // release.
  EXPECT_TRUE(FreeLibrary(dwmapi));
}

}  // namespace
