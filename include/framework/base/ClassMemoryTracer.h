#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "framework/vxCommonGlobal.h"

// Live objects per class. A class that takes part adds one to its entry (keyed by a value
// unique to the class, created with its name on first use) when an object is constructed and
// takes one away when it is destroyed, both under m_lock.
class VXCOMMON_EXPORT ClassMemoryTracer {
 public:
  // Writes a warning line for every class that still has live objects.
  static void checkMemoryLeaks();

  static std::map<size_t, std::pair<std::string, int>> s_mapRefCount;
  static std::mutex m_lock;

 private:
  ClassMemoryTracer();
  ~ClassMemoryTracer();
};
