#pragma once

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/Config/GlobalConfig.h"
#include "support/TestEnv.h"

namespace abrtest {

// The sink the tests leave installed: lines of background work are dropped instead of filling
// the test output.
inline void quietSink(VXABR::LogLevel, const std::string&, const std::string&) {}

// Takes the library's log sink for the life of a test and keeps what reaches it. The logger is
// a process singleton: lines of other work may arrive too, so tests look for their own texts.
class AbrLogSink {
 public:
  struct Entry {
    VXABR::LogLevel level;
    std::string tag;
    std::string line;
  };

  // Lines still queued from before the sink was made (an earlier test's) are not kept: the sink opens when a
  // marker logged now comes through.
  AbrLogSink() {
    static std::atomic<int> serial{0};
    const std::string marker = "sink-open-marker-" + std::to_string(++serial);
    VXABR::EasyLogger::setCallback([this, marker](VXABR::LogLevel level, const std::string& tag,
                                                  const std::string& line) {
      std::lock_guard<std::mutex> held(m_mutex);
      if (!m_open) {
        m_open = line.find(marker) != std::string::npos;
        return;
      }
      m_entries.push_back({level, tag, line});
    });
    VXABR_LOGI("%s", marker.c_str());
    vxtest::waitUntil([this] {
      std::lock_guard<std::mutex> held(m_mutex);
      return m_open;
    });
  }
  ~AbrLogSink() { VXABR::EasyLogger::setCallback(quietSink); }
  AbrLogSink(const AbrLogSink&) = delete;
  AbrLogSink& operator=(const AbrLogSink&) = delete;

  std::vector<Entry> entries() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_entries;
  }
  // The lines that contain text, in arrival order.
  std::vector<std::string> linesWith(const std::string& text) {
    std::vector<std::string> out;
    for (const Entry& e : entries()) {
      if (e.line.find(text) != std::string::npos) out.push_back(e.line);
    }
    return out;
  }
  // The lines after the first since entries that contain text.
  std::vector<std::string> linesWith(const std::string& text, size_t since) {
    std::vector<std::string> out;
    const std::vector<Entry> all = entries();
    for (size_t i = since; i < all.size(); ++i) {
      if (all[i].line.find(text) != std::string::npos) out.push_back(all[i].line);
    }
    return out;
  }
  // Waits for every line logged before the call and answers the number of entries so far: lines
  // of earlier work that were still queued when the sink was installed lie before it.
  size_t mark() {
    flush();
    return entries().size();
  }
  // Waits until at least count lines contain text.
  bool waitFor(const std::string& text, size_t count = 1, int timeoutMs = 5000) {
    return vxtest::waitUntil([&] { return linesWith(text).size() >= count; }, timeoutMs);
  }
  // Waits until every line logged through the queue before the call has arrived (the queue keeps
  // the order of entry).
  bool flush() {
    static std::atomic<int> serial{0};
    const std::string marker = "sink-flush-marker-" + std::to_string(++serial);
    VXABR_LOGI("%s", marker.c_str());
    return waitFor(marker);
  }

 private:
  std::mutex m_mutex;
  bool m_open = false;
  std::vector<Entry> m_entries;
};

// Fixes the library's clock and the local time zone while it lives.
class FixedClockAndZone {
 public:
  FixedClockAndZone(int64_t ms, const char* zone) {
    const char* previous = std::getenv("TZ");
    m_hadZone = previous != nullptr;
    if (m_hadZone) m_zone = previous;
    setenv("TZ", zone, 1);
    tzset();
    fixedMs() = ms;
    VXABR::setClockSource([] { return fixedMs().load(); });
  }
  ~FixedClockAndZone() {
    VXABR::setClockSource(nullptr);
    if (m_hadZone) {
      setenv("TZ", m_zone.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  FixedClockAndZone(const FixedClockAndZone&) = delete;
  FixedClockAndZone& operator=(const FixedClockAndZone&) = delete;

  // Moves the fixed clock.
  static void set(int64_t ms) { fixedMs() = ms; }

 private:
  static std::atomic<int64_t>& fixedMs() {
    static std::atomic<int64_t> ms{0};
    return ms;
  }
  bool m_hadZone = false;
  std::string m_zone;
};

// Applies a global configuration text for the life of a test and puts every value back to its
// default afterwards.
class ScopedGlobalConfig {
 public:
  explicit ScopedGlobalConfig(const char* json) { VXABR::GlobalConfig::shared()->applyJson(json); }
  ~ScopedGlobalConfig() {
    VXABR::GlobalConfig::shared()->applyJson(
        R"({"aver":"","channel":"","did":"","mf":"","model":"","netType":0,"os":"","osver":"","src":1,)"
        R"("termid":"","uuid":"","vip":0,"appid":""})");
  }
  ScopedGlobalConfig(const ScopedGlobalConfig&) = delete;
  ScopedGlobalConfig& operator=(const ScopedGlobalConfig&) = delete;
};

}  // namespace abrtest
