#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"
#include "win/types.h"

namespace spdlog {
class logger;
}

// The process's logger: three rotating files below the client data folder.
class VXCOMMON_EXPORT Log {
 public:
  // The one logger, made by the first call from any thread; it is never destroyed, so lines can be written
  // until the process ends.
  static Log& getInstance();
  ~Log();

  // Creates the main logger `name` on `file` (relative to the data folder) and the p2p and web loggers.
  // Safe while other threads log.
  void init(const std::string& name, const std::wstring& file);

  void log_debug(const char* file, const char* method, int line, const char* format, ...) VX_PRINTF_FORMAT(5, 6);
  void log_info(const char* file, const char* method, int line, const char* format, ...) VX_PRINTF_FORMAT(5, 6);
  void log_warning(const char* file, const char* method, int line, const char* format, ...) VX_PRINTF_FORMAT(5, 6);
  void log_error(const char* file, const char* method, int line, const char* format, ...) VX_PRINTF_FORMAT(5, 6);
  void log_debug_p2p(const char* file, const char* method, int line, const char* format, ...) VX_PRINTF_FORMAT(5, 6);
  void log_debug_web(const char* format, ...) VX_PRINTF_FORMAT(2, 3);

  CStringT<wchar_t> GetModuleFileNameW(HINSTANCE module);
  void pathRemoveFileSpec(CStringT<wchar_t>& path);
  std::string wstringToString(const std::wstring& text);

 private:
  Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  struct Loggers;
  // Writes one line through one logger of the current set (`level` is spdlog's).
  void writeAt(std::shared_ptr<spdlog::logger> Loggers::*which, int level, const char* echoTag, bool withMethod,
               const char* method, int line, const char* format, va_list args);

  // The set of the last init: read and replaced only with std::atomic_load / std::atomic_store,
  // as lines are written while init replaces it; m_generation counts the sets stored.
  std::shared_ptr<const Loggers> m_loggers;
  std::atomic<unsigned> m_generation{0};
  std::mutex m_initMutex;
};

namespace vxlog {
// "Class::method" out of a compiler's pretty function name.
VXCOMMON_EXPORT std::string qualifiedMethod(const char* prettyFunction);
// The same, kept for the life of the process: call sites keep it in a static, and task threads still log
// while the process's static objects are destroyed at exit.
VXCOMMON_EXPORT const char* keptMethodName(const char* prettyFunction);
// Programs call this at their start. The console (Qt's message output: standard error) then takes the echo of
// warnings and errors and Qt's own warnings only, unless `everything`; the log files keep every line.
VXCOMMON_EXPORT void setConsoleVerbose(bool everything);
// Within its scope, lines this thread logs go to the log files only (and to the console when verbose): the
// program has just said them on the console in its own words.
class VXCOMMON_EXPORT KeptFromConsole {
 public:
  KeptFromConsole();
  ~KeptFromConsole();
  KeptFromConsole(const KeptFromConsole&) = delete;
  KeptFromConsole& operator=(const KeptFromConsole&) = delete;
};
}  // namespace vxlog

#define VX_LOG_CALL(op, ...)                                                                   \
  do {                                                                                         \
    static const char* const vx_log_method_ = vxlog::keptMethodName(__PRETTY_FUNCTION__);     \
    Log::getInstance().op(__FILE__, vx_log_method_, __LINE__, __VA_ARGS__);                   \
  } while (0)

#define LOG_DEBUG(...) VX_LOG_CALL(log_debug, __VA_ARGS__)
#define LOG_INFO(...) VX_LOG_CALL(log_info, __VA_ARGS__)
#define LOG_WARNING(...) VX_LOG_CALL(log_warning, __VA_ARGS__)
#define LOG_ERROR(...) VX_LOG_CALL(log_error, __VA_ARGS__)
#define LOG_DEBUG_P2P(...) VX_LOG_CALL(log_debug_p2p, __VA_ARGS__)
#define LOG_DEBUG_WEB(...) Log::getInstance().log_debug_web(__VA_ARGS__)
