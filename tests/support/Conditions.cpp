#include "support/Conditions.h"

#include <pwd.h>
#include <unistd.h>

#include <QProcess>

namespace vxtest {

int testExitCode(int runResult) {
  if (runResult != 0) return runResult;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkippedExitCode : 0;
}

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
    QProcess probe;
    probe.start(s.first(), s.mid(1) + QStringList{"id", "-un"});
    if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 &&
        probe.readAllStandardOutput().trimmed() == user.toUtf8())
      return s;
  }
  return {};
}

}  // namespace vxtest
