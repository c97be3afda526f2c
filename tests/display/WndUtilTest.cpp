#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include "framework/utils/WndUtil.h"
#include "support/LogCapture.h"
#include "vxplatform/testing/window.h"
#include "win/error.h"
#include "win/user.h"

namespace {

using vxplatform::WindowEndpoint;

class WndUtilTest : public vxtest::LoggedTest {
 protected:
  static constexpr const char* kSend = "WndUtil::SendMessageToWindow";
  static constexpr const char* kTop = "WndUtil::setTopMost";
};

TEST_F(WndUtilTest, CopyDataReachesTheWindowOfTheClass) {
  WindowEndpoint player(L"VxTestPlayerWnd", L"Player");
  ASSERT_TRUE(player.isOpen());
  const HWND wnd = FindWindowW(L"vxtestplayerwnd", nullptr);
  ASSERT_NE(wnd, nullptr);

  WndUtil::SendMessageToWindow(L"VxTestPlayerWnd", L"some other title", "abc");
  WndUtil::SendMessageToWindow(nullptr, L"PLAYER", std::string("ab\0cd", 5));
  ASSERT_TRUE(player.waitForMessages(2, 5000));
  const auto got = player.messages();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& m : got) {
    EXPECT_EQ(m.msg, static_cast<UINT>(WM_COPYDATA));
    EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(wnd));
    EXPECT_EQ(m.dwData, 0u);
  }
  EXPECT_EQ(got[0].data, std::string("abc\0", 4));
  EXPECT_EQ(got[1].data, std::string("ab\0", 3));
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WndUtilTest, NothingSentWithoutDataOrWindow) {
  WindowEndpoint player(L"VxTestPlayerWnd", L"Player");
  ASSERT_TRUE(player.isOpen());
  WndUtil::SendMessageToWindow(L"VxTestPlayerWnd", nullptr, std::string());
  EXPECT_EQ(countLines("info", kSend, "data Empty!"), 1);

  // A class names the window alone: a matching title does not help.
  WndUtil::SendMessageToWindow(L"NoSuchClass", L"Player", "abc");
  WndUtil::SendMessageToWindow(nullptr, L"No such title", "abc");
  WndUtil::SendMessageToWindow(nullptr, nullptr, "abc");
  EXPECT_EQ(countLines("info", kSend, "window Not FOUND!"), 3);
  EXPECT_EQ(logLines().size(), 4);
  EXPECT_TRUE(player.messages().empty());
}

TEST_F(WndUtilTest, HungWindowDoesNotHoldTheSender) {
  WindowEndpoint player(L"VxTestHungWnd", L"Hung");
  ASSERT_TRUE(player.isOpen());
  player.setHung(true);
  WndUtil::SendMessageToWindow(L"VxTestHungWnd", nullptr, "abc");
  EXPECT_EQ(player.messages().size(), 1u);
  EXPECT_EQ(countLines("info", kSend, "SendMessage Failed (1460)!"), 1);
}

TEST_F(WndUtilTest, TopMostKeepsPositionAndSize) {
  QWindow window;
  window.setTitle("Vx TopMost Test");
  window.setGeometry(100, 120, 300, 200);
  window.show();
  ASSERT_NE(window.handle(), nullptr);

  WndUtil::setTopMost(QString("vx topmost test"), true, QRect(0, 0, 1, 1));
  EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));
  WndUtil::setTopMost(reinterpret_cast<HWND>(window.winId()), false, QRect(5, 5, 50, 50));
  EXPECT_FALSE(window.flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));

  // Another program's window gets the call with the rectangle and SWP_NOMOVE | SWP_NOSIZE.
  WindowEndpoint other(L"VxTestOtherWnd", L"Other Program");
  ASSERT_TRUE(other.isOpen());
  WndUtil::setTopMost(QString("Other Program"), true, QRect(5, 6, 7, 8));
  ASSERT_EQ(other.messages().size(), 1u);
  const auto m = other.messages()[0];
  EXPECT_TRUE(m.isSetWindowPos);
  EXPECT_EQ(m.insertAfter, -1);
  EXPECT_EQ(m.flags, static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(QRect(m.x, m.y, m.cx, m.cy), QRect(5, 6, 7, 8));
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WndUtilTest, TopMostLogsMissingWindow) {
  WndUtil::setTopMost(QString(), true, QRect());
  EXPECT_EQ(countLines("error", kTop, "wndTitle isEmpty"), 1);
  WndUtil::setTopMost(QString("No such window"), true, QRect());
  WndUtil::setTopMost(HWND(nullptr), false, QRect());
  EXPECT_EQ(countLines("error", kTop, "WND not found"), 2);
  EXPECT_EQ(logLines().size(), 3);
}

TEST_F(WndUtilTest, WindowOfAnEndedProgramIsNotFound) {
  HWND gone = nullptr;
  {
    WindowEndpoint closing(L"VxTestClosingWnd", L"Closing");
    ASSERT_TRUE(closing.isOpen());
    gone = FindWindowW(L"VxTestClosingWnd", nullptr);
    ASSERT_NE(gone, nullptr);
  }
  EXPECT_EQ(FindWindowW(L"VxTestClosingWnd", nullptr), nullptr);
  COPYDATASTRUCT cds{0, 4, const_cast<char*>("abc")};
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(gone, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
