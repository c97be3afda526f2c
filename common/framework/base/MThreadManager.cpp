#include "framework/base/MThreadManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <exception>

#include "framework/base/Log.h"

namespace {

// Threads of the task pool.
constexpr int kTaskThreadCount = 10;
// Hint for the type of the events that carry GUI tasks: above the user range, so Qt picks a free number.
constexpr int kTaskEventTypeHint = 100999;

const int g_taskEventType = QEvent::registerEventType(kTaskEventTypeHint);

// What a waiting poster shares with its event.
struct MTaskWait {
  QSemaphore semaphore;
  std::atomic<bool> failed{false};
};

class MTaskEvent : public QEvent {
 public:
  explicit MTaskEvent(MTaskClosureInterface* closure)
      : QEvent(static_cast<QEvent::Type>(g_taskEventType)), m_closure(closure) {
    qDebug() << "MTaskEvent new";
  }
  ~MTaskEvent() override {
    qDebug() << "MTaskEvent delete";
    m_semaphore.reset();
  }

  MTaskClosureInterface* m_closure;
  std::shared_ptr<MTaskWait> m_semaphore;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// MThreadPool

MThreadPool::MThreadPool(size_t threads) {
  m_workers.reserve(threads);
  for (size_t i = 0; i < threads; ++i) m_workers.emplace_back([this]() { workerLoop(); });
}

MThreadPool::~MThreadPool() { shutdown(); }

void MThreadPool::shutdown() {
  {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_stop = true;
  }
  qDebug() << "notify";
  m_condition.notify_all();
  for (std::thread& worker : m_workers) {
    if (worker.joinable()) worker.join();
  }
}

void MThreadPool::workerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_queueMutex);
      qDebug() << "start wait";
      m_condition.wait(lock, [this]() { return m_stop || !m_tasks.empty(); });
      qDebug() << "continue";
      if (m_stop || m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
}

// ---------------------------------------------------------------------------------------------
// MTaskClosure

MTaskClosure::MTaskClosure(const std::function<void()>& task) : m_task(task) { qDebug() << "MTaskClosure new"; }

MTaskClosure::~MTaskClosure() { qDebug() << "MTaskClosure deleted"; }

void MTaskClosure::run() { m_task(); }

// ---------------------------------------------------------------------------------------------
// MThreadManager

bool MThreadManager::g_bRegisterGui = true;

MThreadManager::MThreadManager() {
  m_pool = std::make_shared<MThreadPool>(kTaskThreadCount);
  if (g_bRegisterGui && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

MThreadManager::~MThreadManager() {
  qDebug() << "MThreadManager destroyed";
  // Stop the workers while the pool is still reachable: a task that queues another one meanwhile
  // gets the pool's "stopped" error instead of a null pool.
  if (m_pool) m_pool->shutdown();
  m_pool.reset();
  std::lock_guard<std::mutex> lock(m_mutex);
  delete m_liveClosures;
  m_liveClosures = nullptr;
}

bool MThreadManager::addBackgroundTask(const std::function<void()>& task) {
  m_pool->enqueue(task);
  return true;
}

bool MThreadManager::addGuiTask(const std::function<void()>& task, bool bWait) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    task();
    return true;
  }

  auto* closure = new MTaskClosure(task);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_liveClosures) m_liveClosures = new std::unordered_set<MTaskClosure*>();
    m_liveClosures->insert(closure);
  }
  auto* event = new MTaskEvent(closure);
  if (!bWait) {
    QCoreApplication::postEvent(this, event);
    return true;
  }

  auto wait = std::make_shared<MTaskWait>();
  event->m_semaphore = wait;
  QCoreApplication::postEvent(this, event);
  wait->semaphore.acquire(1);
  const bool ok = !wait->failed.load();
  wait.reset();
  return ok;
}

bool MThreadManager::eventFilter(QObject* watched, QEvent* event) {
  Q_UNUSED(watched);
  if (event->type() != g_taskEventType) return false;
  auto* taskEvent = static_cast<MTaskEvent*>(event);
  auto* closure = static_cast<MTaskClosure*>(taskEvent->m_closure);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_liveClosures || m_liveClosures->find(closure) == m_liveClosures->end()) return false;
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
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_liveClosures) m_liveClosures->erase(closure);
  }
  owner.reset();
  return false;
}
