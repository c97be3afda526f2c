#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/SharedBase/SingletonBase.h"

namespace VXABR {

// Levels of a log line; the line carries the letter V, D, I, W or E (U for any other value).
enum LogLevel : int32_t {
  LogVerbose = 0,
  LogDebug = 1,
  LogInfo = 2,
  LogWarning = 3,
  LogError = 4,
};

class EasyLogger;
class NormalQueue;

// One finished line on its way to the sink.
struct LogRecord {
  EasyLogger* logger = nullptr;
  LogLevel level = LogVerbose;
  std::string tag;
  std::string line;
  uint64_t sink = 0;  // the sink installed when the line was made, 0 for none
};

// The library's one logging facility. A line is built on the calling thread as
// "<local time> [<tag>:<letter><<thread id>>]-[<file>:<line><<function>>] > <message>"
// (the part before the message cut at 126 characters) and, as a rule, written by the logger's
// queue thread (loggerQueue-abr-thread) to the sink: the callback when one is set, otherwise the
// debugger output. The library never writes to its host's standard output. A line made while a
// callback was installed goes to that callback only: once it has been removed or replaced the
// line is dropped. Lines below LogDebug are dropped; once library teardown has begun every line
// is dropped. At most kMaxQueuedLines lines wait for the queue thread: when a sink is slower than
// the lines come, the oldest waiting lines are dropped, and the next line delivered is preceded
// by one warning line "<n> log lines dropped".
class EasyLogger : public SingletonBase<EasyLogger> {
 public:
  using Callback = std::function<void(LogLevel level, const std::string& tag, const std::string& line)>;
  // Where the debugger output goes; the line arrives with its line feed.
  using DebugOutput = std::function<void(const std::string& text)>;

  static constexpr size_t kMaxQueuedLines = 1000;

  // The entry point of every line. async false writes the line at once on the calling thread.
  static void log(bool async, LogLevel level, const char* file, int line, const char* function, const char* tag,
                  const char* format, ...) __attribute__((format(printf, 7, 8)));

  // Replaces the sink; an empty function restores the debugger output. Makes the logger if
  // needed. Returns a number that names this sink for clearCallback.
  static uint64_t setCallback(Callback callback);
  // Removes the sink that setCallback numbered serial, unless another has replaced it since.
  // Returns once no line is being delivered to it.
  static void clearCallback(uint64_t serial);
  // Waits (at most timeoutMs) until the lines queued before the call have been delivered; returns
  // at once on the logger's own thread.
  static void drain(int64_t timeoutMs);

  // Replaces the debugger output (standard error until set; an empty function restores it).
  static void setDebugOutput(DebugOutput output);

  // Outputs one line to the current sink.
  void write(const LogRecord& record);

 protected:
  void onExit() override;
  ~EasyLogger() override = default;
  void onStart() override;
  int onStop() override;

 private:
  friend class SingletonBase<EasyLogger>;
  EasyLogger() = default;

  void logV(bool async, LogLevel level, const char* file, int line, const char* function, const char* tag,
            const char* format, va_list args) __attribute__((format(printf, 8, 0)));
  std::shared_ptr<NormalQueue> queue() const;
  // Takes a line for the queue thread, dropping the oldest waiting one when full.
  void enqueue(LogRecord record);
  // On the queue thread: delivers the lines that were waiting when it began.
  void deliverWaiting();
  // The text of a line as log() builds it.
  static std::string lineText(LogLevel level, const char* file, int line, const char* function, const char* tag,
                              const std::string& message);

  std::shared_ptr<NormalQueue> m_queue;  // read and written through the atomic shared_ptr functions
  std::atomic<int32_t> m_minLevel{LogDebug};
  EasyMutex m_lock;  // guards the sinks and the output of each line
  Callback m_callback;
  uint64_t m_callbackSerial = 0;
  // The serial of the installed callback, 0 without one; read without the lock by log().
  std::atomic<uint64_t> m_sink{0};
  DebugOutput m_debugOutput;

  std::mutex m_waitingLock;  // guards the three below
  std::deque<LogRecord> m_waiting;
  uint64_t m_dropped = 0;
  bool m_deliveryQueued = false;  // a deliverWaiting is queued or running
};

// The qualified name of the function that __PRETTY_FUNCTION__ describes ("VXABR::EasyThread::start"),
// kept for the life of the process.
const char* functionNameOf(const char* prettyFunction);

}  // namespace VXABR

#define VXABR_LOG_WITH(async, level, tag, ...)                                                    \
  do {                                                                                            \
    static const char* const vxabrFunction_ = ::VXABR::functionNameOf(__PRETTY_FUNCTION__);       \
    ::VXABR::EasyLogger::log(async, level, __FILE__, __LINE__, vxabrFunction_, tag, __VA_ARGS__); \
  } while (0)

// Lines of the library, tag "VXABR", through the queue.
#define VXABR_LOGD(...) VXABR_LOG_WITH(true, ::VXABR::LogDebug, "VXABR", __VA_ARGS__)
#define VXABR_LOGI(...) VXABR_LOG_WITH(true, ::VXABR::LogInfo, "VXABR", __VA_ARGS__)
#define VXABR_LOGW(...) VXABR_LOG_WITH(true, ::VXABR::LogWarning, "VXABR", __VA_ARGS__)
#define VXABR_LOGE(...) VXABR_LOG_WITH(true, ::VXABR::LogError, "VXABR", __VA_ARGS__)
