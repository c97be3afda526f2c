/*
 * Drives the logger through its macros and its log function and checks what reaches the installed
 * sink or the debugger output. The sink is shared by the whole process, so tests that install
 * their own put the quiet one back before they read the results. Queued lines are delivered on
 * another thread, so a test waits for a marker line or a counter first; synchronous lines have
 * arrived when the call returns. Several tests block the sink on purpose, to build up a queue
 * behind it. The last test runs in a child process, to see what the logger does once exit teardown
 * is over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AbrTestSupport.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyThread/EasyThreadManager.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/Utils/Utils.h"
#include "support/TestEnv.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FixedClockAndZone;

namespace {

// Taken while the program starts, on the main thread, which is also the thread that logs in the
// macro test, so the ids match.
const std::string kTid = std::to_string(currentThreadId());

// A free function in the unnamed namespace, so that the macro has to report it as
// {anonymous}::logFromHere.
void logFromHere() { VXABR_LOGI("macro line %d", 42); }

// Keeps background lines of the library out of the test output.
class QuietLog : public ::testing::Environment {
 public:
  void SetUp() override { EasyLogger::setCallback(abrtest::quietSink); }
};
// googletest takes ownership of the environment and deletes it. Registering from a static
// initialiser puts it in place before the tests run.
const ::testing::Environment* const kQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace

// Each row is logged with line number 12 and compared as a whole line, so a change in spacing,
// order or punctuation of the header fails here.
TEST(EasyLoggerTest, LineFormat) {
  AbrLogSink log;
  FixedClockAndZone clock(1766142842007LL, "UTC");  // 2025-12-19 11:14:02.007
  const std::string tid = std::to_string(currentThreadId());
  // Long enough to overflow the header. For the last-but-one row the text before the function name
  // takes 42 characters plus the thread id; with a five-digit id that is 47, so 79 of the 150
  // letters survive the cut at 126. The closing brackets are lost and the message follows
  // directly.
  const std::string longFunction(150, 'f');
  const std::string longMessage(300, 'm');
  struct Row {
    const char* what;
    LogLevel level;
    const char* file;
    const char* function;
    std::string message;
    std::string line;
  } rows[] = {
      {"the example line", LogInfo, "C:/src/Foo", "VXABR::Foo::bar", "done",
       "2025-12-19 11:14:02.007 [VXABR:I<" + tid + ">]-[Foo:12<VXABR::Foo::bar>] > done"},
      {"a path without a folder", LogDebug, "Bare.cpp", "f", "x",
       "2025-12-19 11:14:02.007 [VXABR:D<" + tid + ">]-[Bare.cpp:12<f>] > x"},
      {"one line feed removed", LogWarning, "a/B", "f", "ends\n",
       "2025-12-19 11:14:02.007 [VXABR:W<" + tid + ">]-[B:12<f>] > ends"},
      {"only one line feed removed", LogError, "a/B", "f", "ends\n\n",
       "2025-12-19 11:14:02.007 [VXABR:E<" + tid + ">]-[B:12<f>] > ends\n"},
      {"unknown level letter", static_cast<LogLevel>(7), "a/B", "f", "u",
       "2025-12-19 11:14:02.007 [VXABR:U<" + tid + ">]-[B:12<f>] > u"},
      {"header cut at 126, message whole", LogInfo, "a/B", longFunction.c_str(), longMessage,
       ("2025-12-19 11:14:02.007 [VXABR:I<" + tid + ">]-[B:12<" + longFunction).substr(0, 126) + longMessage},
      {"empty message", LogInfo, "a/B", "f", "", "2025-12-19 11:14:02.007 [VXABR:I<" + tid + ">]-[B:12<f>] > "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The address of the row is different for each row, so the wait below cannot be satisfied by
    // the marker of an earlier one.
    const std::string marker = formatString("%p", static_cast<const void*>(&row));
    EasyLogger::log(true, row.level, row.file, 12, row.function, "VXABR", "%s", row.message.c_str());
    EasyLogger::log(true, LogInfo, "a/B", 1, "f", "MARK", "%s", marker.c_str());
    ASSERT_TRUE(log.waitFor(marker));
    std::vector<AbrLogSink::Entry> entries = log.entries();
    ASSERT_GE(entries.size(), 2u);
    // The marker was logged right after the row's line and the queue keeps order, so the line
    // under test is the last entry but one.
    const AbrLogSink::Entry& entry = entries[entries.size() - 2];
    EXPECT_EQ(entry.line, row.line);
    EXPECT_EQ(entry.tag, "VXABR");
    EXPECT_EQ(entry.level, row.level);
  }
}

TEST(EasyLoggerTest, MacroNamesTheFileAndTheQualifiedFunction) {
  AbrLogSink log;
  logFromHere();
  ASSERT_TRUE(log.waitFor("macro line 42"));
  const std::string line = log.linesWith("macro line 42").front();
  // The macro passes the full source path; the line must carry only its last part, with the
  // extension kept.
  EXPECT_NE(line.find("[VXABR:I<" + kTid + ">]-[LoggerTest.cpp:"), std::string::npos) << line;
  EXPECT_NE(line.find("<{anonymous}::logFromHere>] > macro line 42"), std::string::npos) << line;

  // Pairs of a compiler's function text and the name wanted from it. The return type, the
  // parameter list and a trailing "[with T = ...]" go, while template arguments inside the name
  // stay: "static T* VXABR::SingletonBase<T>::shared() [with ...]" gives
  // "VXABR::SingletonBase<T>::shared". A lambda is reported as the function around it, whichever
  // way the compiler spells lambdas and unnamed namespaces.
  struct Row {
    const char* pretty;
    const char* name;
  } rows[] = {
      {"bool VXABR::EasyThread::start(bool)", "VXABR::EasyThread::start"},
      {"std::shared_ptr<VXABR::EasyThread> VXABR::EasyThreadManager::createThread(const std::string&)",
       "VXABR::EasyThreadManager::createThread"},
      {"static T* VXABR::SingletonBase<T>::shared() [with T = VXABR::EasyLogger]", "VXABR::SingletonBase<T>::shared"},
      {"VXABR::NormalQueue::start()::<lambda(VXABR::EasyAsyncEventQueue<X>*, const std::shared_ptr<X>&)>",
       "VXABR::NormalQueue::start"},
      {"VXABR::EasyThread::EasyThread(ThreadFunction, const std::string&)", "VXABR::EasyThread::EasyThread"},
      {"void f()", "f"},
      {"void (anonymous namespace)::logFromHere()", "{anonymous}::logFromHere"},
      {"auto (anonymous namespace)::A::run()::(anonymous class)::operator()(int) const", "{anonymous}::A::run"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pretty);
    const std::unique_ptr<const char[]> name(functionNameOf(row.pretty));  // kept for life by a call site
    EXPECT_STREQ(name.get(), row.name);
  }
}

TEST(EasyLoggerTest, LinesOfSeveralThreadsKeepEachThreadsOrder) {
  AbrLogSink log;
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes t while earlier writers
    // still run.
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) VXABR_LOGD("order-test %d %d", t, i);
    });
  }
  for (std::thread& w : writers) w.join();
  // Four threads with 200 lines each, so 800 lines must have arrived before the order is examined.
  ASSERT_TRUE(log.waitFor("order-test ", kThreads * kLines));
  std::map<int, int> next;
  for (const std::string& line : log.linesWith("order-test ")) {
    int t = -1;
    int i = -1;
    // Parsing starts at the found text because the header, with its own numbers, comes first.
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("order-test "), "order-test %d %d", &t, &i), 2);
    // A new key starts at 0, so each thread's first line must be number 0 and the next one higher
    // each time. A lost, repeated or swapped line breaks this, while lines of different threads
    // may mix freely.
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  EXPECT_EQ(next.size(), static_cast<size_t>(kThreads));
}

TEST(EasyLoggerTest, SinkReplacedAndRemoved) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::atomic<int> firstCount{0};
  std::atomic<int> secondCount{0};
  std::mutex mutex;
  EasyLogger::setCallback([&](LogLevel, const std::string&, const std::string& line) {
    std::lock_guard<std::mutex> held(mutex);
    // The line is stored before the counter rises, so a test that sees the count also finds the
    // line in the vector.
    if (line.find("sink-test") != std::string::npos) first.push_back(line), ++firstCount;
  });
  VXABR_LOGI("sink-test one");
  // The first line must be delivered before the sink is replaced: a line still queued for a
  // replaced sink is dropped.
  ASSERT_TRUE(vxtest::waitUntil([&] { return firstCount.load() == 1; }));

  EasyLogger::setCallback([&](LogLevel, const std::string&, const std::string& line) {
    std::lock_guard<std::mutex> held(mutex);
    if (line.find("sink-test") != std::string::npos) second.push_back(line), ++secondCount;
  });
  VXABR_LOGI("sink-test two");
  ASSERT_TRUE(vxtest::waitUntil([&] { return secondCount.load() == 1; }));

  // Without a sink: the debugger output, with one line feed; never the host's standard output.
  std::vector<std::string> debugger;
  std::atomic<int> debuggerCount{0};
  EasyLogger::setDebugOutput([&](const std::string& text) {
    std::lock_guard<std::mutex> held(mutex);
    if (text.find("sink-test") != std::string::npos) debugger.push_back(text), ++debuggerCount;
  });
  // Capturing starts before the sink is removed, so output that fell back to standard output would
  // be caught.
  testing::internal::CaptureStdout();
  EasyLogger::setCallback(nullptr);
  VXABR_LOGI("sink-test three");
  const bool written = vxtest::waitUntil([&] { return debuggerCount.load() == 1; });
  const std::string out = testing::internal::GetCapturedStdout();
  // Both callbacks refer to locals of this test, so they are replaced before the ASSERT below can
  // return and leave them dangling.
  EasyLogger::setDebugOutput(nullptr);
  EasyLogger::setCallback(abrtest::quietSink);
  ASSERT_TRUE(written);

  std::lock_guard<std::mutex> held(mutex);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("> sink-test one"), std::string::npos);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find("> sink-test two"), std::string::npos);
  ASSERT_EQ(debugger.size(), 1u);
  // The message itself has no line feed. Matching the exact end proves that one was added and not
  // two, since a second one would shift the comparison.
  const std::string tail = "> sink-test three\n";
  ASSERT_GE(debugger[0].size(), tail.size());
  EXPECT_EQ(debugger[0].substr(debugger[0].size() - tail.size()), tail);
  EXPECT_EQ(out, "");
}

TEST(EasyLoggerTest, LinesMadeForARemovedSinkAreDroppedNotPrinted) {
  // The queue thread is held in a line of the first sink while more lines are made for it; then,
  // from inside that line, the sink is removed (as a host that de-initialises from a line does)
  // or replaced.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    std::mutex mutex;
    std::vector<std::string> firstLines;
    std::vector<std::string> secondLines;
    std::vector<std::string> debugger;
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    EasyLogger::setDebugOutput([&](const std::string& text) {
      std::lock_guard<std::mutex> held(mutex);
      if (text.find("drop-test") != std::string::npos) debugger.push_back(text);
    });
    std::atomic<uint64_t> first{0};
    std::atomic<bool> swapped{false};
    // setCallback gives back a number that identifies the sink, and the sink uses it later to
    // remove itself. It is stored before the hold line is logged and read on the queue thread,
    // hence the atomic.
    first = EasyLogger::setCallback([&](LogLevel, const std::string&, const std::string& line) {
      if (line.find("drop-test") == std::string::npos) return;
      {
        // The mutex is held just for the append. Keeping it through the spin below would block
        // other callbacks and the polling that use it.
        std::lock_guard<std::mutex> held(mutex);
        firstLines.push_back(line);
      }
      if (line.find("drop-test hold") == std::string::npos) return;
      holding = true;
      while (!release) std::this_thread::yield();
      if (replaced) {
        EasyLogger::setCallback([&](LogLevel, const std::string&, const std::string& line) {
          std::lock_guard<std::mutex> held(mutex);
          if (line.find("drop-test") != std::string::npos) secondLines.push_back(line);
        });
      } else {
        // Removes the sink by its number, from within the sink's own call.
        EasyLogger::clearCallback(first);
      }
      swapped = true;
    });
    testing::internal::CaptureStdout();
    VXABR_LOGI("drop-test hold");
    // The outcomes are kept in variables and asserted after the clean-up. An early return here
    // would leave output capturing on and callbacks installed that refer to dead locals.
    const bool wasHolding = vxtest::waitUntil([&] { return holding.load(); });
    // Made while the first sink is still installed but delivered only after the swap, so it
    // belongs to a sink that is gone and must vanish. It may not move on to the second sink or to
    // the debugger output.
    VXABR_LOGI("drop-test queued for the first sink");
    release = true;
    const bool wasSwapped = vxtest::waitUntil([&] { return swapped.load(); });
    VXABR_LOGI("drop-test after");
    // A line made after it goes to what is there now: the second sink, or the debugger output.
    const bool after = vxtest::waitUntil([&] {
      std::lock_guard<std::mutex> held(mutex);
      return (replaced ? secondLines.size() : debugger.size()) == 1;
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EasyLogger::setDebugOutput(nullptr);
    EasyLogger::setCallback(abrtest::quietSink);
    ASSERT_TRUE(wasHolding);
    ASSERT_TRUE(wasSwapped);
    ASSERT_TRUE(after);
    std::lock_guard<std::mutex> held(mutex);
    ASSERT_EQ(firstLines.size(), 1u) << "the queued line reached the first sink after it was gone";
    const std::vector<std::string>& now = replaced ? secondLines : debugger;
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0].find("drop-test after"), std::string::npos);
    // The destination that does not apply in this round must have stayed empty.
    EXPECT_EQ((replaced ? debugger : secondLines).size(), 0u);
    EXPECT_EQ(out, "");
  }
}

// A sink slower than the lines: at most kMaxQueuedLines wait. The oldest go first, and the next
// line delivered after them is preceded by a warning with their number.
TEST(EasyLoggerTest, WaitingLinesAreBoundedOldestDroppedAndCounted) {
  std::mutex mutex;
  std::vector<std::pair<LogLevel, std::string>> lines;
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  EasyLogger::setCallback([&](LogLevel level, const std::string&, const std::string& line) {
    // The warning about dropped lines comes from the logger and lacks the test's prefix, so it is
    // let through by its own text.
    if (line.find("bound-test") == std::string::npos && line.find("log lines dropped") == std::string::npos) return;
    if (line.find("bound-test hold") != std::string::npos) {
      holding = true;
      while (!release) std::this_thread::yield();
    }
    std::lock_guard<std::mutex> held(mutex);
    lines.emplace_back(level, line);
  });
  VXABR_LOGI("bound-test hold");
  // Once the sink holds this line, it no longer takes up a place in the queue, so the lines that
  // follow have the full kMaxQueuedLines to fill.
  ASSERT_TRUE(vxtest::waitUntil([&] { return holding.load(); }));
  const int kExtra = 250;
  const int total = static_cast<int>(EasyLogger::kMaxQueuedLines) + kExtra;
  for (int i = 0; i < total; ++i) VXABR_LOGI("bound-test line %d", i);
  release = true;
  // The newest line is never the one dropped and comes last, so its arrival means that the queue
  // has been worked off.
  const bool all = vxtest::waitUntil([&] {
    std::lock_guard<std::mutex> held(mutex);
    return !lines.empty() && lines.back().second.find("bound-test line " + std::to_string(total - 1)) != std::string::npos;
  });
  EasyLogger::setCallback(abrtest::quietSink);
  ASSERT_TRUE(all);
  std::lock_guard<std::mutex> held(mutex);
  // The held line, the count of the dropped ones, then the newest kMaxQueuedLines in order.
  ASSERT_EQ(lines.size(), EasyLogger::kMaxQueuedLines + 2);
  EXPECT_NE(lines[0].second.find("bound-test hold"), std::string::npos);
  EXPECT_EQ(lines[1].first, LogWarning);
  EXPECT_NE(lines[1].second.find("> " + std::to_string(kExtra) + " log lines dropped"), std::string::npos)
      << lines[1].second;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string want = "bound-test line " + std::to_string(kExtra + static_cast<int>(i) - 2);
    ASSERT_NE(lines[i].second.find(want), std::string::npos) << lines[i].second;
  }
}

// A sink that throws loses its line and nothing else: the queue goes on with the next.
TEST(EasyLoggerTest, SinkThatThrowsLosesOnlyItsLine) {
  std::atomic<int> delivered{0};
  EasyLogger::setCallback([&](LogLevel, const std::string&, const std::string& line) {
    if (line.find("throw-test") == std::string::npos) return;
    // Counted before the throw, so the lines that fail are included in the total.
    ++delivered;
    if (line.find("throw-test throws") != std::string::npos) throw std::runtime_error("sink failed");
  });
  VXABR_LOGI("throw-test throws");
  // The false argument writes on the caller's thread. The exception must be caught inside the
  // logger here too, or it would leave the macro and end this test.
  VXABR_LOG_WITH(false, LogInfo, "VXABR", "throw-test throws at once");
  VXABR_LOGI("throw-test after");
  // Two lines that throw and the one after them make three deliveries.
  const bool both = vxtest::waitUntil([&] { return delivered.load() == 3; });
  EasyLogger::setCallback(abrtest::quietSink);
  EXPECT_TRUE(both);
}

TEST(EasyLoggerTest, SynchronousLineIsWrittenOnTheCallersThread) {
  // A plain integer is enough, because the sink writes it on the thread that reads it.
  uint32_t writer = 0;
  std::atomic<bool> got{false};
  EasyLogger::setCallback([&](LogLevel, const std::string&, const std::string& line) {
    if (line.find("sync-test") == std::string::npos) return;
    writer = currentThreadId();
    got = true;
  });
  VXABR_LOG_WITH(false, LogInfo, "VXABR_S", "sync-test");
  // Checked without waiting on purpose: a line that was only queued could still be missing at this
  // point.
  EXPECT_TRUE(got.load()) << "written before log returned";
  EXPECT_EQ(writer, currentThreadId());
  EasyLogger::setCallback(abrtest::quietSink);
}

// Values below LogDebug are dropped on the queued path and on the synchronous one, including a
// negative value that is no named level.
TEST(EasyLoggerTest, LevelsBelowDebugAreDropped) {
  AbrLogSink log;
  EasyLogger::log(true, LogVerbose, "a/B", 1, "f", "VXABR", "level-test verbose");
  EasyLogger::log(true, static_cast<LogLevel>(-3), "a/B", 1, "f", "VXABR", "level-test negative");
  EasyLogger::log(false, LogVerbose, "a/B", 1, "f", "VXABR", "level-test verbose sync");
  // Queued last, so once it arrives the earlier lines would have arrived too, and a count of one
  // proves that they were dropped.
  EasyLogger::log(true, LogDebug, "a/B", 1, "f", "VXABR", "level-test debug");
  ASSERT_TRUE(log.waitFor("level-test debug"));
  EXPECT_EQ(log.linesWith("level-test").size(), 1u);
}

namespace {

// Globals rather than locals of the test, because the exit handler takes no arguments and runs
// after the test body. Atomics of these types have no destructor work, so they remain usable this
// late.
std::atomic<bool> g_tornDown{false};
std::atomic<int> g_linesAfterTeardown{0};
std::atomic<int> g_deliveredBeforeExit{0};

// Runs at every exit of this program after the library's exit hooks: it is registered while the
// program starts, before any singleton of the library exists.
void afterTeardown() {
  // Raised first, so that a line delivered from here on is counted by the child's sink.
  g_tornDown = true;
  VXABR_LOGE("after teardown, queued");
  VXABR_LOG_WITH(false, LogError, "VXABR", "after teardown, at once");
  // Thread creation must be refused by now. Each failure has its own exit code: 2 for a line
  // written, 3 for a thread created, 4 for no timer object, 5 for a sink that never received its
  // line. _Exit is used because calling exit again from an exit handler is undefined.
  if (EasyThreadManager::shared()->createThread("late", nullptr, nullptr)) std::_Exit(3);
  auto timer = EasyTimerManager::createTimer("late", 0, nullptr, [](EasyTimer*, bool*) {});
  // Unlike a thread, a timer object is still handed out after teardown, and firing it must be
  // harmless.
  if (!timer) std::_Exit(4);
  timer->fire(false, true);
  // The counter is raised only by the sink that the child process installs, so in the normal test
  // run this check passes and the exit code is left alone.
  if (g_linesAfterTeardown.load() != 0) std::_Exit(2);
}
const int kAfterTeardownRegistered = std::atexit(&afterTeardown);

}  // namespace

TEST(EasyLoggerExitTest, NothingIsWrittenAfterExitTeardown) {
  ASSERT_EQ(kAfterTeardownRegistered, 0);
  // A fresh process: the library's singletons are made after afterTeardown was registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must end with code 0, which happens only if afterTeardown finds nothing to complain
  // about. Before exiting, the child waits up to 10 seconds for one line to reach the sink.
  // Without that step, a logger that never delivered anything would pass as well.
  EXPECT_EXIT(
      {
        EasyLogger::setCallback([](LogLevel, const std::string&, const std::string& line) {
          // Reads the flag at delivery time, so a line made before the exit but delivered after
          // teardown counts as well.
          if (g_tornDown) ++g_linesAfterTeardown;
          if (line.find("before exit") != std::string::npos) ++g_deliveredBeforeExit;
        });
        auto timer = EasyTimerManager::createTimer("exitTimer", 10, nullptr,
                                                   [](EasyTimer*, bool*) { VXABR_LOGD("tick of a timer at exit"); });
        timer->fire(false, true);
        VXABR_LOGI("before exit");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (g_deliveredBeforeExit.load() == 0 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
        if (g_deliveredBeforeExit.load() == 0) std::_Exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
