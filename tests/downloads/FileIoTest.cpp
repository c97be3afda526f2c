/*
 * Tests the Win32 file calls on real files below the test's root folder. The fixture's helpers
 * reduce opening, seeking, writing and measuring to one value each that a test can assert on. A
 * handle carries its own position, so a test moves it before it reads or writes. After a failure
 * GetLastError is read before any other file call, since a later one could replace the code.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "support/TestEnv.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/kernel.h"

namespace {

class FileIoTest : public vxtest::PlatformRootTest {
 protected:
  std::wstring path(const char* name) const { return (root() + "/" + name).toStdWString(); }

  HANDLE openShared(const std::wstring& p) const {
    // OPEN_ALWAYS creates the file or opens it without emptying it, and sharing both read and
    // write lets a second handle open the same file for writing.
    return CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  static bool seek(HANDLE h, long long pos) {
    LARGE_INTEGER li;
    li.QuadPart = pos;
    return SetFilePointerEx(h, li, nullptr, FILE_BEGIN) != FALSE;
  }

  static bool write(HANDLE h, const std::string& data) {
    DWORD n = 0;
    // A short write counts as a failure as well.
    return WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) && n == data.size();
  }

  static long long size(HANDLE h) {
    LARGE_INTEGER li;
    // -1 can never be a real size, so callers can tell a failed query from an empty file.
    li.QuadPart = -1;
    return GetFileSizeEx(h, &li) ? li.QuadPart : -1;
  }
};

}  // namespace

// Two handles on one file, each writing its own stretch, as the parts of a download do.
TEST_F(FileIoTest, HandlesWriteTheirOwnStretches) {
  const std::wstring p = path("shared.bin");
  HANDLE a = openShared(p);
  HANDLE b = openShared(p);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  // The second stretch is written first and leaves bytes 0 to 5 as a gap, which the six bytes of
  // "hello " then fill exactly.
  ASSERT_TRUE(seek(b, 6));
  ASSERT_TRUE(write(b, "world!"));
  ASSERT_TRUE(seek(a, 0));
  ASSERT_TRUE(write(a, "hello "));
  EXPECT_TRUE(FlushFileBuffers(a));
  // 6 + 6 = 12: the size read through one handle includes what the other wrote.
  EXPECT_EQ(size(a), 12);

  // Writing left this handle at 6, so it must go back to read from the start.
  ASSERT_TRUE(seek(a, 0));
  char buf[32] = {0};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(a, buf, sizeof(buf), &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "hello world!");
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
}

// Positions past 4 GiB keep their high half, and a position past the end grows the file
// only once written.
TEST_F(FileIoTest, PositionsBeyondFourGiB) {
  HANDLE h = openShared(path("big.bin"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 5368709127, which needs the high half: 1 there and 1073741831 in the low one.
  const long long far = (5LL << 30) + 7;
  LARGE_INTEGER to, now;
  to.QuadPart = far;
  ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, far);
  EXPECT_EQ(size(h), 0);
  ASSERT_TRUE(write(h, "x"));
  // One byte written at position far makes the file far + 1 bytes long.
  EXPECT_EQ(size(h), far + 1);

  // -1 as a 64-bit distance in two halves.
  LONG high = -1;
  // The position is far + 1 after the write, so one step back gives far. The call also stores the
  // new high half in high.
  DWORD low = SetFilePointer(h, -1, &high, FILE_CURRENT);
  EXPECT_EQ(((static_cast<long long>(high) << 32) | low), far);
  // The end as the base, then back to the start with a 32-bit distance.
  to.QuadPart = -2;
  ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_END));
  // The end is far + 1, and two bytes before it is far - 1.
  EXPECT_EQ(now.QuadPart, far - 1);
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);

  // The file is cut at the current position, which is 3.
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(size(h), 3);
  CloseHandle(h);
}

TEST_F(FileIoTest, Failures) {
  HANDLE h = openShared(path("f.bin"));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER to;
  to.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  to.QuadPart = 0;
  // 7 is none of the three move methods, FILE_BEGIN, FILE_CURRENT and FILE_END.
  EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(h);

  // A closed or foreign handle.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "a", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // n started at 99, so the zero shows that a failed write still resets the count.
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_FALSE(FlushFileBuffers(h));
  EXPECT_FALSE(GetFileSizeEx(h, &to));
  // INVALID_SET_FILE_POINTER can also be a valid low half, so only the last error confirms the
  // failure.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A device without room reports a full disk.
TEST_F(FileIoTest, FullDeviceIsDiskFull) {
  HANDLE h = CreateFileW(L"/dev/full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full";
  DWORD n = 99;
  // The device opens normally; it is the write that fails for lack of space.
  EXPECT_FALSE(WriteFile(h, "data", 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
}
