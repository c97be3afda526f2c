#include "framework/base/MThreadManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <exception>

#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"

namespace {

// Threads of the task pool.
constexpr int kTaskThreadCount = 10;
// Hint for the type of the events that carry GUI tasks: above the user range, so Qt picks a free number.
constexpr int kTaskEventTypeHint = 100999;

const int g_taskEventType = QEvent::registerEventType(kTaskEventTypeHint);

// Set once the manager's pool has begun to stop. Trivially destructible, so that a task handed to the
// manager after its destruction at exit is still turned away.
std::atomic<bool> g_tasksStopped{false};

// A trace for Qt's debug output, which is not used once static destruction has begun.
void trace(const char* text) {
  if (vxprocess::inStaticTeardown()) return;
  qDebug() << text;
}

// Builds the state behind Qt's debug output (category, message pattern, text stream, locale and local
// encoding) now, so that it is destroyed after a singleton made later: a program without an application
// object stops the pool only when that singleton is destroyed, and the workers trace up to then.
void primeDebugOutput() {
  QString text;
  QDebug(&text) << "";
  QLoggingCategory::defaultCategory();
  qFormatLogMessage(QtDebugMsg, QMessageLogContext(), text).toLocal8Bit();
}

class MTaskEvent : public QEvent {
 public:
  explicit MTaskEvent(MTaskClosureInterface* closure)
      : QEvent(static_cast<QEvent::Type>(g_taskEventType)), m_closure(closure) {
    trace("MTaskEvent new");
  }
  ~MTaskEvent() override {
    trace("MTaskEvent delete");
    m_semaphore.reset();
  }

  MTaskClosureInterface* m_closure;
  std::shared_ptr<MTaskWait> m_semaphore;
};

}  // namespace

// What a waiting poster shares with its event.
struct MTaskWait {
  QSemaphore semaphore;
  std::atomic<bool> failed{false};
};

// ---------------------------------------------------------------------------------------------
// MThreadPool

MThreadPool::MThreadPool(size_t threads) {
  // A thread that cannot be had (a limit on processes, threads or memory) leaves the pool with those
  // it has; with none, tasks run on the thread that queues them.
  try {
    m_workers.reserve(threads);
    for (size_t i = 0; i < threads; ++i) m_workers.emplace_back([this]() { workerLoop(); });
  } catch (const std::exception& e) {
    if (!vxprocess::inStaticTeardown())
      LOG_ERROR("task threads: %d of %d started (%s), tasks %s", static_cast<int>(m_workers.size()),
                static_cast<int>(threads), e.what(),
                m_workers.empty() ? "run on the thread that queues them" : "share the threads started");
  }
}

MThreadPool::~MThreadPool() { shutdown(); }

void MThreadPool::shutdown() {
  {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_stop = true;
  }
  trace("notify");
  m_condition.notify_all();
  for (std::thread& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
  // Tasks that never ran go now, on this thread, outside the lock (a task's end may queue another, which is
  // refused).
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    dropped.swap(m_tasks);
  }
}

void MThreadPool::workerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      trace("start wait");
      m_condition.wait(lock, [this]() { return m_stop || !m_tasks.empty(); });
      trace("continue");
      if (m_stop || m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
}

// ---------------------------------------------------------------------------------------------
// MTaskClosure

MTaskClosure::MTaskClosure(const std::function<void()>& task) : m_task(task) { trace("MTaskClosure new"); }

MTaskClosure::~MTaskClosure() { trace("MTaskClosure deleted"); }

void MTaskClosure::run() { m_task(); }

// ---------------------------------------------------------------------------------------------
// MThreadManager

bool MThreadManager::g_bRegisterGui = true;

MThreadManager::MThreadManager() {
  primeDebugOutput();
  m_pool = std::make_shared<MThreadPool>(kTaskThreadCount);
  if (g_bRegisterGui && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  // The workers end while Qt is whole: the application object's end comes before static destruction.
  m_endToken = vxprocess::atApplicationEnd([this]() { stopTaskThreads(); });
}

MThreadManager::~MThreadManager() {
  // Destroyed at exit: nothing is written to Qt's debug output from here on.
  vxprocess::beginStaticTeardown();
  vxprocess::cancelApplicationEnd(m_endToken);
  stopTaskThreads();
  std::lock_guard<std::mutex> lock(m_mutex);
  delete m_liveClosures;
  m_liveClosures = nullptr;
}

void MThreadManager::stopTaskThreads() {
  g_tasksStopped.store(true);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_stopping = true;
    // GUI tasks that have not started will not run any more: a worker waiting for one must not hold up the
    // join, and an event that still arrives finds nothing to run.
    if (m_liveClosures) {
      for (MTaskClosure* closure : *m_liveClosures) {
        if (closure->m_wait) {
          closure->m_wait->failed.store(true);
          closure->m_wait->semaphore.release(1);
        }
        delete closure;
      }
      m_liveClosures->clear();
    }
  }
  m_pool->shutdown();
}

bool MThreadManager::addBackgroundTask(const std::function<void()>& task) {
  if (!g_tasksStopped.load()) {
    try {
      m_pool->enqueue(task);
      return true;
    } catch (const std::exception&) {
      // The pool began to stop meanwhile.
    }
  }
  LOG_WARNING("task threads have stopped, background task refused");
  return false;
}

bool MThreadManager::addGuiTask(const std::function<void()>& task, bool bWait) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    task();
    return true;
  }

  if (!g_tasksStopped.load()) {
    auto* closure = new MTaskClosure(task);
    std::shared_ptr<MTaskWait> wait;
    if (bWait) {
      wait = std::make_shared<MTaskWait>();
      closure->m_wait = wait;
    }
    bool accepted = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_stopping) {
        if (!m_liveClosures) m_liveClosures = new std::unordered_set<MTaskClosure*>();
        m_liveClosures->insert(closure);
        accepted = true;
      }
    }
    if (accepted) {
      auto* event = new MTaskEvent(closure);
      event->m_semaphore = wait;
      QCoreApplication::postEvent(this, event);
      if (!bWait) return true;
      wait->semaphore.acquire(1);
      return !wait->failed.load();
    }
    delete closure;
  }
  LOG_WARNING("task threads have stopped, gui task refused");
  return false;
}

bool MThreadManager::eventFilter(QObject* watched, QEvent* event) {
  Q_UNUSED(watched);
  if (event->type() != g_taskEventType) return false;
  auto* taskEvent = static_cast<MTaskEvent*>(event);
  auto* closure = static_cast<MTaskClosure*>(taskEvent->m_closure);
  {
    // Taken out before it runs: a closure still listed has not started.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_liveClosures || m_liveClosures->erase(closure) == 0) return false;
  }

  std::shared_ptr<MTaskClosure> owner(closure);
  // A task that throws still releases its waiting poster; the exception stops here, it cannot
  // cross the event loop.
  bool failed = false;
  try {
    owner->run();
  } catch (const std::exception& e) {
    failed = true;
    LOG_ERROR("gui task threw: %s", e.what());
  } catch (...) {
    failed = true;
    LOG_ERROR("gui task threw an unknown exception");
  }
  if (taskEvent->m_semaphore) {
    taskEvent->m_semaphore->failed.store(failed);
    taskEvent->m_semaphore->semaphore.release(1);
  }
  owner.reset();
  return false;
}
