#include "framework/base/Log.h"

#include <QDebug>
#include <QDir>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "framework/base/ProcessEnd.h"
#include "framework/utils/PathUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "vxplatform/paths.h"
#include "win/windows.h"

namespace {

constexpr size_t kMaxFileSize = 0x500000;
// Rotated files kept of the main and p2p logs, and of the web log.
constexpr size_t kLogFiles = 3;
constexpr size_t kWebLogFiles = 1;
constexpr size_t kPrefixSize = 2048;

// A log file is written only as a regular file of this user under its own name: a link or a file that another
// user planted there is refused before anything is opened through it, and the file spdlog then opens is
// replaced by the one checked.
spdlog::file_event_handlers ownFileOnly() {
  auto checked = std::make_shared<int>(-1);
  spdlog::file_event_handlers handlers;
  handlers.before_open = [checked](const spdlog::filename_t& file) {
    if (*checked >= 0) ::close(*checked);
    const std::string folder = spdlog::details::os::dir_name(file);
    if (!folder.empty()) QDir().mkpath(QString::fromStdString(folder));
    *checked = vxplatform::openOwnFileForAppend(file);
    if (*checked < 0) throw spdlog::spdlog_ex("log file " + file + " is not a file of this user's own", errno);
  };
  handlers.after_open = [checked](const spdlog::filename_t&, std::FILE* stream) {
    const int fd = *checked;
    *checked = -1;
    if (fd < 0) return;
    ::dup3(fd, ::fileno(stream), O_CLOEXEC);
    ::close(fd);
  };
  return handlers;
}

// Lines end as they do on Windows: the files are read there too.
std::shared_ptr<spdlog::logger> makeLogger(const std::string& name, const std::string& path, size_t maxFiles) {
  try {
    auto logger = spdlog::rotating_logger_mt(name, path, kMaxFileSize, maxFiles, false, ownFileOnly());
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%+", spdlog::pattern_time_type::local, std::string("\r\n")));
    logger->set_level(spdlog::level::debug);
    return logger;
  } catch (const std::exception& e) {
    qDebug().noquote() << "log init failed:" << QString::fromUtf8(name.c_str()) << e.what();
    return nullptr;
  }
}

// One line's text, the prefix and then the message; on the stack unless the line is long.
using LineBuffer = fmt::basic_memory_buffer<char, 512>;

void appendText(LineBuffer& buf, const char* text) { buf.append(text, text + std::strlen(text)); }

void appendNumber(LineBuffer& buf, int value) {
  const fmt::format_int digits(value);
  buf.append(digits.data(), digits.data() + digits.size());
}

// "[pid][tid] ".
void appendIds(LineBuffer& buf) {
  buf.push_back('[');
  appendNumber(buf, static_cast<int>(GetCurrentProcessId()));
  buf.append(std::string_view("]["));
  appendNumber(buf, static_cast<int>(GetCurrentThreadId()));
  buf.append(std::string_view("] "));
}

// "[method:line] [pid][tid] ".
void appendMethodPrefix(LineBuffer& buf, const char* method, int line) {
  buf.push_back('[');
  appendText(buf, method ? method : "");
  buf.push_back(':');
  appendNumber(buf, line);
  buf.append(std::string_view("] "));
  appendIds(buf);
}

void appendHex(LineBuffer& buf, unsigned long long value, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char text[16];
  int n = 0;
  do {
    text[15 - n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  buf.append(text + 16 - n, text + 16);
}

// Writes the format as vsnprintf would when it holds only the conversions written here: %d %i %u
// %x %X (each also with l or ll), %s, %c and %%, without flags, width or precision. False, with
// part of the text written and `args` used up, at the first other conversion.
bool appendPlain(LineBuffer& buf, const char* format, va_list args) {
  const char* p = format;
  for (;;) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      appendText(buf, p);
      return true;
    }
    buf.append(p, percent);
    p = percent + 1;
    int longs = 0;
    while (*p == 'l' && longs < 2) {
      ++longs;
      ++p;
    }
    const char kind = *p++;
    switch (kind) {
      case '%':
        if (longs != 0) return false;
        buf.push_back('%');
        break;
      case 'd':
      case 'i': {
        const long long value = longs == 0   ? va_arg(args, int)
                                : longs == 1 ? va_arg(args, long)
                                             : va_arg(args, long long);
        const fmt::format_int digits(value);
        buf.append(digits.data(), digits.data() + digits.size());
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const unsigned long long value = longs == 0   ? va_arg(args, unsigned int)
                                         : longs == 1 ? va_arg(args, unsigned long)
                                                      : va_arg(args, unsigned long long);
        if (kind == 'u') {
          const fmt::format_int digits(value);
          buf.append(digits.data(), digits.data() + digits.size());
        } else {
          appendHex(buf, value, kind == 'X');
        }
        break;
      }
      case 's': {
        if (longs != 0) return false;  // wide text
        const char* text = va_arg(args, const char*);
        appendText(buf, text ? text : "(null)");
        break;
      }
      case 'c':
        if (longs != 0) return false;
        buf.push_back(static_cast<char>(va_arg(args, int)));
        break;
      default: return false;
    }
  }
}

// Appends the printf-formatted text; nothing when the format is absent or fails.
void appendFormatted(LineBuffer& buf, const char* format, va_list args) {
  if (!format) return;
  const size_t start = buf.size();
  va_list plain;
  va_copy(plain, args);
  const bool written = appendPlain(buf, format, plain);
  va_end(plain);
  if (written) return;
  buf.resize(start);
  buf.resize(buf.capacity());
  va_list first;
  va_copy(first, args);
  const int n = std::vsnprintf(buf.data() + start, buf.size() - start, format, first);
  va_end(first);
  if (n < 0) {
    buf.resize(start);
    return;
  }
  const size_t length = static_cast<size_t>(n);
  if (length >= buf.size() - start) {
    buf.resize(start + length + 1);
    std::vsnprintf(buf.data() + start, length + 1, format, args);
  }
  buf.resize(start + length);
}

// The level of the line that echo() is handing to Qt on this thread (spdlog's), -1 outside echo().
thread_local int t_echoLevel = -1;
// Open KeptFromConsole scopes on this thread.
thread_local int t_keptFromConsole = 0;
std::atomic<bool> g_consoleEverything{true};
std::atomic<QtMessageHandler> g_consoleNext{nullptr};

// The console filter of setConsoleVerbose: a line that is not kept goes nowhere. The pages' console lines
// (console.log of QML, category "js" or "qml") are kept: the pages write there for a person to read.
void consoleFilter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool page =
      context.category && (std::strcmp(context.category, "js") == 0 || std::strcmp(context.category, "qml") == 0);
  const bool kept = t_echoLevel >= 0 ? t_echoLevel >= spdlog::level::warn && t_keptFromConsole == 0
                                     : page || (type != QtDebugMsg && type != QtInfoMsg);
  if (!kept && !g_consoleEverything.load(std::memory_order_relaxed)) return;
  if (const QtMessageHandler next = g_consoleNext.load()) next(type, context, text);
}

