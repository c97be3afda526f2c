#pragma once
// What a test needs of the machine: root, another user. A test that cannot have what it needs is skipped, and ctest
// reports it as skipped (the test mains end with kSkippedExitCode); where root can always make the condition and the
// tests run as root, as in CI, its absence is a failure instead.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace vxtest {

// The exit code of a test program whose tests passed but for some that were skipped (ctest's SKIP_RETURN_CODE).
constexpr int kSkippedExitCode = VX_SKIPPED_EXIT_CODE;

// The exit code of a test program from RUN_ALL_TESTS()'s result: a failure wins over a skip.
int testExitCode(int runResult);

bool runningAsRoot();

// Adds a listener that prints every failed check again once all tests have run, below the summary: a long test log
// is often shown cut in the middle, and the failures are then still in its last lines.
void repeatFailuresAtEnd();

// The arguments that run a program as user, with the user's own group and no other (setpriv, else runuser); none
// when this process is not root or neither switch works here.
QStringList userSwitch(const QString& user);

}  // namespace vxtest

// Skips the test unless made holds; as root, when root can always make it, fails instead.
#define VX_REQUIRE(made, rootCanMake, why)                                            \
  do {                                                                                \
    if (!(made)) {                                                                    \
      if ((rootCanMake) && ::vxtest::runningAsRoot()) FAIL() << "as root: " << (why); \
      GTEST_SKIP() << (why);                                                          \
    }                                                                                 \
  } while (0)
