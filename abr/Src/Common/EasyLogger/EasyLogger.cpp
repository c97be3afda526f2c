#include "Common/EasyLogger/EasyLogger.h"

#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyThread/NormalQueue.h"
#include "Common/Utils/Utils.h"

namespace VXABR {

namespace {

// The part of a line before the message is cut at this many characters.
constexpr size_t kMaxHeaderChars = 126;

char levelLetter(int32_t level) {
  switch (level) {
    case LogVerbose: return 'V';
    case LogDebug: return 'D';
    case LogInfo: return 'I';
    case LogWarning: return 'W';
    case LogError: return 'E';
    default: return 'U';
  }
}

// Set while the logger's queue thread delivers a line.
thread_local bool t_delivering = false;

// The last piece of a source path: its file name.
const char* fileNameOf(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

const char* functionNameOf(const char* prettyFunction) {
  // "<return type> <qualified name>(<parameters>)<qualifiers>": the qualified name is the word
  // that ends at the first "(" outside angle brackets.
  std::string pretty(prettyFunction ? prettyFunction : "");
  // Clang writes "(anonymous namespace)" where GCC writes "{anonymous}"; one spelling, without the "(".
  // (Call sites run during exit as well: nothing here may have a destructor.)
  constexpr char kClangAnonymous[] = "(anonymous namespace)";
  for (size_t at = pretty.find(kClangAnonymous); at != std::string::npos; at = pretty.find(kClangAnonymous, at))
    pretty.replace(at, sizeof kClangAnonymous - 1, "{anonymous}");
  int depth = 0;
  size_t open = pretty.size();
  for (size_t i = 0; i < pretty.size(); ++i) {
    const char c = pretty[i];
    if (c == '<') ++depth;
    if (c == '>' && depth > 0) --depth;
    if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  size_t begin = 0;
  depth = 0;
  for (size_t i = open; i-- > 0;) {
    const char c = pretty[i];
    if (c == '>') ++depth;
    if (c == '<' && depth > 0) --depth;
    if (c == ' ' && depth == 0) {
      begin = i + 1;
      break;
    }
  }
  // Each call site asks once and keeps the pointer: the text is never freed.
  const size_t length = open - begin;
  char* name = new char[length + 1];
  std::memcpy(name, pretty.data() + begin, length);
  name[length] = '\0';
  return name;
}

void EasyLogger::log(bool async, LogLevel level, const char* file, int line, const char* function, const char* tag,
                     const char* format, ...) {
  if (isClosing()) return;
  EasyLogger* logger = shared();
  if (!logger) return;
  if (static_cast<int32_t>(level) < logger->m_minLevel.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  try {
    logger->logV(async, level, file, line, function, tag, format, args);
  } catch (const std::bad_alloc&) {
    // A line that cannot be built is dropped.
  }
  va_end(args);
}

void EasyLogger::logV(bool async, LogLevel level, const char* file, int line, const char* function, const char* tag,
                      const char* format, va_list args) {
  std::string text = lineText(level, file, line, function, tag, formatStringV(format, args));
  LogRecord record{this, level, tag ? tag : "", std::move(text), m_sink.load(std::memory_order_acquire)};
  if (!async) {
    write(record);
    return;
  }
  enqueue(std::move(record));
}

std::string EasyLogger::lineText(LogLevel level, const char* file, int line, const char* function, const char* tag,
                                 const std::string& message) {
  std::string text =
      formatString("%s [%s:%c<%lld>]-[%s:%d<%s>] > ", timestampText().c_str(), tag ? tag : "", levelLetter(level),
                   static_cast<long long>(currentThreadId()), fileNameOf(file), line, function ? function : "");
  if (text.size() > kMaxHeaderChars) text.resize(kMaxHeaderChars);
  text += message;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void EasyLogger::enqueue(LogRecord record) {
  std::shared_ptr<NormalQueue> q = queue();
  if (!q) return;
  {
    std::lock_guard<std::mutex> held(m_waitingLock);
    if (m_waiting.size() >= kMaxQueuedLines) {
      m_waiting.pop_front();
      ++m_dropped;
    }
    m_waiting.push_back(std::move(record));
    if (m_deliveryQueued) return;
    m_deliveryQueued = true;
  }
  if (!q->pushTask([this] { deliverWaiting(); })) {
    // The queue has stopped for good: what waits is never delivered.
    std::lock_guard<std::mutex> held(m_waitingLock);
    m_waiting.clear();
    m_deliveryQueued = false;
  }
}

void EasyLogger::deliverWaiting() {
  size_t left = 0;
  {
    std::lock_guard<std::mutex> held(m_waitingLock);
    left = m_waiting.size();
  }
  // Only the lines that waited when this began: a drain mark queued meanwhile comes next, and
  // lines that came since are delivered by the next round.
  t_delivering = true;
  for (; left > 0; --left) {
    LogRecord record;
    uint64_t dropped = 0;
    {
      std::lock_guard<std::mutex> held(m_waitingLock);
      if (m_waiting.empty()) break;
      record = std::move(m_waiting.front());
      m_waiting.pop_front();
      dropped = m_dropped;
      m_dropped = 0;
    }
    if (dropped > 0) {
      const std::string message = formatString("%llu log lines dropped", static_cast<unsigned long long>(dropped));
      write(LogRecord{this, LogWarning, "VXABR",
                      lineText(LogWarning, __FILE__, __LINE__, "VXABR::EasyLogger::deliverWaiting", "VXABR", message),
                      record.sink});
    }
    write(record);
  }
  t_delivering = false;
  std::shared_ptr<NormalQueue> q = queue();
  {
    std::lock_guard<std::mutex> held(m_waitingLock);
    if (m_waiting.empty()) {
      m_deliveryQueued = false;
      return;
    }
  }
  if (!q || !q->pushTask([this] { deliverWaiting(); })) {
    std::lock_guard<std::mutex> held(m_waitingLock);
    m_waiting.clear();
    m_deliveryQueued = false;
  }
}

uint64_t EasyLogger::setCallback(Callback callback) {
  EasyLogger* logger = shared();
  if (!logger) return 0;
  ScopedLock held(&logger->m_lock);
  logger->m_callback = std::move(callback);
  const uint64_t serial = ++logger->m_callbackSerial;
  logger->m_sink.store(logger->m_callback ? serial : 0, std::memory_order_release);
  return serial;
}

void EasyLogger::clearCallback(uint64_t serial) {
  EasyLogger* logger = shared();
  if (!logger) return;
  ScopedLock held(&logger->m_lock);
  if (logger->m_callbackSerial != serial) return;
  logger->m_callback = nullptr;
  ++logger->m_callbackSerial;
  logger->m_sink.store(0, std::memory_order_release);
}

void EasyLogger::drain(int64_t timeoutMs) {
  if (t_delivering || isClosing()) return;
  EasyLogger* logger = shared();
  if (!logger) return;
  std::shared_ptr<NormalQueue> q = logger->queue();
  if (!q) return;
  struct Mark {
    std::mutex mutex;
    std::condition_variable passed;
    bool done = false;
  };
  auto mark = std::make_shared<Mark>();
  const bool queued = q->pushTask([mark] {
    std::lock_guard<std::mutex> held(mark->mutex);
    mark->done = true;
    mark->passed.notify_all();
  });
  if (!queued) return;
  std::unique_lock<std::mutex> held(mark->mutex);
  mark->passed.wait_for(held, std::chrono::milliseconds(timeoutMs), [&] { return mark->done; });
}

void EasyLogger::setDebugOutput(DebugOutput output) {
  EasyLogger* logger = shared();
  if (!logger) return;
  ScopedLock held(&logger->m_lock);
  logger->m_debugOutput = std::move(output);
}

void EasyLogger::write(const LogRecord& record) {
  ScopedLock held(&m_lock);
  // A line made for a callback that has gone since (its host de-initialised) is dropped: it is
  // neither handed to another host nor written anywhere else.
  if (record.sink != 0 && record.sink != m_sink.load(std::memory_order_relaxed)) return;
  if (m_callback) {
    // A copy: the sink may replace itself from inside the call (a host that de-initialises from a line).
    const Callback callback = m_callback;
    // A sink that throws loses its line, nothing more (the host's own log call is guarded where
    // it is made).
    try {
      callback(record.level, record.tag, record.line);
    } catch (...) {
    }
    return;
  }
  const std::string debugText = record.line + "\n";
  if (m_debugOutput) {
    try {
      m_debugOutput(debugText);
    } catch (...) {
    }
  } else {
    std::fputs(debugText.c_str(), stderr);
  }
}

std::shared_ptr<NormalQueue> EasyLogger::queue() const { return std::atomic_load(&m_queue); }

void EasyLogger::onStart() {
  std::shared_ptr<NormalQueue> q;
  try {
    q = std::make_shared<NormalQueue>("logger");
  } catch (const std::bad_alloc&) {
    return;  // without a queue, asynchronous lines are dropped
  }
  std::atomic_store(&m_queue, q);
  q->start();
}

void EasyLogger::onExit() {
  SingletonBase<EasyLogger>::onExit();
  if (std::shared_ptr<NormalQueue> q = queue()) q->stop(false);
}

int EasyLogger::onStop() {
  if (std::shared_ptr<NormalQueue> q = queue()) q->stop(true);
  return 0;
}

}  // namespace VXABR
