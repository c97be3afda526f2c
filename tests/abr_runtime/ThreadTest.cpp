/*
 * Checks the life cycle of a library thread and the closure queue that runs on such a thread. The
 * functions and closures under test hold themselves at a chosen point until an atomic flag lets
 * them go, so a stop, restart, wake-up or push reliably meets a busy thread. A shared Journal
 * records what ran and in which order, and its final content shows what was dropped. Two kinds of
 * stop matter throughout: stop(false) asks and returns, while stop(true) comes back after the
 * running function has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AbrTestSupport.h"
#include "Common/EasyThread/EasyThreadManager.h"
#include "Common/EasyThread/NormalQueue.h"
#include "Common/Utils/Utils.h"
#include "support/TestEnv.h"
#include "vxplatform/osthread.h"

using namespace VXABR;
using abrtest::AbrLogSink;

namespace {

// A record of what thread functions and queued closures did, in order.
class Journal {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> held(m_mutex);
    m_items.push_back(what);
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads go on
  // adding.
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_items;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_items;
};

// A thread function that serves until stopped, then holds its end until released.
EasyThread::ThreadFunction servingUntilStopped(Journal& journal, std::atomic<bool>& releaseEnd) {
  // The journal and the flag are captured by reference, so both must outlive the last run of the
  // thread that uses this function.
  return [&journal, &releaseEnd](const std::shared_ptr<EasyThread>& self) {
    journal.add("begin");
    while (self->status() == RUNNING) self->waitWakeUp(kWaitForever);
    while (!releaseEnd) std::this_thread::yield();
    journal.add("end");
  };
}

}  // namespace

// Walks one thread through PREPARED, RUNNING, STOPPING, FINISHED and DESTORYED, and checks that a
// start is refused while it runs and after it is destroyed.
TEST(EasyThreadTest, StatusFollowsStartStopAndDestroy) {
  AbrLogSink log;
  Journal journal;
  std::atomic<bool> releaseEnd{false};
  std::shared_ptr<EasyThread> thread =
      EasyThreadManager::shared()->createThread("unitStatus", nullptr, servingUntilStopped(journal, releaseEnd));
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->name(), "unitStatus-abr-thread");
  EXPECT_EQ(thread->status(), PREPARED);

  ASSERT_TRUE(thread->start(false));
  // No wait is needed: the status is already RUNNING when start returns, even if the function has
  // not begun.
  EXPECT_EQ(thread->status(), RUNNING);
  EXPECT_FALSE(thread->start(false));
  EXPECT_TRUE(log.waitFor(thread->description() + " running yet"));

  thread->stop(false);  // returns at once; the function still holds its end
  EXPECT_EQ(thread->status(), STOPPING);
  releaseEnd = true;
  // Polled, because the thread itself reports FINISHED some time after its function returns.
  EXPECT_TRUE(vxtest::waitUntil([&] { return thread->status() == FINISHED; }));

  thread->destroy();
  EXPECT_EQ(thread->status(), DESTORYED);
  EXPECT_FALSE(thread->start(false));
  EXPECT_TRUE(log.waitFor(thread->description() + " destoryed yet"));
  EXPECT_EQ(journal.items(), (std::vector<std::string>{"begin", "end"}));
  // The earlier stop came while the thread was running, so this transition belongs to destroy,
  // which takes a finished thread through STOPPING on its way to DESTORYED.
  EXPECT_TRUE(log.waitFor(thread->description() + " shiftStatus, FINISHED -> STOPPING"));
}

TEST(EasyThreadTest, WaitingStopOfAThreadNeverStartedFailsItsWaitAndStops) {
  AbrLogSink log;
  std::shared_ptr<EasyThread> thread = EasyThreadManager::shared()->createThread("unitIdle", nullptr, nullptr);
  // There is no thread to join, so the wait fails and is logged, yet the status still ends at
  // STOPED. The second stop finds that status and only logs it.
  thread->stop(true);
  EXPECT_EQ(thread->status(), STOPED);
  EXPECT_TRUE(log.waitFor(thread->description() + " waiting stop failed, ret:"));
  thread->stop(true);
  EXPECT_TRUE(log.waitFor(thread->description() + " stoped yet"));
}

TEST(EasyThreadTest, EveryWaitingStopReturnsOnlyOnceTheThreadHasEnded) {
  // A second waiting stop comes while the first is joining the thread, whose function holds its
  // end; then one more after both.
  AbrLogSink log;
  Journal journal;
  std::atomic<bool> releaseEnd{false};
  std::atomic<bool> ended{false};
  // Wrapped by the thread function below so that ended turns true only after the whole serving
  // function, including its held end, has returned.
  auto serve = servingUntilStopped(journal, releaseEnd);
  std::shared_ptr<EasyThread> thread =
      EasyThreadManager::shared()->createThread("unitTwoStops", nullptr, [&](const std::shared_ptr<EasyThread>& self) {
        serve(self);
        ended = true;
      });
  ASSERT_TRUE(thread->start(false));
  std::atomic<int> returned{0};
  std::atomic<int> returnedBeforeEnd{0};
  auto waitingStop = [&] {
    thread->stop(true);
    // Tested straight after the stop returns and before returned rises, so a stop that came back
    // too early is recorded even if the thread ends a moment later.
    if (!ended) ++returnedBeforeEnd;
    ++returned;
  };
  std::thread firstStopper(waitingStop);
  // The log line shows that the first stop has begun its wait, so the second one really arrives
  // while a join is under way.
  ASSERT_TRUE(log.waitFor(thread->description() + " waiting stop"));
  std::thread secondStopper(waitingStop);
  // Passes only if no stop returns during the whole 200 ms, as the function still holds its end.
  EXPECT_FALSE(vxtest::waitUntil([&] { return returned.load() > 0; }, 200)) << "a stop returned before the end";
  releaseEnd = true;
  firstStopper.join();
  secondStopper.join();
  EXPECT_EQ(returned.load(), 2);
  EXPECT_EQ(returnedBeforeEnd.load(), 0);
  EXPECT_EQ(thread->status(), STOPED);
  thread->stop(true);
  EXPECT_TRUE(log.waitFor(thread->description() + " stoped yet"));
  // The second stopper must wait for the same end without counting as a failed join.
  EXPECT_TRUE(log.linesWith(thread->description() + " waiting stop failed").empty());
  EXPECT_EQ(journal.items(), (std::vector<std::string>{"begin", "end"}));
}

TEST(EasyThreadTest, RestartJoinsThePreviousThreadFirst) {
  Journal journal;
  std::atomic<bool> releaseEnd{false};
  // Written once, during the first run. The second run only reads it, and the test reads it after
  // the waiting stop, so it needs no lock.
  std::string osName;
  auto function = servingUntilStopped(journal, releaseEnd);
  std::shared_ptr<EasyThread> thread =
      EasyThreadManager::shared()->createThread("unitRestart", nullptr, [&](const std::shared_ptr<EasyThread>& self) {
        if (osName.empty()) osName = vxplatform::currentThreadName();
        function(self);
      });
  ASSERT_TRUE(thread->start(false));
  // Leaves the old thread stopping but still alive, held by releaseEnd, which is the state that
  // the restart has to cope with.
  thread->stop(false);

  std::atomic<bool> restarted{false};
  std::thread restarter([&] { restarted = thread->start(false); });
  EXPECT_FALSE(vxtest::waitUntil([&] { return restarted.load(); }, 100)) << "waits for the previous thread";
  releaseEnd = true;
  restarter.join();
  EXPECT_TRUE(restarted.load());
  EXPECT_EQ(thread->status(), RUNNING);
  thread->stop(true);
  EXPECT_EQ(thread->status(), STOPED);
  // A strict begin, end, begin, end shows that the two runs never overlapped. The second run
  // passes its held end at once, because releaseEnd stays true.
  EXPECT_EQ(journal.items(), (std::vector<std::string>{"begin", "end", "begin", "end"}));
  // The system keeps the first 15 bytes of "unitRestart-abr-thread-<id>".
  EXPECT_EQ(osName, "unitRestart-abr");
}

TEST(EasyThreadTest, AWakeUpSentWhileBusyIsNotLost) {
  std::atomic<bool> ready{false};
  std::atomic<bool> woke{false};
  std::shared_ptr<EasyThread> thread =
      EasyThreadManager::shared()->createThread("unitWake", nullptr, [&](const std::shared_ptr<EasyThread>& self) {
        while (!ready) std::this_thread::yield();
        self->waitWakeUp(kWaitForever);
        woke = true;
      });
  ASSERT_TRUE(thread->start(false));
  // Sent before the function waits, so it has to be remembered. Otherwise the unlimited wait that
  // follows would not return.
  thread->wakeUp();  // while the function is busy
  ready = true;
  EXPECT_TRUE(vxtest::waitUntil([&] { return woke.load(); }, 2000));
  // In a failing run this second wake-up frees the function, so that the waiting stop below can
  // finish.
  if (!woke) thread->wakeUp();
  thread->stop(true);
}

TEST(NormalQueueTest, RunsClosuresInQueueOrderOnItsThread) {
  Journal journal;
  auto queue = std::make_shared<NormalQueue>("unitOrder");
  std::atomic<bool> releaseFirst{false};
  std::atomic<uint32_t> servingThread{0};
  queue->start();
  ASSERT_TRUE(queue->pushTask([&] {
    servingThread = currentThreadId();
    while (!releaseFirst) std::this_thread::yield();
    journal.add("first");
  }));
  // Once the first closure is running it has left the queue, so the clearing push below cannot
  // drop it.
  ASSERT_TRUE(vxtest::waitUntil([&] { return servingThread.load() != 0; }));
  auto event = [&](const char* what) {
    // The null guard makes the event unconditional: it runs whoever is still alive.
    return std::make_shared<NormalQueue::NormalQueueEvent>(nullptr, [&journal, what] { journal.add(what); });
  };
  // The two flags are clearFirst and push to the back. The waiting queue goes from [dropped] to
  // [b], then [b, c], then [a, b, c], which gives the order expected after "first".
  queue->queue().push(event("dropped"), false, true);
  queue->queue().push(event("b"), true, true);  // clearFirst drops what waits
  queue->queue().push(event("c"), false, true);
  queue->queue().push(event("a"), false, false);  // to the front
  releaseFirst = true;
  ASSERT_TRUE(vxtest::waitUntil([&] { return journal.items().size() == 4; }));
  EXPECT_EQ(journal.items(), (std::vector<std::string>{"first", "a", "b", "c"}));
  EXPECT_NE(servingThread.load(), currentThreadId());
}

TEST(NormalQueueTest, StopDropsWaitingAndLaterClosures) {
  Journal journal;
  auto queue = std::make_shared<NormalQueue>("unitStop");
  std::atomic<bool> inFirst{false};
  std::atomic<bool> releaseFirst{false};
  queue->start();
  queue->pushTask([&] {
    inFirst = true;
    while (!releaseFirst) std::this_thread::yield();
    journal.add("first");
  });
  queue->pushTask([&] { journal.add("waiting"); });
  ASSERT_TRUE(vxtest::waitUntil([&] { return inFirst.load(); }));

  // The queue does not hand out its thread, so it is looked up by name: "unitStop" becomes
  // "unitStopQueue", and the thread manager adds "-abr-thread".
  std::shared_ptr<EasyThread> serving;
  for (const std::shared_ptr<EasyThread>& t : EasyThreadManager::shared()->threads()) {
    if (t->name() == "unitStopQueue-abr-thread") serving = t;
  }
  ASSERT_TRUE(serving);
  std::thread stopper([&] { queue->stop(true); });
  // The first closure may be released only after the stop has taken hold. Otherwise the thread
  // could go on to "waiting" before it is told to stop.
  ASSERT_TRUE(vxtest::waitUntil([&] { return serving->status() == STOPPING; }));
  releaseFirst = true;  // the stop returns after the closure in hand
  stopper.join();
  EXPECT_EQ(serving->status(), STOPED);
  // A refused push is reported by the result, and its closure never runs.
  EXPECT_FALSE(queue->pushTask([&] { journal.add("late"); }));
  queue->start();  // a stopped queue stays stopped
  EXPECT_FALSE(queue->pushTask([&] { journal.add("late"); }));
  EXPECT_EQ(journal.items(), (std::vector<std::string>{"first"}));
}

TEST(NormalQueueTest, GuardedEventRunsOnlyWhileTheGuardHolds) {
  Journal journal;
  auto queue = std::make_shared<NormalQueue>("unitGuarded");
  queue->start();
  struct Owner : SharedBaseClass<Owner> {};
  auto owner = std::make_shared<Owner>();
  auto gone = std::make_shared<Owner>();
  // The event is made while its owner still lives, and the owner goes before the event is pushed.
  // The queue therefore meets a guard that was valid once and now has no owner.
  auto orphan = std::make_shared<NormalQueue::NormalQueueEvent>(gone->guard(), [&] { journal.add("gone"); });
  gone.reset();
  queue->queue().push(std::make_shared<NormalQueue::NormalQueueEvent>(owner->guard(), [&] { journal.add("kept"); }),
                      false, true);
  queue->queue().push(orphan, false, true);
  // Unguarded and last in the queue, so when "done" appears the orphan has already been passed
  // over. Had it run, "gone" would stand between the two expected entries.
  queue->pushTask([&] { journal.add("done"); });
  ASSERT_TRUE(vxtest::waitUntil([&] { return journal.items().size() >= 2; }));
  EXPECT_EQ(journal.items(), (std::vector<std::string>{"kept", "done"}));
}