// Hands the echo text to Qt's message handler as QDebug would hand it, without QDebug's text
// stream, which costs more than the file write: the text decoded from the local 8-bit encoding,
// with the context of a qDebug() call. A line in ASCII, which every local encoding reads alike, is
// widened into a text kept per thread instead of a new one per line, unless that text is still
// with a handler further up (one that logs).
// A line logged at process exit, after the thread's own objects are gone (a singleton's
// destructor), takes a new text as well.
void echo(const char* bytes, size_t size) {
  thread_local bool reusedGone = false;  // trivial, so still readable once the text below is destroyed
  struct ReusedText {
    QString text;
    ~ReusedText() { reusedGone = true; }
  };
  thread_local bool reusedInUse = false;
  const QMessageLogContext context(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, "default");
  const int length = static_cast<int>(size);
  unsigned char any = 0;
  for (size_t i = 0; i < size; ++i) any |= static_cast<unsigned char>(bytes[i]);
  if (any >= 0x80 || reusedInUse || reusedGone) {
    qt_message_output(QtDebugMsg, context, QString::fromLocal8Bit(bytes, length));
    return;
  }
  thread_local ReusedText reusedText;
  QString& reused = reusedText.text;
  reused.resize(length);
  QChar* out = reused.data();
  for (int i = 0; i < length; ++i) out[i] = QChar(static_cast<ushort>(static_cast<unsigned char>(bytes[i])));
  struct InUse {
    InUse() { reusedInUse = true; }
    ~InUse() { reusedInUse = false; }
  } inUse;
  qt_message_output(QtDebugMsg, context, reused);
}

