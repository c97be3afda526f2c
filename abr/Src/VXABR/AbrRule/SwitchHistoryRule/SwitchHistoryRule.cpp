/*
 * Answers two questions from the task's switch history: which quality to cap at, from the drop
 * tallies, and whether one concrete request may pass. Both paths reach the history through the
 * controller and only read it. A passed request therefore influences later answers only after it
 * has been pushed to the history.
 */
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchHistoryRule.h"

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchRequestHistory.h"

namespace VXABR {

namespace {

constexpr int32_t kMinSwitchesSeen = 5;
constexpr float kDropRatio = 0.075f;

// Compares by value, not by pointer. An empty side never matches, not even another empty one.
bool sameQuality(const std::shared_ptr<InternalVideoDefDescr>& a, const std::shared_ptr<InternalVideoDefDescr>& b) {
  return a && b && a->definition == b->definition && a->defLevel == b->defLevel;
}

}  // namespace

std::shared_ptr<SwitchRequest> SwitchHistoryRule::getMaxQuality() {
  ScopedLock held(&_mutex);
  std::shared_ptr<RuleController> owner = controller();
  if (!owner) return nullptr;
  const std::shared_ptr<SwitchRequestHistory> history = owner->getSwitchRequestHistory();
  if (!history) return nullptr;

  // The sums run across definitions in ascending order, so the cap lands on the lowest definition
  // at which the total so far shows a pattern. With {drops 1, noDrops 3} for definition 1 and {0,
  // 2} for definition 2, the first total of 4 is too small; the second gives 6 switches and 1/5 =
  // 0.2, so definition 2 is chosen.
  int32_t drops = 0;
  int32_t noDrops = 0;
  int32_t dropSize = 0;
  for (const auto& entry : history->copyDropInfos()) {
    drops += entry.second.drops;
    noDrops += entry.second.noDrops;
    dropSize += entry.second.dropSize;
    if (drops + noDrops <= kMinSwitchesSeen) continue;
    // Without any noDrops the ratio cannot be formed, and the switches seen were all drops, so the
    // cap applies.
    if (noDrops != 0 && static_cast<float>(drops) / static_cast<float>(noDrops) <= kDropRatio) continue;

    const int32_t endDef = entry.first;
    // Goes below endDef only if its own switches included a drop; otherwise the drops came from
    // lower definitions and endDef itself is the cap.
    std::shared_ptr<InternalVideoDefDescr> quality = entry.second.drops > 0
                                                         ? owner->getLowerQuality(endDef)
                                                         : owner->getQualityByDefinition(endDef, 0);
    if (!quality) return nullptr;
    VXABR_LOGI("%s, SwitchHistoryRule, get final quality=%d, endDef:%d, drops:%d, noDrops:%d, dropSize:%d",
               owner->taskTag().c_str(), quality->definition, endDef, drops, noDrops, dropSize);
    return makeRequest(quality, formatString("thresholdDropsQuality:%d, drops:%d, noDrops:%d, dropSize:%d", endDef,
                                             drops, noDrops, dropSize));
  }
  return nullptr;
}

bool SwitchHistoryRule::checkSwitchBeAllowed(const std::shared_ptr<RuleController>& controller,
                                             const std::shared_ptr<SwitchRequest>& request) {
  if (!controller) return false;
  const std::shared_ptr<AbrConfig> config = controller->getConfig();
  const std::shared_ptr<SwitchRequestHistory> history = controller->getSwitchRequestHistory();
  if (!config || !history || !request) return false;

  const std::shared_ptr<SwitchRequest> last = history->last();
  // The first switch has nothing to be compared with and passes whatever the limits are, even a
  // limit of 0.
  if (!last) return true;
  const std::string tag = controller->taskTag();
  // kNoQuality means no limit. The count is widened to a signed type so that a negative limit is
  // not turned into a huge unsigned one.
  if (config->switchLimit.up != kNoQuality &&
      static_cast<int64_t>(history->upSwitchCount()) >= config->switchLimit.up) {
    VXABR_LOGW("%s, switch up count bigger than limit:%d, ignore", tag.c_str(), config->switchLimit.up);
    return false;
  }
  if (config->switchLimit.down != kNoQuality &&
      static_cast<int64_t>(history->downSwitchCount()) >= config->switchLimit.down) {
    VXABR_LOGW("%s, switch down count bigger than limit:%d, ignore", tag.c_str(), config->switchLimit.down);
    return false;
  }
  if (history->totalSwitchCount() > kMaxTotalSwitches) {
    VXABR_LOGW("%s, total switch count bigger than %d, ignore", tag.c_str(), static_cast<int>(kMaxTotalSwitches));
    return false;
  }

  // If last->time lies ahead of the clock, the unsigned difference wraps to a huge value and
  // neither window applies.
  const uint64_t sinceLast = static_cast<uint64_t>(nowMs()) - static_cast<uint64_t>(last->time);
  if (last->from && last->to && request->from && request->to && sameQuality(request->from, last->from) &&
      sameQuality(request->to, last->to) && sinceLast < kSameSwitchWindowMs) {
    VXABR_LOGW("%s, the same switch like last: %s to %s, ignore", tag.c_str(), qualityKey(request->from).c_str(),
               qualityKey(request->to).c_str());
    return false;
  }
  // After a switch from 3 to 2, going back up to 3 is refused for 300 s; at exactly 300 s it
  // passes.
  if (request->from && request->to && SwitchRequestHistory::isUpSwitch(*request) && last->from &&
      sameQuality(last->from, request->to) && sinceLast < kUpShiftBackWindowMs) {
    VXABR_LOGW("%s, %s upShift to last def %s too often, ignore", tag.c_str(), qualityKey(request->from).c_str(),
               qualityKey(request->to).c_str());
    return false;
  }
  return true;
}

}  // namespace VXABR
