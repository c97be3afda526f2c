#include "support/SmallDisk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <cstring>

namespace vxtest {
namespace {

const char kInNamespace[] = "VX_SMALL_DISK_NAMESPACE";
const char kFiller[] = "/.filler";

// Runs the current test alone in a private user and mount namespace; false when that cannot be done.
bool runInNamespace(QString& reason) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess probe;
  probe.start("unshare", {"-rm", "true"});
  if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    reason = "not root, and no private user and mount namespace (unshare -rm) can be made: no small disk";
    return false;
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kInNamespace, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start("unshare", {"-rm", "--", QFile::symLinkTarget("/proc/self/exe"),
                          QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  EXPECT_TRUE(child.waitForFinished(300000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << "the test in its own namespace failed (its output is above)";
  return true;
}

}  // namespace

SmallDisk::SmallDisk(qint64 bytes) {
  if (::geteuid() != 0) {
    if (qEnvironmentVariableIsSet(kInNamespace)) {
      m_reason = "no root in the private namespace";
      return;
    }
    m_ranElsewhere = runInNamespace(m_reason);
    return;
  }
  m_dir.reset(new QTemporaryDir);
  const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
  if (!m_dir->isValid() ||
      ::mount("tmpfs", QFile::encodeName(m_dir->path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
    m_reason = QString("tmpfs could not be mounted: %1").arg(std::strerror(errno));
    return;
  }
  m_mounted = true;
}

SmallDisk::~SmallDisk() {
  if (!m_mounted) return;
  // Detached: a file a test left open does not keep the mount.
  ::umount2(QFile::encodeName(m_dir->path()).constData(), MNT_DETACH);
}

QString SmallDisk::path() const { return m_dir ? m_dir->path() : QString(); }

bool SmallDisk::fill() {
  const QByteArray name = QFile::encodeName(path() + kFiller);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char block[4096] = {};
  bool full = false;
  for (;;) {
    const ssize_t n = ::write(fd, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      full = errno == ENOSPC;
      break;
    }
    // A short write took the last bytes; the next one fails.
  }
  // Not one more byte: a page is the smallest unit the file system gives out.
  if (full) full = ::write(fd, block, 1) < 0 && errno == ENOSPC;
  ::close(fd);
  return full;
}

void SmallDisk::release() { QFile::remove(path() + kFiller); }

}  // namespace vxtest
