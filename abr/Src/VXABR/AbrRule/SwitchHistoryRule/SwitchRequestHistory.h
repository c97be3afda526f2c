#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "Common/EasyLock/EasyMutex.h"
#include "VXABR/AbrRule/IRule.h"

namespace VXABR {

// How the switches away from one definition went.
struct SwitchDropInfo {
  int32_t drops = 0;     // to a lower definition
  int32_t noDrops = 0;   // to an equal or higher one
  int32_t dropSize = 0;  // sum of (from - to) over the drops
};

// The switches a task's controller accepted: the last kMaxRequests requests, a tally per `from`
// definition over those requests, and up and down counters over the task's whole life. Every
// operation holds the history's lock, the innermost lock of the library.
class SwitchRequestHistory {
 public:
  static constexpr size_t kMaxRequests = 8;

  // Records an accepted request, whose from and to must be set: 0, or -12 for a request without
  // them (nothing is recorded).
  int32_t push(const std::shared_ptr<SwitchRequest>& request);
  // The most recent request, empty before the first.
  std::shared_ptr<SwitchRequest> last();
  uint32_t upSwitchCount();
  uint32_t downSwitchCount();
  uint32_t totalSwitchCount();
  // A copy of the tallies, ascending by definition.
  std::map<int32_t, SwitchDropInfo> copyDropInfos();

  // Whether the request goes to a higher bitrate than it comes from (both set).
  static bool isUpSwitch(const SwitchRequest& request);

 private:
  EasyMutex _lock;
  std::map<int32_t, SwitchDropInfo> _dropInfos;
  std::deque<std::shared_ptr<SwitchRequest>> _requests;  // oldest first
  uint32_t _upCount = 0;
  uint32_t _downCount = 0;
};

}  // namespace VXABR
