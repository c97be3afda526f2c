/*
 * Compares the Windows-style process and thread ids with those of the Linux kernel, in the first
 * thread, a second one and a forked child.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "win/kernel.h"

// The ids are kept once read: each thread keeps its own, and a forked child reads its own.
TEST(ProcessAndThreadIds, StayRightInThreadsAndForkedChildren) {
  const DWORD self = GetCurrentThreadId();
  EXPECT_EQ(self, static_cast<DWORD>(syscall(SYS_gettid)));
  EXPECT_EQ(self, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, self);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The parent read its ids before the fork, so values kept from then would be wrong here.
    const bool right = GetCurrentProcessId() == static_cast<DWORD>(getpid()) &&
                       GetCurrentThreadId() == static_cast<DWORD>(syscall(SYS_gettid));
    // _exit leaves without running the test program's exit handlers a second time.
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
