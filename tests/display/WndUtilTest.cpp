/*
 * Checks that WndUtil finds a window by class or title, hands it WM_COPYDATA and switches its
 * topmost state. A WindowEndpoint plays the receiving window and records what reaches it, so a
 * test calls WndUtil, then compares the recorded messages and the collected log lines. FindWindowW
 * supplies the handle to expect. The last test launches a separate sender program, because the
 * user a message comes from can only differ between processes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>

#include "framework/utils/WndUtil.h"
#include "support/Conditions.h"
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
  // The class is looked up in lower case although it was registered in mixed case, so the match
  // must ignore case.
  const HWND wnd = FindWindowW(L"vxtestplayerwnd", nullptr);
  ASSERT_NE(wnd, nullptr);

  // With a class given, the title that fits no window must not prevent the match.
  WndUtil::SendMessageToWindow(L"VxTestPlayerWnd", L"some other title", "abc");
  // Here the title alone selects the window, again in another case. The explicit length 5 keeps
  // the bytes after the embedded NUL in the string; built from the literal alone, it would end at
  // "ab".
  WndUtil::SendMessageToWindow(nullptr, L"PLAYER", std::string("ab\0cd", 5));
  ASSERT_TRUE(player.waitForMessages(2, 5000));
  const auto got = player.messages();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& m : got) {
    EXPECT_EQ(m.msg, static_cast<UINT>(WM_COPYDATA));
    // wParam holds the receiving window's own handle, not one that belongs to a sender.
    EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(wnd));
    EXPECT_EQ(m.dwData, 0u);
  }
  // The terminating NUL travels with the text, so three letters arrive as four bytes.
  EXPECT_EQ(got[0].data, std::string("abc\0", 4));
  // The text is sent only up to its first NUL: of the five bytes a, b, NUL, c, d, the window gets
  // a, b and a terminator, three bytes.
  EXPECT_EQ(got[1].data, std::string("ab\0", 3));
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WndUtilTest, NothingSentWithoutDataOrWindow) {
  WindowEndpoint player(L"VxTestPlayerWnd", L"Player");
  ASSERT_TRUE(player.isOpen());
  // The window does exist, so the log line can come only from the empty data.
  WndUtil::SendMessageToWindow(L"VxTestPlayerWnd", nullptr, std::string());
  EXPECT_EQ(countLines("info", kSend, "data Empty!"), 1);

  // A class names the window alone: a matching title does not help.
  WndUtil::SendMessageToWindow(L"NoSuchClass", L"Player", "abc");
  WndUtil::SendMessageToWindow(nullptr, L"No such title", "abc");
  WndUtil::SendMessageToWindow(nullptr, nullptr, "abc");
  EXPECT_EQ(countLines("info", kSend, "window Not FOUND!"), 3);
  // One line for the empty data plus three for the windows not found: no call logs twice.
  EXPECT_EQ(logLines().size(), 4);
  EXPECT_TRUE(player.messages().empty());
}

TEST_F(WndUtilTest, HungWindowDoesNotHoldTheSender) {
  WindowEndpoint player(L"VxTestHungWnd", L"Hung");
  ASSERT_TRUE(player.isOpen());
  player.setHung(true);
  WndUtil::SendMessageToWindow(L"VxTestHungWnd", nullptr, "abc");
  // The hung window still records the message; what it withholds is the answer.
  EXPECT_EQ(player.messages().size(), 1u);
  // 1460 is the Win32 code ERROR_TIMEOUT, so the sender gave up waiting instead of blocking on the
  // window.
  EXPECT_EQ(countLines("info", kSend, "SendMessage Failed (1460)!"), 1);
}

TEST_F(WndUtilTest, TopMostKeepsPositionAndSize) {
  QWindow window;
  window.setTitle("Vx TopMost Test");
  window.setGeometry(100, 120, 300, 200);
  window.show();
  // The platform window behind a QWindow exists only once it has been created, which show() does;
  // setTopMost needs it to find the window.
  ASSERT_NE(window.handle(), nullptr);

  // The rectangle differs from the real geometry on purpose: if it were applied, the geometry
  // check below would fail.
  WndUtil::setTopMost(QString("vx topmost test"), true, QRect(0, 0, 1, 1));
  EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));
  // The same rule through the overload that takes a handle, this time clearing the flag.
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
  // -1 is the value of HWND_TOPMOST.
  EXPECT_EQ(m.insertAfter, -1);
  EXPECT_EQ(m.flags, static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(QRect(m.x, m.y, m.cx, m.cy), QRect(5, 6, 7, 8));
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WndUtilTest, TopMostLogsMissingWindow) {
  WndUtil::setTopMost(QString(), true, QRect());
  EXPECT_EQ(countLines("error", kTop, "wndTitle isEmpty"), 1);
  WndUtil::setTopMost(QString("No such window"), true, QRect());
  // A null handle ends in the same log line as an unknown title, hence the count of two below.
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
  // The endpoint went out of scope at the brace above, which removes its window; the handle kept
  // in gone is now stale.
  EXPECT_EQ(FindWindowW(L"VxTestClosingWnd", nullptr), nullptr);
  COPYDATASTRUCT cds{0, 4, const_cast<char*>("abc")};
  DWORD_PTR result = 0;
  // A zero return means failure, and the last error then separates a window that is gone from one
  // that merely timed out.
  EXPECT_EQ(SendMessageTimeoutW(gone, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 1000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Runs the sender program (as another user when prefix says so); its exit code, -1 if it did not end.
int sendFromProcess(const QStringList& prefix, const QString& className, const QString& text) {
  QStringList command = prefix + QStringList{VX_COPYDATA_SENDER, className, text};
  QProcess sender;
  // start() takes the list by reference, so whichever argument is evaluated first, the program
  // name has left the list by the time the call runs.
  sender.start(command.takeFirst(), command);
  // A crash also yields -1, which keeps it apart from the sender's own exit codes.
  if (!sender.waitForFinished(30000) || sender.exitStatus() != QProcess::NormalExit) return -1;
  return sender.exitCode();
}

// A window's messages come only from its own user's processes and root's, whoever can reach its
// socket: a message from another user is refused and the refusal written to standard error.
TEST_F(WndUtilTest, CopyDataFromAnotherUserIsRefused) {
  const QStringList nobody = vxtest::userSwitch("nobody");
  VX_REQUIRE(!nobody.isEmpty(), true, "cannot run programs as nobody here (needs root and setpriv or runuser)");
  // nobody reads the window records of this root, as it could see another user's windows.
  ASSERT_TRUE(QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  WindowEndpoint player(L"VxTestGuardedWnd", L"Guarded");
  ASSERT_TRUE(player.isOpen());

  const QString errors = root() + "/stderr.txt";
  const int file = ::open(QFile::encodeName(errors).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // The endpoint lives in this process, so its refusal goes to this process's standard error.
  // Flushing first keeps earlier buffered text out of the file.
  std::fflush(stderr);
  const int savedError = ::dup(2);
  ::dup2(file, 2);
  ::close(file);
  // No ASSERT may stand between here and the restore of descriptor 2: an early return would leave
  // standard error pointing at the file for later tests.
  const int fromNobody = sendFromProcess(nobody, "VxTestGuardedWnd", "from nobody");
  const int fromRoot = sendFromProcess({}, "VxTestGuardedWnd", "from root");
  std::fflush(stderr);
  ::dup2(savedError, 2);
  ::close(savedError);

  // 2 and not 1: the other user's process could find the window but got no answer.
  EXPECT_EQ(fromNobody, 2);
  EXPECT_EQ(fromRoot, 0);
  ASSERT_TRUE(player.waitForMessages(1, 5000));
  const auto got = player.messages();
  // Only root's message is recorded; the refused one never reaches the list.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "from root");
  QFile log(errors);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("A window of class VxTestGuardedWnd refused a message from process ")) << text.constData();
  EXPECT_TRUE(text.contains(" of user 65534.")) << text.constData();
}

}  // namespace
