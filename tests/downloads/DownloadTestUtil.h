#pragma once

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <csignal>

#include "network/NetworkTestUtil.h"

namespace vxtest {

// A download folder per test and the helpers to read what landed in it.
class DownloadTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    folder = root() + "/downloads";
  }

  // Deterministic bytes that differ at every position that matters for ranges.
  static QByteArray content(qint64 size, quint32 seed = 7) {
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < data.size(); ++i) data[i] = char(gen.generate() & 0xff);
    return data;
  }

  // Every entry of the download folder, hidden ones included.
  QStringList entries() const {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
  }

  QByteArray fileContent(const QString& name) const {
    QFile f(folder + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  void writeFile(const QString& name, const QByteArray& data) const {
    QDir().mkpath(folder);
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }

  RequestTask downloadTask(int type, const QString& path, const QString& fileName = QString()) const {
    RequestTask t = makeTask(type, server.url(path), 10);
    t.strRequestArg = folder;
    t.strFileName = fileName;
    t.bUseBackupHosts = false;
    return t;
  }

  QString folder;
};

// Files of this process cannot grow past `bytes` while it lives, as on a disk that has run full.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit lim = m_old;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

}  // namespace vxtest
