// Uses the XML store and the task threads, waits for its writes, leaves work queued and returns from main
// without releasing anything. Prints how many threads the process has besides the main thread (and the thread
// ThreadSanitizer's runtime starts with the first thread a program makes) at two points:
//   "after application: N"  once the application object is gone (before static destruction);
//   "at exit: N"            from the exit handler that runs last, after the framework's singletons.
// Modes (argument 1):
//   scope   the application object is a local of main, gone before main returns;
//   atexit  the application object is deleted by an exit handler that runs before the framework's singletons
//           are destroyed;
//   none    no application object at all.
// Argument 2 is the store's folder. Exit code 0 unless something failed on the way. After the application object
// is gone, a task is handed to the pool ("task after application: accepted" or "refused"); an object destroyed
// last at exit logs "logged from static destruction", which must not reach the log.
#include <dirent.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/storage/StorageBase.h"

namespace {

// Counted with the C library only: the exit handler that prints it runs after every other static object is gone.
int threadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

#if defined(__SANITIZE_THREAD__)
const int kRuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
const int kRuntimeThreads = 1;
#else
const int kRuntimeThreads = 0;
#endif
#else
const int kRuntimeThreads = 0;
#endif

void printThreads(const char* when) {
  std::printf("%s: %d\n", when, threadCount() - 1 - kRuntimeThreads);
  std::fflush(stdout);
}

class HelperStore : public StorageBase {
 public:
  explicit HelperStore(QString dir) : m_dir(std::move(dir)) { init(); }

 protected:
  QString getXmlStorageDir() override { return m_dir; }
  QString getXmlStorageFileName() override { return QStringLiteral("exit.dat"); }

 private:
  QString m_dir;
};

// Made before the framework's singletons, so destroyed after them.
struct LogsAtExit {
  ~LogsAtExit() { LOG_INFO("logged from static destruction"); }
};

// Lives until the process's end, like the framework's own stores.
HelperStore* g_store = nullptr;
QCoreApplication* g_app = nullptr;

bool fileHolds(const QString& path, const QByteArray& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Writes, waits until the file holds the last write, then leaves the pool busy: tasks that log (and write, while
// an application object exists), one that queues another, one that waits for the GUI thread. Without an
// application object the pool runs into static destruction, where only the framework's own objects are
// ordered for it (a save builds Qt objects of its own, made later and destroyed earlier).
int useStoreAndTasks(const QString& folder) {
  static HelperStore store(folder);
  g_store = &store;
  for (int i = 0; i < 20; ++i) store.setValue(QStringLiteral("key_%1").arg(i), QStringLiteral("value_%1").arg(i));
  if (!fileHolds(folder + "/exit.dat", "value_19")) return 5;

  MThreadManager* tasks = MThreadManager::getInstance();
  for (int i = 0; i < 40; ++i) {
    tasks->addBackgroundTask([i]() {
      LOG_INFO("late task %d", i);
      if (g_app || QCoreApplication::instance()) g_store->setValue("late_" + std::to_string(i), "x");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
  }
  tasks->addBackgroundTask([tasks]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tasks->addBackgroundTask([]() { LOG_INFO("queued from a task"); });
  });
  tasks->addBackgroundTask([tasks]() { tasks->addGuiTask([]() { LOG_INFO("gui task"); }, true); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const QString folder = QString::fromLocal8Bit(argv[2]);
  // Registered first, so it runs last.
  std::atexit([] { printThreads("at exit"); });
  static LogsAtExit logsAtExit;
  Log::getInstance().init("exit", L"logs/exit.log");
  LOG_INFO("start %s", mode.c_str());

  if (mode == "scope") {
    int code = 0;
    {
      QCoreApplication app(argc, argv);
      code = useStoreAndTasks(folder);
    }
    printThreads("after application");
    const bool accepted = MThreadManager::getInstance()->addBackgroundTask([]() { std::abort(); });
    std::printf("task after application: %s\n", accepted ? "accepted" : "refused");
    return code;
  }
  if (mode == "atexit") {
    g_app = new QCoreApplication(argc, argv);
    const int code = useStoreAndTasks(folder);
    // Registered after the framework's singletons were made, so it runs before they are destroyed.
    std::atexit([] {
      delete g_app;
      g_app = nullptr;
      printThreads("after application");
    });
    return code;
  }
  if (mode == "none") return useStoreAndTasks(folder);
  return 2;
}
