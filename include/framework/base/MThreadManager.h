#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "framework/vxCommonGlobal.h"

class QEvent;

// A fixed set of worker threads over one first-in, first-out queue.
class MThreadPool {
 public:
  // Starts up to `threads` workers: a thread that cannot be started leaves the pool with those it has
  // (a log line says so); a pool with none runs each task on the thread that queues it.
  VXCOMMON_EXPORT explicit MThreadPool(size_t threads);
  VXCOMMON_EXPORT ~MThreadPool();
  // Stops taking tasks, drops queued ones and joins the workers; later calls do nothing.
  VXCOMMON_EXPORT void shutdown();

  MThreadPool(const MThreadPool&) = delete;
  MThreadPool& operator=(const MThreadPool&) = delete;

  // Queues a call (runs it here, in a pool without workers); the future holds its result or the exception
  // it threw.
  template <class F>
  std::future<std::invoke_result_t<std::decay_t<F>&>> enqueue(F&& f);

 private:
  void workerLoop();

  std::vector<std::thread> m_workers;
  std::deque<std::function<void()>> m_tasks;
  std::mutex m_queueMutex;
  std::condition_variable m_condition;
  bool m_stop = false;
};

template <class F>
std::future<std::invoke_result_t<std::decay_t<F>&>> MThreadPool::enqueue(F&& f) {
  using Result = std::invoke_result_t<std::decay_t<F>&>;
  auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(f));
  std::future<Result> result = task->get_future();
  {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if (m_stop) throw std::runtime_error("enqueue on stopped ThreadPool");
    if (!m_workers.empty()) m_tasks.emplace_back([task]() { (*task)(); });
  }
  if (m_workers.empty()) (*task)();
  else m_condition.notify_one();
  return result;
}

struct MTaskClosureInterface {
  virtual ~MTaskClosureInterface() = default;
  virtual void run() = 0;
};

struct MTaskWait;

// One task handed to the GUI thread.
struct MTaskClosure : MTaskClosureInterface {
  explicit MTaskClosure(const std::function<void()>& task);
  ~MTaskClosure() override;
  void run() override;

  std::function<void()> m_task;
  std::shared_ptr<MTaskWait> m_wait;  // set when the poster waits for the run
};

// Runs tasks on the background pool and hands tasks to the GUI thread.
//
// The pool stops when the application object is destroyed (or, in a program that never made one, when
// this singleton is destroyed at exit): the task running on each worker ends, queued tasks are
// dropped, a poster waiting for a GUI task is let go, and every later task is refused with a log line.
// No worker runs once static destruction has begun.
class VXCOMMON_EXPORT MThreadManager : public QObject {
  Q_OBJECT

 public:
  VXCOMMON_EXPORT static MThreadManager* getInstance() {
    static MThreadManager instance;
    return &instance;
  }

  // Queues the task on the pool; false, with a log line, once the pool has stopped.
  bool addBackgroundTask(const std::function<void()>& task);
  // Runs the task on the GUI thread: at once when called there, else posted; with bWait the
  // caller blocks until it has run. False when a waited-for task ended by throwing, and, with a log
  // line, once the pool has stopped (a waiting poster is then let go without the run).
  bool addGuiTask(const std::function<void()>& task, bool bWait);

 private:
  MThreadManager();
  ~MThreadManager() override;
  MThreadManager(const MThreadManager&) = delete;
  MThreadManager& operator=(const MThreadManager&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override;
  // Stops and joins the pool and lets waiting posters go; later calls do nothing.
  void stopTaskThreads();

  static bool g_bRegisterGui;

  std::unordered_set<MTaskClosure*>* m_liveClosures = nullptr;
  std::mutex m_mutex;
  std::shared_ptr<MThreadPool> m_pool;
  bool m_stopping = false;  // under m_mutex: the pool has begun to stop
  int m_endToken = 0;       // the stop at the application object's end
};
