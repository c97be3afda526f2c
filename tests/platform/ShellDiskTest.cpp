/*
 * Checks disk space queries, opening folders through ShellExecuteW and message boxes, using
 * controls that stand in for real drives, launches and dialogs. A test sets a control, calls the
 * Windows function and compares its result with the last error, the output values or the recorded
 * call. The controls keep their settings outside the fixture, so the teardown resets them after
 * each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/TestEnv.h"
#include "vxplatform/testing/files.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/window.h"
#include "win/fileapi.h"
#include "win/process.h"
#include "win/shellapi.h"
#include "win/user.h"

namespace {

class ShellDiskTest : public vxtest::PlatformRootTest {
 protected:
  void TearDown() override {
    vxplatform::clearDiskSpace();
    vxplatform::stopRecordingLaunches();
    vxplatform::setMessageBoxHandler(nullptr);
    PlatformRootTest::TearDown();
  }
  // The outputs start at 7, so a result of 7 shows that a failed call left them untouched.
  static ULONGLONG freeOf(const wchar_t* directory, BOOL* ok = nullptr) {
    ULARGE_INTEGER available, total, free;
    available.QuadPart = total.QuadPart = free.QuadPart = 7;
    const BOOL result = GetDiskFreeSpaceExW(directory, &available, &total, &free);
    if (ok) *ok = result;
    return free.QuadPart;
  }
};

TEST_F(ShellDiskTest, DiskSpaceOfAFolderOrADrive) {
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExW(root().toStdWString().c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_LE(available.QuadPart, free.QuadPart);
  // Each output is optional, and the call succeeds even when none is wanted.
  EXPECT_TRUE(GetDiskFreeSpaceExW(root().toStdWString().c_str(), nullptr, nullptr, nullptr));

  BOOL ok = TRUE;
  freeOf((root() + "/missing").toStdWString().c_str(), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Every drive is the file system's root until it is given a folder; the rest of the path is taken below it.
  EXPECT_TRUE(GetDiskFreeSpaceExW(L"Q:\\", nullptr, nullptr, nullptr));
  ASSERT_TRUE(QDir().mkpath(root() + "/d/sub"));
  vxplatform::setDriveFolder(L'd', (root() + "/d").toStdString());
  vxplatform::setDiskSpace((root() + "/d/sub").toStdString(), 1, 300, 200);
  vxplatform::setDiskSpaceFails((root() + "/d").toStdString());
  const struct {
    const wchar_t* directory;
    BOOL ok;
    ULONGLONG free;
  } rows[] = {
      {L"D:\\sub", TRUE, 200}, {L"d:/sub/", TRUE, 200}, {L"D:\\sub\\\\", TRUE, 200},
      {L"D:\\", FALSE, 7},     {L"D:", FALSE, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QString::fromWCharArray(row.directory).toStdString());
    EXPECT_EQ(freeOf(row.directory, &ok), row.free);
    EXPECT_EQ(ok, row.ok);
  }
  // Cleared: D is the root again, which has no folder "sub".
  vxplatform::clearDiskSpace();
  freeOf(L"D:\\", &ok);
  EXPECT_TRUE(ok);
  freeOf(L"D:\\sub", &ok);
  EXPECT_FALSE(ok);
}

TEST_F(ShellDiskTest, ExploreTakesOnlyAnExistingFolder) {
  ASSERT_TRUE(QDir().mkpath(root() + "/folder"));
  QFile file(root() + "/file.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    QString target;
    bool ok;
    DWORD error;
  } rows[] = {
      {root() + "/folder", true, ERROR_SUCCESS},           {root() + "\\folder", true, ERROR_SUCCESS},
      {root() + "/file.txt", false, ERROR_NO_ASSOCIATION}, {"https://example.com", false, ERROR_NO_ASSOCIATION},
      {root() + "/missing", false, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target.toStdString());
    // Started anew for every row, so exactly one call is expected each time.
    vxplatform::recordLaunches(false);
    const std::wstring target = row.target.toStdWString();
    const auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"explore", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // The returned handle is really a number, and only values above 32 mean success.
    EXPECT_EQ(result > 32, row.ok) << result;
    EXPECT_EQ(GetLastError(), row.error);
    const auto calls = vxplatform::shellExecuteRecords();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, L"explore");
    // Refused targets are recorded too, and with the text as passed, so a backslash stays a
    // backslash.
    EXPECT_EQ(calls[0].file, target);
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
  }
}

TEST_F(ShellDiskTest, MessageBoxNeedsAWidgetApplicationOrAHandler) {
  // This program runs without widgets: no box can be shown.
  EXPECT_EQ(MessageBoxW(nullptr, L"text", L"", MB_ICONINFORMATION), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  std::vector<vxplatform::MessageBoxCall> calls;
  // The handler refers to a local vector, so it must not be called after this test. The teardown
  // removes it.
  vxplatform::setMessageBoxHandler([&calls](const vxplatform::MessageBoxCall& call) {
    calls.push_back(call);
    return IDOK;
  });
  EXPECT_EQ(MessageBoxW(nullptr, L"文字", nullptr, MB_OK | MB_ICONWARNING), IDOK);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, L"文字");
  EXPECT_EQ(calls[0].caption, L"");
  // MB_OK is 0, so only the icon flag is left in the type.
  EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_ICONWARNING));
}

}  // namespace
