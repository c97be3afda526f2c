#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/vexo/VexoAppIniCfg.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/files.h"
#include "win/shell.h"

namespace vxtest {

namespace {
QTemporaryDir* g_processDir = nullptr;
}

void initProcessEnvironment() {
  g_processDir = new QTemporaryDir(QDir::tempPath() + "/vexo-test-XXXXXX");
  const QByteArray base = g_processDir->path().toUtf8();
  qputenv("VEXO_PLATFORM_ROOT", base + "/root");
  qputenv("HOME", base + "/home");
  qputenv("XDG_DATA_HOME", base + "/home/.local/share");
  qputenv("XDG_CONFIG_HOME", base + "/home/.config");
  qputenv("XDG_CACHE_HOME", base + "/home/.cache");
  QDir().mkpath(QString::fromUtf8(base + "/root"));
  QDir().mkpath(QString::fromUtf8(base + "/home"));
  // Removed at exit, after the objects made later (the task threads among them) are gone.
  std::atexit([] {
    delete g_processDir;
    g_processDir = nullptr;
  });
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void openSettingsOnProcessRoot() {
  wchar_t buf[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
  QDir().mkpath(QString::fromWCharArray(buf) + "/VEXO");
  VexoAppIniCfg::getInstance();
}

void runTogether(int threads, const std::function<void(int)>& body) {
  std::atomic<int> waiting{threads};
  std::vector<std::thread> started;
  for (int i = 0; i < threads; ++i) {
    started.emplace_back([&, i] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& t : started) t.join();
}

void PlatformRootTest::SetUp() {
  m_previousRoot = qgetenv("VEXO_PLATFORM_ROOT");
  m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vexo-root-XXXXXX");
  ASSERT_TRUE(m_dir->isValid());
  qputenv("VEXO_PLATFORM_ROOT", m_dir->path().toUtf8());
  vxplatform::clearSpecialFolders();
  vxplatform::clearDiskSpace();
  vxplatform::setAnsiCodePage(0);
}

void PlatformRootTest::TearDown() {
  vxplatform::clearSpecialFolders();
  vxplatform::clearDiskSpace();
  vxplatform::setAnsiCodePage(0);
  qputenv("VEXO_PLATFORM_ROOT", m_previousRoot);
  m_dir.reset();
}

QString PlatformRootTest::root() const { return m_dir->path(); }

QString PlatformRootTest::appDataFolder() const {
  wchar_t buf[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
  return QString::fromWCharArray(buf);
}

}  // namespace vxtest
