#include "support/CallerRead.h"

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

#include "support/TestEnv.h"

namespace vxtest {

namespace {
// The pipes among a process's descriptors: descriptor -> "pipe:[inode]".
QMap<QString, QString> pipesOf(const QString& pid) {
  QMap<QString, QString> pipes;
  const QString fds = "/proc/" + pid + "/fd/";
  for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    // symLinkTarget() makes "pipe:[n]" a path of the current folder: the link itself is wanted.
    char link[256];
    const ssize_t n = ::readlink(QFile::encodeName(fds + fd).constData(), link, sizeof(link) - 1);
    if (n > 0 && QByteArray(link, static_cast<int>(n)).startsWith("pipe:"))
      pipes.insert(fd, QString::fromLatin1(link, static_cast<int>(n)));
  }
  return pipes;
}
}  // namespace

CallerRead readStarterOutput(const QString& script, const QStringList& args, const std::function<qint64()>& childPid,
                             const std::function<void(qint64)>& endChild, const QProcessEnvironment& environment,
                             int waitMs) {
  CallerRead read;
  // Pipes this process holds before the caller starts (some given by whoever runs the tests) may reach every
  // process it starts: they are not the caller's.
  const QList<QString> given = pipesOf("self").values();
  QProcess shell;
  shell.setProcessEnvironment(environment);
  shell.start("bash", QStringList{"-c", script} + args);
  // A held stream keeps bash until the child ends, well past this wait.
  read.ended = shell.waitForFinished(waitMs);
  waitUntil([&] { return (read.child = childPid()) > 0; }, 30000);
  if (read.child > 0) {
    const QString fds = QString("/proc/%1/fd/").arg(read.child);
    for (const char* fd : {"0", "1", "2"}) read.streams << QFile::symLinkTarget(fds + fd);
    const QMap<QString, QString> pipes = pipesOf(QString::number(read.child));
    for (auto it = pipes.begin(); it != pipes.end(); ++it) {
      if (!given.contains(it.value())) read.pipes << it.key() + ": " + it.value();
    }
    if (endChild) {
      endChild(read.child);
    } else {
      ::kill(static_cast<pid_t>(read.child), SIGKILL);
    }
  }
  if (!read.ended) shell.kill();
  shell.waitForFinished(5000);
  if (read.ended && shell.exitStatus() == QProcess::NormalExit) read.exitCode = shell.exitCode();
  read.out = shell.readAllStandardOutput();
  return read;
}

::testing::AssertionResult childHoldsNoneOfTheCallersStreams(const CallerRead& read) {
  if (read.child <= 0) return ::testing::AssertionFailure() << "no child was found";
  if (!read.ended) return ::testing::AssertionFailure() << "the caller still waited for the starter's output";
  if (!read.pipes.isEmpty())
    return ::testing::AssertionFailure() << "the child holds pipes: " << read.pipes.join(", ").toStdString();
  return ::testing::AssertionSuccess();
}

qint64 pidInFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

}  // namespace vxtest
