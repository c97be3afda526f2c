#include "VXABR/AbrRule/RuleController/RuleController.h"

#include <cstring>
#include <limits>
#include <sstream>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyTimer/EasyTimer.h"
#include "Common/Utils/Utils.h"
#include "Common/EasyThread/HostCall.h"
#include "Common/EasyThread/HostCallScope.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "VXABR/AbrRule/BolaRule/BolaRule.h"
#include "VXABR/AbrRule/IRule.h"
#include "VXABR/AbrRule/OnlineRule/OnlineRule.h"
#include "VXABR/AbrRule/ReduceCostRule/MinQualityLimitRule.h"
#include "VXABR/AbrRule/ReduceCostRule/ReduceCostRule.h"
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchHistoryRule.h"
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchRequestHistory.h"
#include "VXABR/AbrRule/ThroughputHistory/ThroughputHistory.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/Define/EnumNames.h"
#include "VXABR/Reporter/HeartbeatReporter.h"
#include "VXABR/Reporter/ReportHelper.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"

namespace VXABR {

namespace {

constexpr int32_t kMaxLatencyMs = 10000;
constexpr float kThroughputFactor = 3.0f;

bool usable(const InternalVideoDefDescr& quality) { return quality.needPay <= GlobalConfig::shared()->get_vip(); }

// Play statuses in which an unforced check does not run.
bool checkBlockedBy(int32_t playStatus) { return playStatus == 0 || playStatus == 2 || playStatus == 5; }

bool sameQuality(const std::shared_ptr<InternalVideoDefDescr>& a, const std::shared_ptr<InternalVideoDefDescr>& b) {
  return a && b && a->definition == b->definition && a->defLevel == b->defLevel;
}

// Whether a's to has a strictly lower bitrate than b's.
bool lowerThan(const SwitchRequest& a, const SwitchRequest& b) { return a.to->filebitrate < b.to->filebitrate; }

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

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

RuleController::~RuleController() = default;

int RuleController::setTask(const std::shared_ptr<VXAbrTask>& task) {
  if (!task) return -12;
  ScopedLock held(&_mutex);
  _task = task;
  return 0;
}

int RuleController::start(const std::shared_ptr<AbrConfig>& config, const std::shared_ptr<VideoPlayInfo>& playInfo) {
  ScopedLock held(&_mutex);
  const std::shared_ptr<VXAbrTask> task = _task.lock();
  if (!task || !config || !playInfo) return -12;
  _httpWorker = task->getNetWorker();
  _reportHelper = task->getReportHelper();

  std::string vid;
  {
    ScopedLock read(&playInfo->_lock, ScopedLock::Read);
    vid = playInfo->_vid;
  }
  _heartbeatReporter = makeSharedNoThrow<HeartbeatReporter>(_reportHelper, vid, -1, 0);
  if (_heartbeatReporter) _heartbeatReporter->setAbrTag(config->fts);
  _config = config;
  _playInfo = playInfo;
  {
    ScopedLock read(&playInfo->_lock, ScopedLock::Read);
    _config->deriveBitrates(playInfo->_qualities);
  }
  if (_config->checkInterval <= 0) {
    // It would stop the checks or run them without pause: the default applies.
    VXABR_LOGW("%s, ignore checkInterval:%d", task->getLogTag().c_str(), _config->checkInterval);
    _config->checkInterval = AbrConfig().checkInterval;
  }

  _throughputHistory = makeSharedNoThrow<ThroughputHistory>();
  if (!_throughputHistory) return -13;
  _switchRequestHistory = makeSharedNoThrow<SwitchRequestHistory>();
  if (!_switchRequestHistory) return -13;
  const std::shared_ptr<RuleController> self = shared_from_this();
  _minQualityLimitRule = makeSharedNoThrow<MinQualityLimitRule>(self);

  const int32_t algorithm = _config->algorithm;
  if (algorithm == 1) {
    _onlineRule = makeSharedNoThrow<OnlineRule>(self);
    if (!_onlineRule) return -13;
    _onlineRule->initial();
  } else {
    const std::shared_ptr<IRule> local[] = {makeSharedNoThrow<BolaRule>(self), makeSharedNoThrow<SwitchHistoryRule>(self),
                                            makeSharedNoThrow<ReduceCostRule>(self)};
    for (const auto& rule : local) {
      if (!rule) continue;
      rule->initial();
      _rules.push_back(rule);
    }
    if (algorithm == 2 || algorithm == 3) {
      _onlineRule = makeSharedNoThrow<OnlineRule>(self);
      if (_onlineRule) {
        _onlineRule->initial();
        if (algorithm == 2) _rules.push_back(_onlineRule);
      }
    }
  }

  std::weak_ptr<RuleController> weakSelf = self;
  _ruleCheckTimer = EasyTimerManager::createTimer(
      "ruleCheck", checkIntervalMs(_config->checkInterval), guard(), [weakSelf](EasyTimer*, bool*) {
        std::shared_ptr<RuleController> controller = weakSelf.lock();
        if (!controller) return;
        const int32_t trigger = controller->_trigger.exchange(CheckTriggerTiming);
        controller->doRuleCheckIfNeeded(trigger, trigger != CheckTriggerTiming);
      });
  if (_ruleCheckTimer) _ruleCheckTimer->fire(false, true);
  return 0;
}

int RuleController::enableAbrCheck(bool enable) {
  _enableCheck.store(enable);
  return 0;
}

int RuleController::triggerRuleCheck(int32_t trigger) {
  _trigger.store(trigger);
  std::shared_ptr<EasyTimer> timer;
  {
    ScopedLock held(&_mutex);
    timer = _ruleCheckTimer;
  }
  if (timer) timer->fire(true, true);
  return 0;
}

void RuleController::onBufferingEvent(const std::shared_ptr<PlayBufferingInfo>& info) {
  ScopedLock held(&_mutex);
  if (_onlineRule && info) _onlineRule->recordBufferInfo(*info);
}

void RuleController::onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                                      const std::shared_ptr<InternalVideoDefDescr>& to) {
  ScopedLock held(&_mutex);
  if (from == to) return;
  for (const auto& rule : _rules) rule->onQualityChanged(from, to);
  const int32_t algorithm = _config ? _config->algorithm : 0;
  if (_onlineRule && (algorithm == 1 || algorithm == 3)) _onlineRule->onQualityChanged(from, to);
}

void RuleController::onSeekEvent(const PlaySeekInfo& seek) {
  ScopedLock held(&_mutex);
  for (const auto& rule : _rules) rule->onSeek(seek);
  if (_onlineRule && _config && _config->algorithm == 1) _onlineRule->onSeek(seek);
}

int RuleController::onSegmentDownloadInfo(const SegmentDownloadInfo& info) {
  ScopedLock held(&_mutex);
  if (_onlineRule) _onlineRule->recordDownloadInfo(info);
  if (!_throughputHistory) return -1;
  return _throughputHistory->pushSegmentDownloadInfo(info);
}

int RuleController::resetTask() {
  ScopedLock held(&_mutex);
  _task.reset();
  return 0;
}

int RuleController::stop() {
  _stopped.store(true);
  // Not under _mutex: a tick holds the guard's read lock while it waits for _mutex.
  invalidateGuard();
  ScopedLock held(&_mutex);
  if (_ruleCheckTimer) _ruleCheckTimer->invalidate();
  if (_onlineRule) _onlineRule->stopSampling();
  return 0;
}

std::string RuleController::makeCheckId() {
  ScopedLock held(&_mutex);
  std::ostringstream text;
  if (_playInfo) {
    std::string vid;
    {
      ScopedLock read(&_playInfo->_lock, ScopedLock::Read);
      vid = _playInfo->_vid;
    }
    const std::string source = GlobalConfig::shared()->get_did() + "+" + vid;
    text << md5Hex(source.data(), static_cast<uint32_t>(source.size()), true);
  } else {
    text << "empty";
  }
  text << "+" << _checkSeq.fetch_add(1);
  return text.str();
}

void RuleController::doRuleCheckIfNeeded(int32_t trigger, bool force) {
  ScopedLock held(&_mutex);
  if (!_playInfo) return;
  if (!isCheckAllowed(force)) return;
  if (!_throughputHistory) return;
  const std::string tag = taskTag();
  VXABR_LOGI("%s, trigger rule check by %s, force:%s", tag.c_str(), checkTriggerName(trigger).c_str(), boolText(force));
  VXABR_LOGI("%s, throughputInfo:%s, videoInfo:%s", tag.c_str(), _throughputHistory->summary().c_str(),
             playInfoToJson(*_playInfo).c_str());

  const int64_t now = nowSeconds();
  if (!force && static_cast<uint64_t>(now - _lastCheckTime) <= static_cast<uint64_t>(static_cast<int64_t>(
                                                                      _config ? _config->minCheckInterval : 0))) {
    VXABR_LOGW("%s, check too often, but not force, ignore!!!", tag.c_str());
    return;
  }
  _lastCheckTime = now;
  const std::string checkId = makeCheckId();
  const int32_t algorithm = _config ? _config->algorithm : 0;
  std::weak_ptr<RuleController> weakSelf = weak_from_this();

  if (algorithm == 1) {
    if (_onlineRule) {
      _onlineRule->asyncGetMaxQuality(
          checkId, [weakSelf](const std::string& id, int32_t result, const std::shared_ptr<SwitchRequest>& request) {
            if (auto controller = weakSelf.lock()) controller->onOnlineOnlyResult(id, result, request);
          });
    }
    return;
  }

  std::shared_ptr<SwitchRequest> choice;
  size_t kept = 0;
  for (const auto& rule : _rules) {
    std::shared_ptr<SwitchRequest> answer = rule->getMaxQuality(checkId);
    if (!answer || !answer->to) continue;
    answer->from = getCurrentQuality();
    ++kept;
    if (!choice || lowerThan(*answer, *choice)) choice = answer;
  }
  if (kept == 1 && choice->ruleType == AbrAlgorithmReduceCost && SwitchRequestHistory::isUpSwitch(*choice)) {
    VXABR_LOGW("%s, only hit ReduceCost get quality upShift, ignore!!!", tag.c_str());
    choice.reset();
  }

  if (algorithm == 3 && _onlineRule) {
    if (!choice || SwitchRequestHistory::isUpSwitch(*choice)) {
      _onlineRule->asyncGetMaxQuality(
          checkId, [weakSelf, choice](const std::string& id, int32_t, const std::shared_ptr<SwitchRequest>& request) {
            if (auto controller = weakSelf.lock()) controller->onOnlineFallbackResult(id, choice, request);
          });
      return;
    }
    _onlineRule->getMaxQuality(checkId);
  }
  if (notifySwitchIfneeded(choice) == 0) pushSwitchRecord(checkId, CheckResultQuality, choice);
}

void RuleController::onOnlineOnlyResult(const std::string& checkId, int32_t result,
                                        std::shared_ptr<SwitchRequest> request) {
  ScopedLock held(&_mutex);
  if (request && request->to) {
    ReduceCostRule reduceCost(shared_from_this());
    std::shared_ptr<SwitchRequest> cheaper = reduceCost.getMaxQuality();
    if (cheaper && cheaper->to && lowerThan(*cheaper, *request)) {
      cheaper->reason =
          formatString("%s, OnlineRule get quality:%s", cheaper->reason.c_str(), qualityKey(request->to).c_str());
      request = cheaper;
    }
  }
  if (notifySwitchIfneeded(request) == 0) pushSwitchRecord(checkId, result, request);
}

void RuleController::onOnlineFallbackResult(const std::string& checkId, std::shared_ptr<SwitchRequest> local,
                                            const std::shared_ptr<SwitchRequest>& online) {
  ScopedLock held(&_mutex);
  if (online && online->to && (!local || lowerThan(*online, *local))) local = online;
  if (notifySwitchIfneeded(local) == 0) pushSwitchRecord(checkId, CheckResultQuality, local);
}

int RuleController::notifySwitchIfneeded(std::shared_ptr<SwitchRequest>& request) {
  ScopedLock held(&_mutex);
  const std::string tag = taskTag();
  if (!request) {
    VXABR_LOGW("%s, not hit any rule!!!", tag.c_str());
    return -1;
  }
  request->from = getCurrentQuality();
  const std::shared_ptr<VXAbrTask> task = _task.lock();
  if (!task || !request->from) return -1;
  if (_minQualityLimitRule) request = _minQualityLimitRule->limit(request);
  if (!request) return -1;
  request->time = nowMs();
  if (request->to && sameQuality(request->to, request->from)) {
    VXABR_LOGD("%s, algo %s get new quality:%s, but new == old, ignore!", tag.c_str(),
               algorithmName(request->ruleType).c_str(), qualityKey(request->to).c_str());
    return -3;
  }
  if (!SwitchHistoryRule::checkSwitchBeAllowed(shared_from_this(), request)) {
    const std::string what = request->from && request->to
                                 ? formatString("[%s]%s->%s", algorithmName(request->ruleType).c_str(),
                                                qualityKey(request->from).c_str(), qualityKey(request->to).c_str())
                                 : std::string("invalid");
    VXABR_LOGI("%s, switch %s disallowed by switchHistory", tag.c_str(), what.c_str());
    return -1;
  }
  if (_switchRequestHistory) _switchRequestHistory->push(request);
  IVXAbrTaskDelegate* delegate = task->getTaskDelegate();
  if (delegate) {
    VXABR_LOGI("notify should switch quality, algo:%s, old:%s, new:%s, message:%s",
               algorithmName(request->ruleType).c_str(), qualityKey(request->from).c_str(),
               qualityKey(request->to).c_str(), request->reason.c_str());
    // Called once this thread has left the library's locks, and only while the task's gate is
    // open: after the task's stop none begins, and the stop waits for one in progress.
    std::weak_ptr<RuleController> weakSelf = weak_from_this();
    std::shared_ptr<InternalVideoDefDescr> to = request->to;
    std::shared_ptr<HostCallGate> gate = task->getHostCallGate();
    HostCallScope::post([weakSelf, gate, task, delegate, to] {
      if (!gate) return;
      gate->run([&] {
        std::shared_ptr<RuleController> controller = weakSelf.lock();
        if (!controller || controller->_stopped.load()) return;
        callHost("onSwitchQuality", [&] { delegate->onSwitchQuality(task->getTaskId().c_str(), to.get()); });
      });
    });
  }
  return 0;
}

void RuleController::pushSwitchRecord(const std::string& checkId, int32_t code,
                                      const std::shared_ptr<SwitchRequest>& request) {
  ScopedLock held(&_mutex);
  if (!_heartbeatReporter || !request) return;
  std::shared_ptr<HeartbeatModel::Content> record = makeSharedNoThrow<HeartbeatModel::Content>();
  if (!record) return;
  record->occur_time = static_cast<uint64_t>(nowMs());
  record->task_hash = checkId;
  record->algorithm_name = algorithmName(request->ruleType);
  const std::shared_ptr<InternalVideoDefDescr> current = getCurrentQuality();
  record->from_quality = current ? current->definition : -1;
  record->from_defLevel = current ? current->defLevel : 0;
  record->to_quality = request->to ? request->to->definition : -1;
  record->to_defLevel = request->to ? request->to->defLevel : 0;
  record->code = code;
  record->message = request->reason;
  _heartbeatReporter->pushRec(record);
}

}  // namespace VXABR
