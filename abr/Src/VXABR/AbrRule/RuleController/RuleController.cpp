#include "VXABR/AbrRule/RuleController/RuleController.h"

#include <cstring>
#include <limits>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyTimer/EasyTimer.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/IRule.h"
#include "VXABR/AbrRule/ThroughputHistory/ThroughputHistory.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"

namespace VXABR {

namespace {

constexpr int32_t kMaxLatencyMs = 10000;
constexpr float kThroughputFactor = 3.0f;

bool usable(const InternalVideoDefDescr& quality) { return quality.needPay <= GlobalConfig::shared()->get_vip(); }

// Play statuses in which an unforced check does not run.
bool checkBlockedBy(int32_t playStatus) { return playStatus == 0 || playStatus == 2 || playStatus == 5; }

}  // namespace

int RuleController::setSegmentDownloadInfo(const SegmentDownloadInfo& info) {
  ScopedLock held(&_mutex);
  if (!_throughputHistory) return -1;
  return _throughputHistory->pushSegmentDownloadInfo(info);
}

std::shared_ptr<AbrConfig> RuleController::getConfig() {
  ScopedLock held(&_mutex);
  return _config;
}

std::shared_ptr<VideoPlayInfo> RuleController::getVideoPlayInfo() {
  ScopedLock held(&_mutex);
  return _playInfo;
}

std::shared_ptr<InternalVideoDefDescr> RuleController::getCurrentQuality() {
  ScopedLock held(&_mutex);
  if (!_playInfo) return nullptr;
  ScopedLock read(&_playInfo->_lock, ScopedLock::Read);
  return _playInfo->_currentDescr;
}

std::shared_ptr<ThroughputHistory> RuleController::getThroughputHistory() {
  ScopedLock held(&_mutex);
  return _throughputHistory;
}

std::shared_ptr<SwitchRequestHistory> RuleController::getSwitchRequestHistory() {
  ScopedLock held(&_mutex);
  return _switchRequestHistory;
}

std::string RuleController::taskTag() {
  ScopedLock held(&_mutex);
  std::shared_ptr<VXAbrTask> task = _task.lock();
  return task ? task->getLogTag() : std::string("task-nullptr");
}

bool RuleController::isCheckAllowed(bool force) {
  ScopedLock held(&_mutex);
  if (!_playInfo) return false;
  int32_t playStatus = 0;
  {
    ScopedLock read(&_playInfo->_lock, ScopedLock::Read);
    playStatus = _playInfo->_playStatus;
  }
  return _enableCheck.load() && (force || !checkBlockedBy(playStatus));
}

VideoQualityList RuleController::qualities() {
  if (!_playInfo) return {};
  ScopedLock read(&_playInfo->_lock, ScopedLock::Read);
  return _playInfo->_qualities;
}

template <class Reachable>
std::shared_ptr<InternalVideoDefDescr> RuleController::chooseUsable(const VideoQualityList& list, Reachable reachable) {
  std::shared_ptr<InternalVideoDefDescr> lowest;
  std::shared_ptr<InternalVideoDefDescr> best;
  for (const auto& quality : list) {
    if (!quality || !usable(*quality)) continue;
    if (!lowest || quality->filebitrate < lowest->filebitrate) lowest = quality;
    if (reachable(*quality) && (!best || quality->filebitrate > best->filebitrate)) best = quality;
  }
  return best ? best : lowest;
}

std::shared_ptr<InternalVideoDefDescr> RuleController::getMaxDefForThroughput(int32_t throughput, int32_t latency) {
  ScopedLock held(&_mutex);
  if (!_playInfo) return nullptr;
  if (latency > kMaxLatencyMs || throughput == 0) return nullptr;
  const int32_t effective = truncToInt32((1 - static_cast<float>(latency) / kMaxLatencyMs) * throughput);
  std::shared_ptr<InternalVideoDefDescr> chosen = chooseUsable(qualities(), [&](const InternalVideoDefDescr& q) {
    return effective >= truncToInt32(static_cast<float>(q.filebitrate) * kThroughputFactor);
  });
  VXABR_LOGI("get quality %s(%d kbps, factor:%.2f) by throughput:%d, latency:%d", qualityKey(chosen).c_str(),
             chosen ? chosen->filebitrate : -1, static_cast<double>(kThroughputFactor), effective, latency);
  return chosen;
}

std::shared_ptr<InternalVideoDefDescr> RuleController::getMaxDefForBitrateLimit(int32_t limit) {
  ScopedLock held(&_mutex);
  if (!_playInfo) return nullptr;
  std::shared_ptr<InternalVideoDefDescr> chosen =
      chooseUsable(qualities(), [&](const InternalVideoDefDescr& q) { return q.filebitrate <= limit; });
  VXABR_LOGI("get quality %s(%d kbps) by limit:%d", qualityKey(chosen).c_str(), chosen ? chosen->filebitrate : -1,
             limit);
  return chosen;
}

std::shared_ptr<InternalVideoDefDescr> RuleController::getLowerQuality(int32_t definition) {
  ScopedLock held(&_mutex);
  const VideoQualityList list = qualities();
  for (const auto& quality : list) {
    if (quality && quality->definition < definition && usable(*quality)) return quality;
  }
  if (definition == kNoQuality) return nullptr;
  for (const auto& quality : list) {
    if (quality && quality->definition == definition) return quality;
  }
  return nullptr;
}

std::shared_ptr<InternalVideoDefDescr> RuleController::getQualityByDefinition(int32_t definition, int32_t defLevel) {
  ScopedLock held(&_mutex);
  if (definition == kNoQuality) return nullptr;
  for (const auto& quality : qualities()) {
    if (quality && quality->definition == definition && (defLevel == 0 || quality->defLevel == defLevel)) {
      return quality;
    }
  }
  return nullptr;
}

std::shared_ptr<InternalVideoDefDescr> RuleController::queryDefByBitrate(int32_t bitrate) {
  ScopedLock held(&_mutex);
  for (const auto& quality : qualities()) {
    if (quality && quality->filebitrate == bitrate) return quality;
  }
  return nullptr;
}

uint64_t RuleController::sendHttpRequest(int32_t method, const std::string& url, const std::string& body,
                                         const HttpResponseCallback& completion) {
  const std::shared_ptr<IHttpNetWorker> worker = _httpWorker;
  if (!worker) return 0;
  HttpRequest request;
  request.method = method;
  request.url = url;
  std::strncpy(request.contentType, "application/json", sizeof(request.contentType) - 1);
  request.body = body;
  return worker->request(request, guard(), completion);
}

void RuleController::applyOnlineConfig(const AbrConfig& online) {
  ScopedLock held(&_mutex);
  if (!_config) return;
  if (online.checkInterval <= 0) {
    // It would stop the checks or run them without pause.
    VXABR_LOGW("%s, ignore online checkInterval:%d", taskTag().c_str(), online.checkInterval);
    return;
  }
  _config->checkInterval = online.checkInterval;
  _config->minCheckInterval = online.minCheckInterval;
  if (_ruleCheckTimer) _ruleCheckTimer->resetInterval(checkIntervalMs(online.checkInterval));
}

uint32_t RuleController::checkIntervalMs(int32_t checkInterval) {
  const int64_t ms = static_cast<int64_t>(checkInterval) * 1000;
  if (ms < 1000) return 1000;
  if (ms > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(ms);
}

}  // namespace VXABR
