#include "framework/base/Log.h"

#include <QDebug>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "framework/utils/PathUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "win/windows.h"

namespace {

constexpr size_t kMaxFileSize = 0x500000;
// Rotated files kept of the main and p2p logs, and of the web log.
constexpr size_t kLogFiles = 3;
constexpr size_t kWebLogFiles = 1;
constexpr size_t kPrefixSize = 2048;

// Lines end as they do on Windows: the files are read there too.
std::shared_ptr<spdlog::logger> makeLogger(const std::string& name, const std::string& path, size_t maxFiles) {
  try {
    auto logger = spdlog::rotating_logger_mt(name, path, kMaxFileSize, maxFiles, false);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%+", spdlog::pattern_time_type::local, std::string("\r\n")));
    logger->set_level(spdlog::level::debug);
    return logger;
  } catch (const std::exception& e) {
    qDebug().noquote() << "log init failed:" << QString::fromUtf8(name.c_str()) << e.what();
    return nullptr;
  }
}

// Formats prefix + text into one heap block; false when it cannot be allocated.
bool buildMessage(const char* prefix, const char* format, va_list args, std::string& out) {
  size_t prefixLen = std::strlen(prefix);
  va_list measure;
  va_copy(measure, args);
  int textLen = format ? std::vsnprintf(nullptr, 0, format, measure) : -1;
  va_end(measure);
  if (textLen < 0) {
    out.assign(prefix, prefixLen);
    return true;
  }
  size_t total = prefixLen + static_cast<size_t>(textLen) + 1;
  char* block = static_cast<char*>(std::malloc(total));
  if (!block) return false;
  std::memcpy(block, prefix, prefixLen);
  std::vsnprintf(block + prefixLen, static_cast<size_t>(textLen) + 1, format, args);
  out.assign(block, prefixLen + static_cast<size_t>(textLen));
  std::free(block);
  return true;
}

void write(const std::shared_ptr<spdlog::logger>& logger, spdlog::level::level_enum level, const char* echoTag,
           const char* prefix, const char* format, va_list args) {
  std::string message;
  if (!buildMessage(prefix, format, args, message)) return;
  logger->log(level, spdlog::string_view_t(message.data(), message.size()));
  if (echoTag) qDebug().noquote() << echoTag << QString::fromLocal8Bit(message.data(), static_cast<int>(message.size()));
  logger->flush();
}

void methodPrefix(char (&buf)[kPrefixSize], const char* method, int line) {
  std::memset(buf, 0, sizeof(buf));
  std::snprintf(buf, sizeof(buf), "[%s:%d] [%d][%d] ", method ? method : "", line,
                static_cast<int>(GetCurrentProcessId()), static_cast<int>(GetCurrentThreadId()));
}

}  // namespace

Log::Log() { qDebug() << "init log obj"; }

Log::~Log() {
  qDebug() << "unInit log obj";
  m_webLogger.reset();
  m_p2pLogger.reset();
  m_logger.reset();
}

Log& Log::getInstance() {
  static Log* const instance = new Log();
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
  m_logger.reset();
  m_p2pLogger.reset();
  m_webLogger.reset();
  m_logger = makeLogger(name, dataDir + QString::fromStdWString(relative).toStdString(), kLogFiles);
  if (!m_logger) return;
  m_p2pLogger = makeLogger("p2p", dataDir + "logs/p2p.dat", kLogFiles);
  if (!m_p2pLogger) return;
  m_webLogger = makeLogger("web", dataDir + "logs/web.dat", kWebLogFiles);
}

#define VX_LOG_AT(loggerField, level, tag)                   \
  do {                                                       \
    auto logger = loggerField;                               \
    if (!logger) return;                                     \
    char prefix[kPrefixSize];                                \
    methodPrefix(prefix, method, line);                      \
    va_list args;                                            \
    va_start(args, format);                                  \
    write(logger, level, tag, prefix, format, args);         \
    va_end(args);                                            \
  } while (0)

void Log::log_debug(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(m_logger, spdlog::level::debug, "debug : ");
}

void Log::log_info(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(m_logger, spdlog::level::info, "info : ");
}

void Log::log_warning(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(m_logger, spdlog::level::warn, "warning : ");
}

void Log::log_error(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(m_logger, spdlog::level::err, "error : ");
}

void Log::log_debug_p2p(const char*, const char* method, int line, const char* format, ...) {
  VX_LOG_AT(m_p2pLogger, spdlog::level::debug, nullptr);
}

void Log::log_debug_web(const char* format, ...) {
  auto logger = m_webLogger;
  if (!logger) return;
  char prefix[kPrefixSize];
  std::memset(prefix, 0, sizeof(prefix));
  std::snprintf(prefix, sizeof(prefix), "[%d][%d] ", static_cast<int>(GetCurrentProcessId()),
                static_cast<int>(GetCurrentThreadId()));
  va_list args;
  va_start(args, format);
  write(logger, spdlog::level::debug, "web: ", prefix, format, args);
  va_end(args);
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

}  // namespace vxlog
