/*
 * Checks when timer callbacks run, on which thread, and how they stop. The first argument of fire
 * asks for a call at once and the second leaves the work to the timer thread; fire(true, false)
 * runs the callback on the caller. Callbacks write into locals of the tests, so the order in which
 * a test ends matters, and the fixture's owner and its CallbacksEnd helper take care of it. Tests
 * that must see no further call use an interval of one hour or watch a short period of silence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "AbrTestSupport.h"
#include "Common/EasyThread/EasyThreadManager.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/Utils/Utils.h"
#include "support/TestEnv.h"
#include "vxplatform/osthread.h"

using namespace VXABR;
using abrtest::AbrLogSink;

namespace {

// In milliseconds, 3,600,000. It is so long that a second call within a test cannot come from the
// interval.
constexpr uint32_t kHour = 3600 * 1000;

struct Owner : SharedBaseClass<Owner> {};

// The owner of a test's timers: withdrawing its guard waits for a callback in progress, and no callback starts
// afterwards. A timer's own invalidate does not wait, and dropping the timer stops nothing that the timer thread
// runs at that moment.
class TimerTest : public ::testing::Test {
 protected:
  // May run after a CallbacksEnd has already withdrawn the same guard, so withdrawing twice must
  // be harmless.
  void TearDown() override { m_owner->invalidateGuard(); }

  // Withdraws the guard when it goes: declared after the locals that a test's callbacks use, it goes before them,
  // also when a failed assertion ends the test.
  struct CallbacksEnd {
    std::shared_ptr<Owner> owner;
    ~CallbacksEnd() { owner->invalidateGuard(); }
  };
  // The result has to be built directly in the caller's variable, because the destructor of a
  // temporary would withdraw the guard before the test begins.
  CallbacksEnd callbacksEndHere() { return CallbacksEnd{m_owner}; }

  std::shared_ptr<EasyTimer> makeTimer(const char* name, uint32_t intervalMs, EasyTimer::Callback callback) {
    return EasyTimerManager::createTimer(name, intervalMs, m_owner->guard(), std::move(callback));
  }

  // googletest makes a new fixture for each test, so a guard withdrawn by one test does not affect
  // the next.
  std::shared_ptr<Owner> m_owner = std::make_shared<Owner>();
};

// What the callbacks of one timer saw.
struct Calls {
  // Time and thread are added under one lock, so the two vectors keep the same length and index n
  // describes the same call in both.
  void record() {
    std::lock_guard<std::mutex> held(mutex);
    times.push_back(std::chrono::steady_clock::now());
    threads.push_back(currentThreadId());
  }
  size_t count() {
    std::lock_guard<std::mutex> held(mutex);
    return times.size();
  }
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> times;
  std::vector<uint32_t> threads;
};

}  // namespace

TEST_F(TimerTest, RunsEveryIntervalOnTheTimerThread) {
  Calls calls;
  std::string threadName;
  const CallbacksEnd end = callbacksEndHere();
  auto timer = makeTimer("unitInterval", 150, [&](EasyTimer*, bool*) {
    // Set before the call is recorded, and only by the first call. A test that has seen the count
    // under the mutex can therefore read the name.
    if (threadName.empty()) threadName = vxplatform::currentThreadName();
    calls.record();
  });
  // Taken before fire, so the measured gap can only be longer than the real one, never shorter.
  const auto fired = std::chrono::steady_clock::now();
  timer->fire(false, true);
  ASSERT_TRUE(vxtest::waitUntil([&] { return calls.count() >= 3; }));
  // Declared after end and so released before it. A callback blocked on this mutex can then
  // finish, while the withdrawal of the guard waits for it; the other order would deadlock.
  std::lock_guard<std::mutex> held(calls.mutex);
  using std::chrono::milliseconds;
  // 145 instead of 150 leaves 5 ms for rounding between the timer's clock and this one. There is
  // no upper limit, as a busy machine may be late.
  EXPECT_GE(calls.times[0] - fired, milliseconds(145)) << "the first call comes one interval after the firing";
  EXPECT_GE(calls.times[1] - calls.times[0], milliseconds(145));
  EXPECT_GE(calls.times[2] - calls.times[1], milliseconds(145));
  EXPECT_NE(calls.threads[0], currentThreadId());
  EXPECT_EQ(std::set<uint32_t>(calls.threads.begin(), calls.threads.end()).size(), 1u);
  EXPECT_EQ(threadName, "timerMgrLoop-ab");  // timerMgrLoop-abr-thread-<id>, cut to 15 bytes
}

TEST_F(TimerTest, FiresAtOnceOnTheCallerOrOnTheTimerThread) {
  Calls calls;
  auto timer = makeTimer("unitAtOnce", kHour, [&](EasyTimer*, bool*) { calls.record(); });
  timer->fire(true, false);
  ASSERT_EQ(calls.count(), 1u) << "ran before fire returned";
  // With the second argument false the callback runs inside fire, on this thread.
  EXPECT_EQ(calls.threads[0], currentThreadId());

  timer->fire(true, true);
  ASSERT_TRUE(vxtest::waitUntil([&] { return calls.count() == 2; }));
  EXPECT_NE(calls.threads[1], currentThreadId());
  EXPECT_FALSE(vxtest::waitUntil([&] { return calls.count() > 2; }, 300)) << "then one interval (an hour) to wait";
}

TEST_F(TimerTest, SuspendedTimerWaitsForTheNextFire) {
  std::atomic<int> calls{0};
  const CallbacksEnd end = callbacksEndHere();
  auto timer = makeTimer("unitSuspend", 0, [&](EasyTimer*, bool* suspendRequested) {
    // The third call asks for suspension. With interval 0 the calls would otherwise go on without
    // a pause, so the count must stop at exactly 3.
    if (++calls == 3) *suspendRequested = true;
  });
  timer->fire(false, true);
  ASSERT_TRUE(vxtest::waitUntil([&] { return calls.load() >= 3; }));
  EXPECT_FALSE(vxtest::waitUntil([&] { return calls.load() > 3; }, 300));
  EXPECT_FALSE(timer->isRunning());
  // The same timer goes on after a new firing, as suspension does not invalidate it.
  timer->fire(false, true);
  EXPECT_TRUE(vxtest::waitUntil([&] { return calls.load() > 3; }));
}

TEST_F(TimerTest, InvalidatedTimerNeverRunsAgainAndIsDropped) {
  AbrLogSink log;
  std::atomic<int> calls{0};
  auto timer = makeTimer("unitInvalid", 0, [&](EasyTimer*, bool*) { ++calls; });
  timer->fire(false, true);
  ASSERT_TRUE(vxtest::waitUntil([&] { return calls.load() >= 1; }));
  timer->invalidate();
  // A repeated call must have no effect; the last check of this test expects a single log line for
  // both.
  timer->invalidate();
  const int after = calls.load();
  ASSERT_TRUE(log.waitFor("name:unitInvalid, because invalid!!"));
  // Example: with 7 calls counted just after invalidate, 8 is allowed, because invalidate does not
  // wait for a callback in progress, but 9 is not.
  EXPECT_LE(calls.load(), after + 1) << "at most the call that was in progress";
  const int settled = calls.load();
  // Asks for an immediate call on this thread, the most direct way to run the callback, and an
  // invalid timer must ignore even that.
  timer->fire(true, false);
  EXPECT_EQ(calls.load(), settled);
  EXPECT_EQ(log.linesWith("invalidate timer " + formatString("%p", static_cast<void*>(timer.get()))).size(), 1u);
}

TEST_F(TimerTest, WithdrawnGuardStopsTheCallbacksAndAGoneOwnerDropsTheTimer) {
  AbrLogSink log;
  // An owner of its own, because this test has to destroy it while the fixture's owner lives until
  // the end.
  auto other = std::make_shared<Owner>();
  std::atomic<int> calls{0};
  auto timer = EasyTimerManager::createTimer("unitGuard", 0, other->guard(), [&](EasyTimer*, bool*) { ++calls; });
  timer->fire(false, true);
  ASSERT_TRUE(vxtest::waitUntil([&] { return calls.load() >= 1; }));
  other->invalidateGuard();  // waits for a callback in progress
  // No tolerance is needed here, unlike after invalidate: the withdrawal has waited, so the count
  // is final.
  const int settled = calls.load();
  other.reset();
  ASSERT_TRUE(log.waitFor("name:unitGuard, because invalid!!"));
  timer->fire(true, false);
  EXPECT_EQ(calls.load(), settled);

  // Saved before the reset, since the deletion is logged with the address of the timer.
  const std::string address = formatString("%p", static_cast<void*>(timer.get()));
  timer.reset();
  EXPECT_TRUE(log.waitFor("[timer] deleteTimer " + address + ", name:unitGuard"));
}

TEST_F(TimerTest, ResetIntervalLogsOnlyAChange) {
  AbrLogSink log;
  auto timer = makeTimer("unitReset", 500, [](EasyTimer*, bool*) {});
  // Setting the value it already has must log nothing, so the only line is the one for 500 to 800.
  timer->resetInterval(500);
  timer->resetInterval(800);
  EXPECT_EQ(timer->intervalMS(), 800u);
  ASSERT_TRUE(log.waitFor("name:unitReset, old:500->new:800"));
  EXPECT_EQ(log.linesWith("resetInterval timer").size(), 1u);
}

TEST_F(TimerTest, ClockSetBackMakesARunningTimerDue) {
  abrtest::FixedClockAndZone clock(2000000000000LL, "UTC");
  std::atomic<int> calls{0};
  auto timer = makeTimer("unitClockBack", kHour, [&](EasyTimer*, bool*) { ++calls; });
  timer->fire(false, true);
  // Shows first that the hour has not passed on the fixed clock, so the later call can only come
  // from the change of time.
  EXPECT_FALSE(vxtest::waitUntil([&] { return calls.load() > 0; }, 250));
  // One second earlier than the time of the firing. The time since that firing becomes -1000 ms,
  // and the timer counts as due at once instead of waiting for the clock to catch up.
  abrtest::FixedClockAndZone::set(2000000000000LL - 1000);  // before the last firing
  EXPECT_TRUE(vxtest::waitUntil([&] { return calls.load() == 1; }));
}

TEST_F(TimerTest, FiringWhileTheCallbackRunsNeverOverlapsAndIsNotLost) {
  for (const bool useTimerThread : {false, true}) {
    SCOPED_TRACE(useTimerThread ? "fired for the timer thread" : "fired on the caller");
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<bool> release{false};
    Calls calls;
    auto timer = makeTimer("unitOverlap", kHour, [&](EasyTimer*, bool*) {
      // Raised on entry and lowered on exit, so a value of 2 would mean that two callbacks ran
      // side by side.
      const int now = ++inside;
      if (now > maxInside) maxInside = now;
      calls.record();
      // Only the first call holds; the repeated one passes through.
      if (calls.count() == 1) {
        while (!release) std::this_thread::yield();
      }
      --inside;
    });
    timer->fire(true, true);  // the first call runs on the timer thread and holds
    ASSERT_TRUE(vxtest::waitUntil([&] { return inside.load() == 1; }));
    // The firing meets a running callback. In both rounds it is remembered and carried out by the
    // timer thread after the first call ends, even when it was meant for the caller, so the count
    // goes from 1 to 2.
    timer->fire(true, useTimerThread);  // returns at once, without running beside it
    EXPECT_EQ(calls.count(), 1u);
    release = true;
    ASSERT_TRUE(vxtest::waitUntil([&] { return calls.count() == 2; })) << "the firing is kept";
    EXPECT_FALSE(vxtest::waitUntil([&] { return calls.count() > 2; }, 200)) << "and then an hour to wait";
    EXPECT_EQ(maxInside.load(), 1);
    std::lock_guard<std::mutex> held(calls.mutex);
    EXPECT_EQ(calls.threads[1], calls.threads[0]) << "run again on the timer thread";
    timer->invalidate();
  }
}

TEST_F(TimerTest, HundredTimersShareTheOneTimerThread) {
  // Makes sure that the timer manager and its thread exist before the threads are counted;
  // otherwise their creation would look like a thread made by the timers.
  ASSERT_TRUE(EasyTimerManager::shared());
  const size_t threadsBefore = EasyThreadManager::shared()->threads().size();
  std::vector<std::shared_ptr<EasyTimer>> timers;
  // Sized once and never grown, because atomics cannot be moved and the callbacks refer to the
  // elements.
  std::vector<std::atomic<int>> counts(100);
  std::mutex mutex;
  std::set<uint32_t> threads;
  // The timers still run when the checks are done: their callbacks end before what they count goes.
  const CallbacksEnd end = callbacksEndHere();
  for (size_t i = 0; i < counts.size(); ++i) {
    // The index is captured by value, as each callback needs its own; the rest is shared by
    // reference.
    timers.push_back(makeTimer("unitMany", 50, [&, i](EasyTimer*, bool*) {
      ++counts[i];
      std::lock_guard<std::mutex> held(mutex);
      threads.insert(currentThreadId());
    }));
    timers.back()->fire(false, true);
  }
  ASSERT_TRUE(vxtest::waitUntil([&] {
    for (const std::atomic<int>& c : counts) {
      // Two calls for each timer, so every one of them has repeated at least once and not just
      // fired.
      if (c.load() < 2) return false;
    }
    return true;
  }));
  {
    std::lock_guard<std::mutex> held(mutex);
    // One thread id across the calls of a hundred timers. The lock is needed because the callbacks
    // are still inserting.
    EXPECT_EQ(threads.size(), 1u);
  }
  EXPECT_EQ(EasyThreadManager::shared()->threads().size(), threadsBefore) << "timers make no threads";
}
