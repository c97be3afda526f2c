#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/EasyLock/EasyRWMutex.h"
#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

// The last seek of a task.
struct PlaySeekInfo {
  int64_t start = 0;  // ms since 1970, 0 before the first seek
  int64_t end = 0;    // 0 while the seek is open
  int32_t from = 0;   // play position when the seek started
  int32_t to = 0;     // target position
};

// The play state of one task, shared by the task and its rules. Read under the read lock of
// _lock and changed under its write lock.
struct VideoPlayInfo {
  std::string _vid;
  // Sorted by filebitrate, highest first, while the payload is read; fixed afterwards.
  std::vector<std::shared_ptr<InternalVideoDefDescr>> _qualities;
  EasyRWMutex _lock;
};

}  // namespace VXABR
