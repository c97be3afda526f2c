#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/EasyLock/EasyRWMutex.h"
#include "Common/EasyLock/ScopedLock.h"
#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

using VideoQualityList = std::vector<std::shared_ptr<InternalVideoDefDescr>>;

// One buffering episode of a task.
struct PlayBufferingInfo {
  int64_t start = 0;     // ms since 1970
  int64_t end = 0;       // 0 while the episode lasts
  int64_t duration = 0;  // end - start, set at the end
  int32_t type = 0;      // BufferingType
  int32_t extra = 0;     // not set by the task
};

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
  VideoQualityList _qualities;
  int32_t _currentQuality = -1;                          // definition of the playing quality
  std::shared_ptr<InternalVideoDefDescr> _currentDescr;  // the playing quality, empty until reported
  float _playSpeed = 1.0f;
  int32_t _playPoint = 0;
  int32_t _totalDuration = 0;  // seconds
  int32_t _playStatus = 0;
  int64_t _statusTime = 0;  // ms since 1970 of the last play-status change
  int32_t _playerBuffer = 0;
  int32_t _extraBuffer = 0;  // buffered play time held outside the player
  int32_t _cpn = 0;
  int32_t _p2pType = 0;
  std::vector<std::shared_ptr<PlayBufferingInfo>> _bufferings;  // oldest first, at most 9
  PlaySeekInfo _seek;
  EasyRWMutex _lock;

  // _playSpeed, read under the read lock.
  float playSpeed() {
    ScopedLock held(&_lock, ScopedLock::Read);
    return _playSpeed;
  }
};

// The play information as the rule check logs it: a compact JSON object of _currentQuality,
// _playSpeed, _playPoint, _totalDuration, _playStatus, _playerBuffer, _cpn and _p2pType, read
// under the read lock.
std::string playInfoToJson(VideoPlayInfo& info);

}  // namespace VXABR
