/*
 * Keeps a sliding window of switches and the sums derived from it. push is the sole writer: it
 * adds each request to the tally of its from definition and takes the oldest one out again once
 * the window overflows. The readers return copies, so callers work on them without holding the
 * lock.
 */
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchRequestHistory.h"

#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

namespace {

// Needs from and to set. A switch from 4 to 1 gives drops 1, noDrops 0 and dropSize 3.
SwitchDropInfo tallyOf(const SwitchRequest& request) {
  const int32_t delta = request.to->definition - request.from->definition;
  SwitchDropInfo tally;
  tally.drops = delta < 0 ? 1 : 0;
  tally.noDrops = 1 - tally.drops;
  tally.dropSize = delta < 0 ? -delta : 0;
  return tally;
}

}  // namespace

bool SwitchRequestHistory::isUpSwitch(const SwitchRequest& request) {
  return request.from && request.to && request.to->filebitrate > request.from->filebitrate;
}

int32_t SwitchRequestHistory::push(const std::shared_ptr<SwitchRequest>& request) {
  ScopedLock held(&_lock);
  if (!request || !request->from || !request->to) return -12;
  const SwitchDropInfo tally = tallyOf(*request);
  SwitchDropInfo& entry = _dropInfos[request->from->definition];
  entry.drops += tally.drops;
  entry.noDrops += tally.noDrops;
  entry.dropSize += tally.dropSize;
  // Direction goes by bitrate here but by definition in the tally, so a move to a lower bitrate
  // within one definition counts as down and as noDrops.
  if (isUpSwitch(*request)) {
    ++_upCount;
  } else {
    ++_downCount;
  }
  _requests.push_back(request);
  if (_requests.size() > kMaxRequests) {
    const std::shared_ptr<SwitchRequest> oldest = _requests.front();
    _requests.pop_front();
    auto it = _dropInfos.find(oldest->from->definition);
    if (it != _dropInfos.end()) {
      // The tally is computed again from the stored request, so its from and to must not change
      // after the push. The entry stays in the map even when its sums return to 0.
      const SwitchDropInfo gone = tallyOf(*oldest);
      it->second.drops -= gone.drops;
      it->second.noDrops -= gone.noDrops;
      it->second.dropSize -= gone.dropSize;
    }
  }
  return 0;
}

std::shared_ptr<SwitchRequest> SwitchRequestHistory::last() {
  ScopedLock held(&_lock);
  return _requests.empty() ? nullptr : _requests.back();
}

uint32_t SwitchRequestHistory::upSwitchCount() {
  ScopedLock held(&_lock);
  return _upCount;
}

uint32_t SwitchRequestHistory::downSwitchCount() {
  ScopedLock held(&_lock);
  return _downCount;
}

uint32_t SwitchRequestHistory::totalSwitchCount() {
  ScopedLock held(&_lock);
  return _upCount + _downCount;
}

std::map<int32_t, SwitchDropInfo> SwitchRequestHistory::copyDropInfos() {
  ScopedLock held(&_lock);
  return _dropInfos;
}

}  // namespace VXABR
