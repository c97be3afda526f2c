/*
 * Turns a test run's result into an exit code, prints failed checks again at the end of the run,
 * and finds a working way to start programs as another user. The listener gathers failures while
 * the tests run, so it has to be added before RUN_ALL_TESTS() to see them all.
 */
#include "support/Conditions.h"

#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <cstdio>
#include <string>
#include <vector>

namespace vxtest {

int testExitCode(int runResult) {
  if (runResult != 0) return runResult;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkippedExitCode : 0;
}

namespace {

class FailureRepeater : public ::testing::EmptyTestEventListener {
 public:
  // The test's name is kept here: the unit test's own accessors are locked while a result is reported.
  void OnTestStart(const ::testing::TestInfo& test) override {
    m_current = std::string(test.test_suite_name()) + "." + test.name();
  }
  // A failure reported between tests, as in a suite's set-up, is then not put down to the test
  // that ran last.
  void OnTestEnd(const ::testing::TestInfo&) override { m_current = "(outside a test)"; }

  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    // Skips and successes arrive here as well.
    if (!result.failed()) return;
    std::string line = m_current;
    line += " at ";
    line += result.file_name() ? result.file_name() : "?";
    line += ":" + std::to_string(result.line_number()) + ": ";
    std::string message = result.message();
    if (message.size() > kMaxMessage) message = message.substr(0, kMaxMessage) + " [...]";
    m_failures.push_back(line + message);
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (m_failures.empty()) return;
    std::fprintf(stderr, "\n[ FAILURES ] %zu failed check(s), again:\n", m_failures.size());
    for (size_t i = 0; i < m_failures.size() && i < kMaxRepeated; ++i)
      std::fprintf(stderr, "[ FAILURE  ] %s\n", m_failures[i].c_str());
    // With 23 failures, 20 are printed and this line tells of 3 more.
    if (m_failures.size() > kMaxRepeated)
      std::fprintf(stderr, "[ FAILURE  ] ... and %zu more\n", m_failures.size() - kMaxRepeated);
    std::fflush(stderr);
  }

 private:
  static constexpr size_t kMaxMessage = 1500;
  static constexpr size_t kMaxRepeated = 20;
  std::string m_current = "(outside a test)";
  std::vector<std::string> m_failures;
};

}  // namespace

// The listener list owns the appended object and deletes it.
void repeatFailuresAtEnd() { ::testing::UnitTest::GetInstance()->listeners().Append(new FailureRepeater); }

bool runningAsRoot() { return ::geteuid() == 0; }

QStringList userSwitch(const QString& user) {
  if (!runningAsRoot()) return {};
  const struct passwd* entry = ::getpwnam(user.toUtf8().constData());
  if (!entry) return {};
  const QList<QStringList> switches = {
      {"setpriv", "--reuid=" + user, "--regid=" + QString::number(entry->pw_gid), "--clear-groups"},
      {"runuser", "-u", user, "--"},
  };
  for (const QStringList& s : switches) {
    // A tool may be present and still not be allowed to switch, so each is tried with "id -un",
    // which must print the user's name. One that cannot start fails the wait, and the next is
    // tried.
    QProcess probe;
    probe.start(s.first(), s.mid(1) + QStringList{"id", "-un"});
    if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 &&
        probe.readAllStandardOutput().trimmed() == user.toUtf8())
      return s;
  }
  return {};
}

}  // namespace vxtest
