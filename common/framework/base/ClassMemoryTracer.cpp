/*
 * Logs the classes whose object count is still above zero. The counts are static, shared by all
 * tracers and read under m_lock.
 */
#include "framework/base/ClassMemoryTracer.h"

#include <vector>

#include "framework/base/Log.h"

// Each entry holds the class name and its count.
std::map<size_t, std::pair<std::string, int>> ClassMemoryTracer::s_mapRefCount;
std::mutex ClassMemoryTracer::m_lock;

namespace {

// The text is data: it is never used as a format.
void LogDebug(const std::string& text) { Log::getInstance().log_warning(__FILE__, "LogDebug", 14, "%s", text.c_str()); }

}  // namespace

ClassMemoryTracer::ClassMemoryTracer() {}

ClassMemoryTracer::~ClassMemoryTracer() {}

void ClassMemoryTracer::checkMemoryLeaks() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Collected first, so that the heading is logged only when there is a line to follow it.
  std::vector<std::string> lines;
  for (const auto& entry : s_mapRefCount) {
    const int count = entry.second.second;
    if (count > 0) lines.push_back(entry.second.first + ": leak " + std::to_string(count) + " objects \n");
  }
  if (lines.empty()) return;
  LogDebug("ClassMemoryTracer Detect Memory Leaks...\n");
  for (const std::string& line : lines) LogDebug(line);
}