// One line through `logger`: the prefix "[method:line] [pid][tid] " (at most kPrefixSize - 1
// bytes, as the fixed prefix block always held), or only "[pid][tid] " for the web log, then the
// message; flushed at once. With a tag, the line is echoed as `qDebug().noquote() << tag << line`
// echoes it: the tag and the line joined by one blank. Nothing is written when memory runs out.
void writeLine(spdlog::logger& logger, spdlog::level::level_enum level, const char* echoTag, bool withMethod,
               const char* method, int line, const char* format, va_list args) {
  try {
    // The echo's tag stands in front of the line, so both come from the one buffer.
    LineBuffer buf;
    if (echoTag) {
      appendText(buf, echoTag);
      buf.push_back(' ');
    }
    const size_t start = buf.size();
    if (withMethod) {
      appendMethodPrefix(buf, method, line);
    } else {
      appendIds(buf);
    }
    if (buf.size() - start > kPrefixSize - 1) buf.resize(start + kPrefixSize - 1);
    appendFormatted(buf, format, args);
    logger.log(level, spdlog::string_view_t(buf.data() + start, buf.size() - start));
    if (echoTag) {
      const int outer = t_echoLevel;  // a handler that logs echoes inside this echo
      t_echoLevel = level;
      echo(buf.data(), buf.size());
      t_echoLevel = outer;
    }
    logger.flush();
  } catch (...) {
  }
}

}  // namespace

// The loggers that one init made.
struct Log::Loggers {
  std::shared_ptr<spdlog::logger> main;
  std::shared_ptr<spdlog::logger> p2p;
  std::shared_ptr<spdlog::logger> web;
};

Log::Log() {
  if (!vxprocess::inStaticTeardown()) qDebug() << "init log obj";
}

Log::~Log() {
  if (!vxprocess::inStaticTeardown()) qDebug() << "unInit log obj";
  std::atomic_store(&m_loggers, std::shared_ptr<const Loggers>());
}

Log& Log::getInstance() {
  static Log* const instance = [] {
    // Lines stop when the process's exit handlers run; the singletons' destructors stop them earlier.
    std::atexit(&vxprocess::beginStaticTeardown);
    return new Log();
  }();
  return *instance;
}

void Log::init(const std::string& name, const std::wstring& file) {
  std::wstring base;
  VexoAppUtil::getAppDataPath(base);
  std::wstring relative(file);
  for (auto& c : relative) {
    if (c == L'\\') c = L'/';
  }
  const std::string dataDir = QString::fromStdWString(base).toStdString();
  auto loggers = std::make_shared<Loggers>();
  std::lock_guard<std::mutex> lock(m_initMutex);
  loggers->main = makeLogger(name, dataDir + QString::fromStdWString(relative).toStdString(), kLogFiles);
  if (loggers->main) loggers->p2p = makeLogger("p2p", dataDir + "logs/p2p.dat", kLogFiles);
  if (loggers->p2p) loggers->web = makeLogger("web", dataDir + "logs/web.dat", kWebLogFiles);
  std::atomic_store(&m_loggers, std::shared_ptr<const Loggers>(std::move(loggers)));
  m_generation.fetch_add(1, std::memory_order_release);
}

void Log::writeAt(std::shared_ptr<spdlog::logger> Loggers::*which, int level, const char* echoTag, bool withMethod,
                  const char* method, int line, const char* format, va_list args) {
  // Each thread keeps the set it last used and takes the current one again only after init has
  // stored a new one, so a line costs no lock. A line that this thread is still writing (when a
  // message handler logs from the echo) keeps its set: the copy is not replaced meanwhile.
  // Nothing is written once static destruction has begun: the objects behind the echo may be gone.
  if (vxprocess::inStaticTeardown()) return;
  thread_local struct {
    unsigned generation = 0;
    std::shared_ptr<const Loggers> loggers;
    int depth = 0;
  } mine;
  const unsigned generation = m_generation.load(std::memory_order_acquire);
  if (mine.generation != generation && mine.depth == 0) {
    mine.loggers = std::atomic_load(&m_loggers);
    mine.generation = generation;
  }
  if (!mine.loggers) return;
  spdlog::logger* logger = ((*mine.loggers).*which).get();
  if (!logger) return;
  ++mine.depth;
  writeLine(*logger, static_cast<spdlog::level::level_enum>(level), echoTag, withMethod, method, line, format, args);
  --mine.depth;
}

