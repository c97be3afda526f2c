#include "support/TestEnv.h"
#include "support/WaitAlive.h"

#include <dirent.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framework/base/MThreadManager.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/files.h"
#include "win/shell.h"

namespace vxtest {

namespace {
QTemporaryDir* g_processDir = nullptr;

// Roots of tests that have not reached their TearDown, with the process that made each: a death test's child
// process runs the test's SetUp, makes a root of its own and ends inside the test. Never destroyed, so that
// the exit handler can still read it.
struct OpenRoots {
  std::mutex mutex;
  std::map<QString, qint64> roots;
};
OpenRoots& openRoots() {
  static OpenRoots* const roots = new OpenRoots;
  return *roots;
}

// Removes the roots this process made and left (a fork of it leaves its parent's roots alone).
void removeLeftRoots() {
  OpenRoots& open = openRoots();
  std::lock_guard<std::mutex> lock(open.mutex);
  for (auto it = open.roots.begin(); it != open.roots.end(); ++it) {
    if (it->second == QCoreApplication::applicationPid()) QDir(it->first).removeRecursively();
  }
  open.roots.clear();
}

// The task pool's threads, as the kernel numbers them.
std::set<long>& taskThreads() {
  static std::set<long> threads;
  return threads;
}

std::set<long> threadsOfThisProcess() {
  std::set<long> ids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ids.insert(std::atol(entry->d_name));
    }
    ::closedir(dir);
  }
  return ids;
}
}  // namespace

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
    removeLeftRoots();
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

::testing::AssertionResult waitWhileAlive(QObject* object, const std::function<bool()>& pred, int timeoutMs) {
  if (!object) return ::testing::AssertionFailure() << "no object to wait on";
  const QPointer<QObject> alive(object);
  const QByteArray what = object->metaObject()->className();
  const bool met = waitUntil([&] { return !alive || pred(); }, timeoutMs);
  if (!alive) return ::testing::AssertionFailure() << "the " << what.constData() << " was deleted during the wait";
  if (!met) return ::testing::AssertionFailure() << "not so within " << timeoutMs << " ms";
  return ::testing::AssertionSuccess();
}

void startTaskThreads() {
  // A sanitizer's runtime may start a thread of its own with the first thread the process makes: not in the count.
  std::thread([] {}).join();
  const std::set<long> before = threadsOfThisProcess();
  MThreadManager::getInstance();
  for (const long id : threadsOfThisProcess()) {
    if (!before.count(id)) taskThreads().insert(id);
  }
}

int taskThreadCount() { return static_cast<int>(taskThreads().size()); }

bool drainTaskThreads(int timeoutMs) {
  // The pool starts its tasks in queue order and runs one per thread: once one barrier task holds each
  // of its threads, every task queued before them has ended.
  const std::set<long>& pool = taskThreads();
  if (pool.empty()) {
    ADD_FAILURE() << "the task threads were not counted: the test main calls startTaskThreads()";
    return false;
  }
  struct Barrier {
    std::mutex mutex;
    std::condition_variable cv;
    std::set<long> held;  // the threads a barrier task holds
    bool released = false;
  };
  auto barrier = std::make_shared<Barrier>();
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const bool queued = MThreadManager::getInstance()->addBackgroundTask([barrier]() {
      std::unique_lock<std::mutex> lock(barrier->mutex);
      barrier->held.insert(static_cast<long>(::gettid()));
      barrier->cv.notify_all();
      barrier->cv.wait(lock, [&] { return barrier->released; });
    });
    if (!queued) return true;  // the task threads have stopped
  }
  // The event loop runs meanwhile: a task may be waiting for the GUI thread.
  const bool drained = waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(barrier->mutex);
        return barrier->held.size() == pool.size();
      },
      timeoutMs);
  std::lock_guard<std::mutex> lock(barrier->mutex);
  barrier->released = true;
  barrier->cv.notify_all();
  if (drained && barrier->held != pool) {
    ADD_FAILURE() << "a task ran on a thread that startTaskThreads() did not count";
    return false;
  }
  return drained;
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
  {
    OpenRoots& open = openRoots();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.roots[m_dir->path()] = QCoreApplication::applicationPid();
  }
  qputenv("VEXO_PLATFORM_ROOT", m_dir->path().toUtf8());
  vxplatform::clearSpecialFolders();
  vxplatform::clearDiskSpace();
  vxplatform::setAnsiCodePage(0);
}

void PlatformRootTest::TearDown() {
  // A save still queued for a store in this root would write into it while it is removed.
  EXPECT_TRUE(drainTaskThreads()) << "background tasks still running at the end of the test";
  vxplatform::clearSpecialFolders();
  vxplatform::clearDiskSpace();
  vxplatform::setAnsiCodePage(0);
  qputenv("VEXO_PLATFORM_ROOT", m_previousRoot);
  if (m_dir) {
    OpenRoots& open = openRoots();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.roots.erase(m_dir->path());
  }
  m_dir.reset();
}

QString PlatformRootTest::root() const { return m_dir->path(); }

QString PlatformRootTest::appDataFolder() const {
  wchar_t buf[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
  return QString::fromWCharArray(buf);
}

}  // namespace vxtest
