/*
 * Runs background tasks, GUI tasks and bare pools on real threads and checks order, thread and
 * outcome through locals captured by reference. Tasks set a last flag or count that the test waits
 * for before those locals go out of scope. A test that needs a GUI task served waits with
 * vxtest::waitUntil; the others use waitPlain, which only sleeps. The manager is one shared
 * instance, so a task left blocked would take a worker from later tests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/base/MThreadManager.h"
#include "support/TestEnv.h"

namespace {

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A gate that blocked tasks wait on until the test opens it, one pass or all at once.
class Gate {
 public:
  void pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_cv.notify_all();
    m_cv.wait(lock, [this]() { return m_open || m_passes > 0; });
    // With ten tasks held, one releaseOne() wakes all ten: the first takes m_passes from 1 to 0,
    // and the other nine find 0 and wait again. An open gate uses up no passes.
    if (!m_open) --m_passes;
    --m_waiting;
  }
  void releaseOne() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_passes;
    m_cv.notify_all();
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  int waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_waiting = 0;
  int m_passes = 0;
  bool m_open = false;
};

// Waits without running the GUI thread's event loop.
template <class Pred>
bool waitPlain(Pred pred, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    // Asked once more after the deadline, so a condition met during the last sleep still counts.
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(MThreadManagerTest, GuiTaskOnGuiThreadRunsBeforeReturnWhateverTheWaitFlag) {
  for (bool wait : {false, true}) {
    bool ran = false;
    bool ranHere = false;
    EXPECT_TRUE(MThreadManager::getInstance()->addGuiTask(
        [&]() {
          ran = true;
          ranHere = onGuiThread();
        },
        wait));
    EXPECT_TRUE(ran) << "wait=" << wait;
    EXPECT_TRUE(ranHere) << "wait=" << wait;
  }
}

TEST(MThreadManagerTest, WaitingGuiTaskFromPoolThreadReturnsAfterItRanOnGuiThread) {
  std::atomic<bool> ran{false}, ranOnGui{false}, sawRanAtReturn{false}, returned{false}, result{false};
  MThreadManager* mgr = MThreadManager::getInstance();
  mgr->addBackgroundTask([&]() {
    result = mgr->addGuiTask(
        [&]() {
          ranOnGui = onGuiThread();
          ran = true;
        },
        true);
    // Read on the worker right after addGuiTask returns; checking ran only after the test's wait
    // would also accept a task that ran later.
    sawRanAtReturn = ran.load();
    returned = true;
  });
  // Has to let GUI events run: the worker is held until the GUI thread has run its task.
  ASSERT_TRUE(vxtest::waitUntil([&]() { return returned.load(); }));
  EXPECT_TRUE(result);
  EXPECT_TRUE(sawRanAtReturn);
  EXPECT_TRUE(ranOnGui);
}

TEST(MThreadManagerTest, PostedGuiTaskFromPoolThreadRunsLaterOnGuiThread) {
  // ranAtReturn starts true, so the false expected below must come from the poster's own reading.
  std::atomic<bool> ran{false}, ranOnGui{false}, ranAtReturn{true}, returned{false};
  MThreadManager* mgr = MThreadManager::getInstance();
  mgr->addBackgroundTask([&]() {
    mgr->addGuiTask(
        [&]() {
          ranOnGui = onGuiThread();
          ran = true;
        },
        false);
    ranAtReturn = ran.load();
    returned = true;
  });
  // The GUI thread runs no events until the poster has returned.
  ASSERT_TRUE(waitPlain([&]() { return returned.load(); }));
  EXPECT_FALSE(ranAtReturn);
  ASSERT_TRUE(vxtest::waitUntil([&]() { return ran.load(); }));
  EXPECT_TRUE(ranOnGui);
}

TEST(MThreadManagerTest, ThrowingGuiTaskReleasesItsWaitingPoster) {
  MThreadManager* mgr = MThreadManager::getInstance();
  struct Case {
    const char* name;
    std::function<void()> task;
  };
  const Case cases[] = {
      {"throws runtime_error", []() { throw std::runtime_error("boom"); }},
      {"throws int", []() { throw 7; }},
      {"empty task", std::function<void()>()},
  };
  for (const Case& c : cases) {
    std::atomic<bool> returned{false}, result{true};
    mgr->addBackgroundTask([&]() {
      result = mgr->addGuiTask(c.task, true);
      returned = true;
    });
    ASSERT_TRUE(vxtest::waitUntil([&]() { return returned.load(); })) << c.name;
    EXPECT_FALSE(result) << c.name;
  }
  // The GUI thread keeps serving tasks afterwards.
  std::atomic<bool> ran{false}, returned{false};
  mgr->addBackgroundTask([&]() {
    mgr->addGuiTask([&]() { ran = true; }, true);
    returned = true;
  });
  ASSERT_TRUE(vxtest::waitUntil([&]() { return returned.load(); }));
  EXPECT_TRUE(ran);
}

// On the GUI thread the exception reaches the caller, whereas a waiting poster on a worker gets
// false.
TEST(MThreadManagerTest, EmptyGuiTaskOnGuiThreadRaisesToCaller) {
  EXPECT_THROW(MThreadManager::getInstance()->addGuiTask(std::function<void()>(), false), std::bad_function_call);
}

TEST(MThreadManagerTest, ElevenBlockingTasksRunTenAtATime) {
  MThreadManager* mgr = MThreadManager::getInstance();
  Gate gate;
  std::atomic<int> started{0}, running{0}, maxRunning{0}, finished{0};
  for (int i = 0; i < 11; ++i) {
    EXPECT_TRUE(mgr->addBackgroundTask([&]() {
      ++started;
      int now = ++running;
      int seen = maxRunning.load();
      // A failed exchange reloads seen: with now 7 and seen 5, another task storing 8 makes seen
      // 8, and the loop ends without lowering the maximum.
      while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
      }
      gate.pass();
      // Lowered before the worker can take its next task, so the eleventh task brings running from
      // 9 back to 10, not to 11.
      --running;
      ++finished;
    }));
  }
  ASSERT_TRUE(waitPlain([&]() { return gate.waiting() == 10; }));
  // Nothing frees a worker yet, so the eleventh cannot have started.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(started.load(), 10);

  gate.releaseOne();
  ASSERT_TRUE(waitPlain([&]() { return started.load() == 11; }));
  gate.open();
  ASSERT_TRUE(waitPlain([&]() { return finished.load() == 11; }));
  EXPECT_EQ(maxRunning.load(), 10);
}

TEST(MThreadManagerTest, ThrowingBackgroundTasksKeepEveryWorker) {
  MThreadManager* mgr = MThreadManager::getInstance();
  std::atomic<int> thrown{0};
  // Twenty failures are twice the ten workers, so a pool that lost one worker per throw would run
  // out before thrown reached 20.
  for (int i = 0; i < 20; ++i) {
    mgr->addBackgroundTask([&]() {
      ++thrown;
      throw std::runtime_error("background failure");
    });
  }
  mgr->addBackgroundTask(std::function<void()>());  // an empty task fails the same way
  ASSERT_TRUE(waitPlain([&]() { return thrown.load() == 20; }));

  // All ten workers still take tasks: ten blockers run at once.
  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 10; ++i) {
    mgr->addBackgroundTask([&]() {
      gate.pass();
      ++finished;
    });
  }
  // EXPECT, not ASSERT, so that a miss still reaches gate.open() and the held tasks are let go
  // before the gate leaves scope.
  EXPECT_TRUE(waitPlain([&]() { return gate.waiting() == 10; }));
  gate.open();
  ASSERT_TRUE(waitPlain([&]() { return finished.load() == 10; }));
}

TEST(MThreadPoolTest, ThrowingTaskKeepsItsWorkerAndTheFutureHoldsTheError) {
  MThreadPool pool(1);
  auto failing = pool.enqueue([]() -> int { throw std::runtime_error("x"); });
  // The pool has a single worker, so this can run only if that worker outlived the throw before
  // it.
  auto next = pool.enqueue([]() { return std::this_thread::get_id(); });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_NE(next.get(), std::this_thread::get_id());
}

TEST(MThreadPoolTest, QueuedTasksNeverRunOnceThePoolStops) {
  Gate gate;
  std::atomic<bool> blockerStarted{false};
  std::atomic<int> laterRan{0};
  auto* pool = new MThreadPool(1);
  pool->enqueue([&]() {
    blockerStarted = true;
    gate.pass();
  });
  ASSERT_TRUE(waitPlain([&]() { return blockerStarted.load(); }));
  // The only worker is held at the gate, so this task stays queued until the pool stops.
  pool->enqueue([&]() { ++laterRan; });

  std::thread destroyer([pool]() { delete pool; });
  // Once the pool refuses new work it has begun to stop.
  bool refused = false;
  ASSERT_TRUE(waitPlain([&]() {
    try {
      pool->enqueue([&]() { ++laterRan; });
    } catch (const std::runtime_error& e) {
      refused = std::string(e.what()) == "enqueue on stopped ThreadPool";
      return true;
    }
    return false;
  }));
  EXPECT_TRUE(refused);
  // Opened only after the refusal, or the worker could take queued tasks before the stop; and
  // before the join, or a destructor waiting for the held worker would never end.
  gate.open();
  destroyer.join();
  EXPECT_EQ(laterRan.load(), 0);
}

}  // namespace

TEST(MThreadPoolTest, TaskQueueingDuringShutdownGetsTheStoppedError) {
  MThreadPool pool(1);
  std::atomic<bool> started{false};
  std::string error;
  pool.enqueue([&]() {
    started = true;
    waitPlain([&]() {
      try {
        pool.enqueue([]() {});
      } catch (const std::runtime_error& e) {
        error = e.what();
        return true;
      }
      return false;
    });
  });
  ASSERT_TRUE(waitPlain([&]() { return started.load(); }));
  pool.shutdown();
  // error is a plain string written on the worker, so this read relies on shutdown() having waited
  // for the task.
  EXPECT_EQ(error, "enqueue on stopped ThreadPool");
  pool.shutdown();
}
