#pragma once
// A rule controller whose task state a test (or a benchmark) sets directly, as the controller's
// start would, and quality lists written as the task builds them.

#include <algorithm>
#include <memory>
#include <vector>

#include "Common/EasyTimer/EasyTimer.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/AbrRule/OnlineRule/OnlineRule.h"
#include "VXABR/AbrRule/ReduceCostRule/MinQualityLimitRule.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchRequestHistory.h"
#include "VXABR/AbrRule/ThroughputHistory/ThroughputHistory.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"

namespace abrtest {

// One quality as a row of a table.
struct Q {
  int32_t bitrate;
  int32_t definition;
  int32_t defLevel = 0;
  int32_t needPay = 0;
};

// The task's list: stable-sorted by bitrate, highest first, and numbered in that order.
inline VXABR::VideoQualityList qualityList(const std::vector<Q>& rows) {
  VXABR::VideoQualityList list;
  for (const Q& q : rows) {
    list.push_back(std::make_shared<VXABR::InternalVideoDefDescr>(
        VXABR::InternalVideoDefDescr{q.definition, q.bitrate, q.needPay, 0, q.defLevel}));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->filebitrate > b->filebitrate; });
  for (size_t i = 0; i < list.size(); ++i) list[i]->index = static_cast<int32_t>(i);
  return list;
}

class RuleTestController : public VXABR::RuleController {
 public:
  // A controller with a configuration, play information over the qualities and empty throughput
  // and switch histories.
  static std::shared_ptr<RuleTestController> make(const std::vector<Q>& rows) {
    auto controller = std::make_shared<RuleTestController>();
    controller->_config = std::make_shared<VXABR::AbrConfig>();
    controller->_playInfo = std::make_shared<VXABR::VideoPlayInfo>();
    controller->_playInfo->_vid = "vid-1";
    controller->_playInfo->_qualities = qualityList(rows);
    controller->_config->deriveBitrates(controller->_playInfo->_qualities);
    controller->_throughputHistory = std::make_shared<VXABR::ThroughputHistory>();
    controller->_switchRequestHistory = std::make_shared<VXABR::SwitchRequestHistory>();
    return controller;
  }

  VXABR::AbrConfig& config() { return *_config; }
  VXABR::VideoPlayInfo& playInfo() { return *_playInfo; }
  const VXABR::VideoQualityList& list() { return _playInfo->_qualities; }
  void dropPlayInfo() { _playInfo.reset(); }
  VXABR::SwitchRequestHistory& switchHistory() { return *_switchRequestHistory; }
  void freshHistory() { _throughputHistory = std::make_shared<VXABR::ThroughputHistory>(); }
  void setTask(const std::shared_ptr<VXABR::VXAbrTask>& task) { _task = task; }
  void setTimer(const std::shared_ptr<VXABR::EasyTimer>& timer) { _ruleCheckTimer = timer; }
  void setWorker(const std::shared_ptr<VXABR::IHttpNetWorker>& worker) { _httpWorker = worker; }
  void enableCheck(bool enable) { _enableCheck = enable; }
  using VXABR::RuleController::checkIntervalMs;

  // The rule set as the controller's start leaves it: the rules asked in order, the online rule
  // and the minimum-quality limit applied to every request.
  void setRules(std::vector<std::shared_ptr<VXABR::IRule>> rules) { _rules = std::move(rules); }
  void setOnlineRule(std::shared_ptr<VXABR::OnlineRule> rule) { _onlineRule = std::move(rule); }
  void limitMinQuality() { _minQualityLimitRule = std::make_shared<VXABR::MinQualityLimitRule>(shared_from_this()); }
  // A forced rule check, as a buffering start asks for one.
  void forcedCheck() { doRuleCheckIfNeeded(VXABR::CheckTriggerBuffering, true); }

  // Sets the playing quality (the list's record at index, none for -1) and the buffers.
  void play(int32_t index, int32_t playerBuffer = 0, int32_t extraBuffer = 0, float speed = 1.0f) {
    VXABR::ScopedLock held(&_playInfo->_lock, VXABR::ScopedLock::Write);
    _playInfo->_currentDescr = index < 0 ? nullptr : _playInfo->_qualities.at(static_cast<size_t>(index));
    _playInfo->_currentQuality = index < 0 ? -1 : _playInfo->_currentDescr->definition;
    _playInfo->_playerBuffer = playerBuffer;
    _playInfo->_extraBuffer = extraBuffer;
    _playInfo->_playSpeed = speed;
  }

  // Pushes a segment of bytes downloaded in elapsedMs with the first byte after firstByteMs.
  void download(uint64_t bytes, uint32_t elapsedMs, uint32_t firstByteMs) {
    VXABR::SegmentDownloadInfo info = VXABR::VXAbrTask::emptySegmentDownloadInfo();
    info._partSize = bytes;
    info._totalSize = bytes;
    info._totalElapsed = elapsedMs;
    info._firstByteElapsed = firstByteMs;
    _throughputHistory->pushSegmentDownloadInfo(info);
  }
};

// The index of a chosen quality, -1 for none.
inline int32_t indexOf(const std::shared_ptr<VXABR::InternalVideoDefDescr>& quality) {
  return quality ? quality->index : -1;
}

}  // namespace abrtest