#define VX_LOG_AT(which, level, tag, withMethod)                                  \
  do {                                                                            \
    va_list args;                                                                 \
    va_start(args, format);                                                       \
    writeAt(&Loggers::which, level, tag, withMethod, method, line, format, args); \
    va_end(args);                                                                 \
  } while (0)

void Log::log_debug(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(main, spdlog::level::debug, "debug : ", true);
}

void Log::log_info(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(main, spdlog::level::info, "info : ", true);
}

void Log::log_warning(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(main, spdlog::level::warn, "warning : ", true);
}

void Log::log_error(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(main, spdlog::level::err, "error : ", true);
}

void Log::log_debug_p2p(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(p2p, spdlog::level::debug, nullptr, true);
}

void Log::log_debug_web(const char* format, ...) {
  const char* method = nullptr;
  const int line = 0;
  VX_LOG_AT(web, spdlog::level::debug, "web: ", false);
}

CStringT<wchar_t> Log::GetModuleFileNameW(HINSTANCE module) {
  wchar_t buffer[MAX_PATH] = {0};
  DWORD n = ::GetModuleFileNameW(module, buffer, MAX_PATH);
  if (n == 0) return CStringT<wchar_t>();
  return CStringT<wchar_t>(buffer);
}

void Log::pathRemoveFileSpec(CStringT<wchar_t>& path) { PathUtil::pathRemoveFileSpec(path); }

std::string Log::wstringToString(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

namespace vxlog {

std::string qualifiedMethod(const char* pretty) {
  if (!pretty) return std::string();
  std::string s(pretty);
  // Anonymous namespaces leave no trace in the name; GCC writes "{anonymous}::", clang "(anonymous namespace)::".
  for (const char* anonymous : {"{anonymous}::", "(anonymous namespace)::"}) {
    const size_t length = std::strlen(anonymous);
    for (size_t p; (p = s.find(anonymous)) != std::string::npos;) s.erase(p, length);
  }
  // The parameter list starts at the first '(' outside template brackets.
  int depth = 0;
  size_t open = std::string::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') ++depth;
    else if (c == '>') depth = depth > 0 ? depth - 1 : 0;
    else if (c == '(' && depth == 0) {
      if (s.compare(i >= 8 ? i - 8 : 0, 8, "operator") == 0 && i + 1 < s.size() && s[i + 1] == ')') {
        ++i;
        continue;
      }
      open = i;
      break;
    }
  }
  std::string head = s.substr(0, open);
  // The name starts after the last blank outside template brackets (the return type ends there).
  depth = 0;
  size_t start = 0;
  for (size_t i = head.size(); i-- > 0;) {
    char c = head[i];
    if (c == '>') ++depth;
    else if (c == '<') depth = depth > 0 ? depth - 1 : 0;
    else if (c == ' ' && depth == 0) {
      start = i + 1;
      break;
    }
  }
  std::string name = head.substr(start);
  while (!name.empty() && (name[0] == '*' || name[0] == '&')) name.erase(0, 1);
  return name;
}

void setConsoleVerbose(bool everything) {
  g_consoleEverything.store(everything);
  static std::once_flag installed;
  std::call_once(installed, [] { g_consoleNext.store(qInstallMessageHandler(&consoleFilter)); });
}

KeptFromConsole::KeptFromConsole() { ++t_keptFromConsole; }
KeptFromConsole::~KeptFromConsole() { --t_keptFromConsole; }

const char* keptMethodName(const char* pretty) {
  const std::string name = qualifiedMethod(pretty);
  char* kept = new (std::nothrow) char[name.size() + 1];
  if (!kept) return "";
  std::memcpy(kept, name.c_str(), name.size() + 1);
  return kept;
}

}  // namespace vxlog
