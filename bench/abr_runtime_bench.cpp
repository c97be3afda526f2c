// VXAbr's runtime beside plain calls in the same run: a log line through the logger's queue to a
// sink beside formatting and calling the sink directly; a timer tick beside a std::function
// call; a guarded callback beside a plain one. Then checks that the process keeps exactly the
// library's two threads (logger queue and timer manager) with a thousand running timers.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyThread/CallbackHandler.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/Utils/Utils.h"
#include "atl/atlbase.h"
#include "support.h"
#include "win/kernel.h"
#include "win/tlhelp32.h"

namespace {

using namespace VXABR;

// The class whose guard() the benchmarks hand to timers and callback handlers; invalidateGuard()
// ends that guard before the locals captured by those callbacks go out of scope.
struct Owner : SharedBaseClass<Owner> {};

// Grows through the whole process and is never reset, so a reader must compare it with a start
// value of its own. Atomic because the sink is called from the logger's queue as well as directly
// from the benchmark thread.
std::atomic<int64_t> g_sunk{0};

void sink(LogLevel, const std::string&, const std::string& line) { g_sunk += static_cast<int64_t>(line.size() > 0); }

// Waits until the sink has seen count lines in all.
void waitForSunk(int64_t count) {
  while (g_sunk.load() < count) std::this_thread::yield();
}

// The loop times only the sending side; the wait for the queue comes after the loop, where the
// benchmark clock has stopped. The target is start + sent because g_sunk still holds the lines of
// earlier runs.
void BM_AbrLogLineThroughQueue(benchmark::State& state) {
  EasyLogger::setCallback(sink);
  const int64_t start = g_sunk.load();
  int64_t sent = 0;
  for (auto _ : state) {
    VXABR_LOGI("benchmark line %d with some text %s", 42, "payload");
    ++sent;
  }
  waitForSunk(start + sent);  // the lines have reached the sink
  state.SetItemsProcessed(state.iterations());
}
// Real time is compared because part of the work happens on another thread, which the CPU time of
// the benchmark thread would not show.
BENCHMARK(BM_AbrLogLineThroughQueue)->UseRealTime();

void BM_PlainLogLineDirect(benchmark::State& state) {
  // Held as a std::function so that the direct path also pays for an indirect call, and for
  // building the two std::string arguments on each iteration.
  const std::function<void(LogLevel, const std::string&, const std::string&)> direct = sink;
  for (auto _ : state) {
    char line[256];
    // The prefix has a fixed time text, but the thread id is fetched on every iteration, so that
    // call is part of the measured cost.
    std::snprintf(line, sizeof(line), "%s [VXABR:I<%u>]-[bench:1<f>] > benchmark line %d with some text %s",
                  "2025-12-19 11:14:02.007", currentThreadId(), 42, "payload");
    direct(LogInfo, "VXABR", line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLogLineDirect)->UseRealTime();

void BM_AbrTimerTick(benchmark::State& state) {
  auto owner = std::make_shared<Owner>();
  int64_t ticks = 0;
  // The callback refers to a local counter, so both the guard and the timer are invalidated before
  // the function returns.
  auto timer = EasyTimerManager::createTimer("benchTick", 0, owner->guard(), [&ticks](EasyTimer*, bool*) { ++ticks; });
  timer->fire(false, true);
  for (auto _ : state) timer->trigger();
  owner->invalidateGuard();
  timer->invalidate();
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_AbrTimerTick)->UseRealTime();

// Measures a round trip: the benchmark thread asks for a tick and spins until the callback has
// raised the atomic counter.
void BM_AbrTimerTickOnTimerThread(benchmark::State& state) {
  auto owner = std::make_shared<Owner>();
  std::atomic<int64_t> ticks{0};
  // The interval is an hour in milliseconds, far longer than a run, so the ticks seen here come
  // from fire and not from the period.
  auto timer = EasyTimerManager::createTimer("benchRoundTrip", 3600 * 1000, owner->guard(),
                                             [&ticks](EasyTimer*, bool*) { ++ticks; });
  for (auto _ : state) {
    // The count must be read before fire: a tick that arrived between fire and a later read would
    // already be included, and the loop below would wait for one more that does not come.
    const int64_t before = ticks.load();
    timer->fire(true, true);
    while (ticks.load() == before) std::this_thread::yield();
  }
  owner->invalidateGuard();
  timer->invalidate();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AbrTimerTickOnTimerThread)->UseRealTime();

void BM_StdFunctionCall(benchmark::State& state) {
  int64_t ticks = 0;
  bool suspend = false;
  // Has the same signature and the same body as the timer callbacks, so the difference in time is
  // what the timer adds around the call.
  const std::function<void(EasyTimer*, bool*)> callback = [&ticks](EasyTimer*, bool*) { ++ticks; };
  for (auto _ : state) callback(nullptr, &suspend);
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_StdFunctionCall)->UseRealTime();

void BM_AbrGuardedCallback(benchmark::State& state) {
  auto owner = std::make_shared<Owner>();
  // Built once outside the loop, so only invoke is timed. The owner stays alive and its guard
  // valid throughout, which makes every iteration take the path that runs the callback.
  CallbackHandler handler(owner->guard());
  int64_t calls = 0;
  const std::function<void()> callback = [&calls] { ++calls; };
  for (auto _ : state) handler.invoke(callback);
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_AbrGuardedCallback)->UseRealTime();

void BM_PlainCallback(benchmark::State& state) {
  int64_t calls = 0;
  const std::function<void()> callback = [&calls] { ++calls; };
  for (auto _ : state) callback();
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_PlainCallback)->UseRealTime();

// The number of threads of this process, from the system's process snapshot.
long processThreads() {
  // CHandle closes the snapshot on every return path, including the return from inside the loop.
  CHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return -1;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize holds the size of the structure beforehand.
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) return static_cast<long>(entry.cntThreads);
  }
  return -1;
}

// Runs a thousand timers for a while and counts the threads the library added to the process.
bool checkLibraryThreads(long before) {
  auto owner = std::make_shared<Owner>();
  std::atomic<int64_t> ticks{0};
  std::vector<std::shared_ptr<EasyTimer>> timers;
  // With 1000 timers, the 5000 ticks awaited below are five per timer on average, so the timers
  // are really running when the threads are counted. The deadline of 10 seconds ends the wait if
  // the ticks do not come.
  for (int i = 0; i < 1000; ++i) {
    timers.push_back(
        EasyTimerManager::createTimer("benchMany", 20, owner->guard(), [&ticks](EasyTimer*, bool*) { ++ticks; }));
    timers.back()->fire(false, true);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ticks.load() < 5000 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Counted while the timers still run, before their shared guard is invalidated. For example, 1
  // thread before and 3 now give a difference of 2, which passes.
  const long with = processThreads();
  owner->invalidateGuard();
  std::printf(
      "process threads: %ld before the library, %ld with 1000 running timers (%lld ticks): the library "
      "added %ld (expected 2)\n",
      before, with, static_cast<long long>(ticks.load()), with - before);
  return with - before == 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first call into the library, or threads it has already started would be
  // counted in the base and the difference would come out too small.
  const long before = processThreads();
  EasyLogger::setCallback(sink);
  // In each pair the library's benchmark comes first and its plain counterpart second.
  vxbench::runAndCompare(argc, argv,
                         {{"BM_AbrLogLineThroughQueue", "BM_PlainLogLineDirect"},
                          {"BM_AbrTimerTick", "BM_StdFunctionCall"},
                          {"BM_AbrTimerTickOnTimerThread", "BM_StdFunctionCall"},
                          {"BM_AbrGuardedCallback", "BM_PlainCallback"}});
  return checkLibraryThreads(before) ? 0 : 1;
}
