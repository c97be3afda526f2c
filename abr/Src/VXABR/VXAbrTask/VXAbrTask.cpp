/*
 * Turns the host's payload and play events into state and triggers for the rule controller.
 * genTask builds a task and refuses one without a usable configuration or enough qualities; run
 * then attaches and starts the controller, stop closes the host gate before halting it, and
 * waitForHostCalls comes last. In between, setProperty stores values in the shared play
 * information and passes quality changes, stalls, seeks and long buffer falls on to the
 * controller. Where both are needed, the task lock is taken before the play information's lock,
 * and that inner lock is released before the controller is called.
 */
#include "VXABR/VXAbrTask/VXAbrTask.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <vector>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/IRule.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/Config/JsonRead.h"
#include "VXABR/Define/EnumNames.h"
#include "VXABR/Reporter/ReportHelper.h"

namespace VXABR {

namespace {

constexpr size_t kMaxBufferings = 9;
// Threshold at normal speed; setProperty multiplies it by the play speed, so at 2.0 a buffer below
// 40 counts as low.
constexpr float kBufferReduceSeconds = 20.0f;

std::atomic<uint64_t> s_taskSeq{0};

// The payload's vid, which need not end within its field.
std::string payloadVid(const TaskPayload& payload) { return std::string(payload.vid, strnlen(payload.vid, sizeof(payload.vid))); }

// A null pointer reads as 0, so a property may come without its second value.
int32_t intAt(const void* value) { return value ? *static_cast<const int32_t*>(value) : 0; }

// The bytes of a payload text, empty when it is absent.
std::string payloadText(const char* text, uint32_t length) {
  if (!text || length == 0) return std::string();
  return std::string(text, length);
}

}  // namespace

VXAbrTask::VXAbrTask(const std::string& id, const TaskPayload& payload, IVXAbrDelegate* hostDelegate)
    : _playInfo(makeSharedNoThrow<VideoPlayInfo>()),
      _ruleController(makeSharedNoThrow<RuleController>()),
      _hostCalls(makeSharedNoThrow<HostCallGate>()) {
  // Without its gate the task sends nothing: every request goes through it.
  std::shared_ptr<HttpAgent> agent =
      _hostCalls ? makeSharedNoThrow<HttpAgent>(hostDelegate, _hostCalls) : std::shared_ptr<HttpAgent>();
  if (agent) _netWorker = makeSharedNoThrow<HttpNetWorkerT<HttpAgent>>(agent);
  // The worker must be made before this line, because the helper is handed the pointer as it
  // stands, empty if the worker could not be made.
  _reportHelper = makeSharedNoThrow<ReportHelper>(_netWorker);
  _hostDelegate = hostDelegate;
  _id = id;
  _logTag = id.substr(0, 8);
  // The vid need not end within its field: read at most the field.
  _vid = payloadVid(payload);
  _taskDelegate = payload.taskDelegate;
  // Parsing locks the play information, so it is skipped without one. The configuration then stays
  // unread too, and genTask answers -4.
  if (_playInfo) parsePayload(payload);
}

VXAbrTask::~VXAbrTask() {
  _netWorker.reset();
  _reportHelper.reset();
  _ruleController.reset();
  _playInfo.reset();
  _abrConfig.reset();
}

std::shared_ptr<AbrConfig> VXAbrTask::getAbrConfig() {
  // The caller gets its own reference, so the configuration it reads stays alive even if
  // parseAbrConfigJson replaces the member meanwhile.
  ScopedLock held(&_taskLock);
  return _abrConfig;
}

void VXAbrTask::parsePayload(const TaskPayload& payload) {
  {
    ScopedLock held(&_playInfo->_lock, ScopedLock::Write);
    _playInfo->_vid = _vid;
  }
  const std::string sources = payloadText(payload.videoSourcesJson, payload.videoSourcesJsonLen);
  if (!sources.empty()) parseVideoSourcesJson(sources);
  const std::string extraSources = payloadText(payload.extraVideoSourcesJson, payload.extraVideoSourcesJsonLen);
  if (!extraSources.empty()) parseVideoSourcesJson(extraSources);
  const std::string config = payloadText(payload.abrConfigJson, payload.abrConfigJsonLen);
  if (!config.empty()) parseAbrConfigJson(config);

  // Sorting waits until both source texts are in, so extra qualities are ranked among the main
  // ones. Bitrates 500, 1200 and 800 end up as 1200, 800, 500 with indexes 0, 1, 2; equal bitrates
  // keep their order of arrival.
  ScopedLock held(&_playInfo->_lock, ScopedLock::Write);
  auto& qualities = _playInfo->_qualities;
  std::stable_sort(qualities.begin(), qualities.end(),
                   [](const std::shared_ptr<InternalVideoDefDescr>& a, const std::shared_ptr<InternalVideoDefDescr>& b) {
                     return a->filebitrate > b->filebitrate;
                   });
  for (size_t i = 0; i < qualities.size(); ++i) qualities[i]->index = static_cast<int32_t>(i);
}

void VXAbrTask::parseVideoSourcesJson(const std::string& text) {
  // Every element is read before anything is appended: one bad element leaves the list alone.
  std::vector<VideoSourceItem> items;
  try {
    const nlohmann::json root = parseJsonText(text);
    // Iterating a JSON object would visit its member values and a null would look like an empty
    // list, so anything but an array is turned into an error that the catch below logs.
    if (!root.is_array()) {
      throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + root.type_name(),
                                               &root);
    }
    for (const nlohmann::json& element : root) {
      VideoSourceItem item;
      readVideoSource(element, item);
      items.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    VXABR_LOGE("invalid videoSources json, e:%s!!!", e.what());
    return;
  }

  size_t count = 0;
  {
    ScopedLock held(&_playInfo->_lock, ScopedLock::Write);
    for (const VideoSourceItem& item : items) {
      std::shared_ptr<InternalVideoDefDescr> quality = makeSharedNoThrow<InternalVideoDefDescr>();
      // A quality that cannot be allocated is left out and the others are still added, so the list
      // can be shorter than the text.
      if (!quality) continue;
      quality->definition = decimalTextToInt32(item.definition);
      quality->filebitrate = decimalTextToInt32(item.filebitrate);
      quality->needPay = item.needPay;
      // Provisional: parsePayload assigns the real index after sorting.
      quality->index = 0;
      quality->defLevel = item.defLevel;
      _playInfo->_qualities.push_back(std::move(quality));
    }
    count = _playInfo->_qualities.size();
  }
  VXABR_LOGI("%s, usableQuality count:%d", _logTag.c_str(), static_cast<int>(count));
}

void VXAbrTask::parseAbrConfigJson(const std::string& text) {
  VXABR_LOGI("%s, abrCfg:%s", _logTag.c_str(), text.c_str());
  // The text is read into a fresh object and swapped in under the lock only when complete, so a
  // member of the wrong kind halfway through cannot leave a half-filled configuration in use.
  std::shared_ptr<AbrConfig> config;
  try {
    const nlohmann::json root = parseJsonText(text);
    config = makeSharedNoThrow<AbrConfig>();
    if (!config) return;
    readAbrConfig(root, *config);
  } catch (const std::exception& e) {
    VXABR_LOGE("invalid abr config json, e:%s!!!", e.what());
    return;
  }
  ScopedLock held(&_taskLock);
  _abrConfig = std::move(config);
}

void VXAbrTask::readVideoSource(const nlohmann::json& value, VideoSourceItem& item) {
  readJsonString(value, "filebitrate", item.filebitrate);
  readJsonString(value, "name", item.name);
  readJsonString(value, "definition", item.definition);
  readJsonNumber(value, "needPay", item.needPay, true);
  readJsonNumber(value, "defLevel", item.defLevel, true);
}

void VXAbrTask::readSegmentDownloadInfo(const nlohmann::json& value, SegmentDownloadInfo& info) {
  readJsonNumber(value, "_def", info._def, true);
  readJsonNumber(value, "_seq", info._seq, true);
  readJsonNumber(value, "_partSize", info._partSize, false);
  readJsonNumber(value, "_totalSize", info._totalSize, false);
  readJsonNumber(value, "_startTimestamp", info._startTimestamp, false);
  readJsonNumber(value, "_firstByteElapsed", info._firstByteElapsed, true);
  readJsonNumber(value, "_totalElapsed", info._totalElapsed, true);
  readJsonNumber(value, "_provider", info._provider, false);
  readJsonNumber(value, "_defLevel", info._defLevel, true);
}

SegmentDownloadInfo VXAbrTask::emptySegmentDownloadInfo() {
  SegmentDownloadInfo info{};
  // With -1 here, a text that lacks these keys can still be told from one that gives 0.
  info._def = -1;
  info._seq = -1;
  return info;
}

int VXAbrTask::setSegmentDownloadInfo(const SegmentDownloadInfo& info) {
  std::shared_ptr<RuleController> controller = _ruleController;
  if (!controller) return -1;
  return controller->onSegmentDownloadInfo(info);
}

int VXAbrTask::setSegmentDownloadInfo(const std::string& json) {
  SegmentDownloadInfo info = emptySegmentDownloadInfo();
  // One catch covers both malformed text and a member of the wrong kind; in either case the partly
  // filled record is dropped and the controller never sees it.
  try {
    readSegmentDownloadInfo(parseJsonText(json), info);
  } catch (const std::exception& e) {
    VXABR_LOGE("%s, invalid json, e:%s", _logTag.c_str(), e.what());
    return -12;
  }
  return setSegmentDownloadInfo(info);
}

std::string VXAbrTask::makeTaskId(const TaskPayload& payload) {
  // The sequence number keeps ids apart when the same vid is started twice within one millisecond,
  // since the other three parts would then be equal.
  const std::string text = GlobalConfig::shared()->get_did() + payloadVid(payload) + std::to_string(nowMs()) +
                           std::to_string(s_taskSeq.fetch_add(1));
  return md5Hex(text.data(), static_cast<uint32_t>(text.size()), true);
}

std::shared_ptr<VXAbrTask> VXAbrTask::genTask(const TaskPayload& payload, IVXAbrDelegate* hostDelegate, int& status) {
  status = 0;
  std::shared_ptr<VXAbrTask> task = makeSharedNoThrow<VXAbrTask>(makeTaskId(payload), payload, hostDelegate);
  if (!task) {
    status = -13;
    return nullptr;
  }
  // Declared after task on purpose of order: on an early return the lock is released first, and
  // only then is the task that contains it destroyed.
  ScopedLock held(&task->_taskLock);
  const std::shared_ptr<AbrConfig> config = task->_abrConfig;
  if (!config || !config->enableAbr) {
    VXABR_LOGI("abr is disabled for vid:%s", task->_vid.c_str());
    status = -4;
    return nullptr;
  }
  size_t count = 0;
  if (task->_playInfo) {
    ScopedLock read(&task->_playInfo->_lock, ScopedLock::Read);
    count = task->_playInfo->_qualities.size();
  }
  // Switching needs an alternative, so a single quality is refused. The count covers both source
  // texts: one quality from each is enough.
  if (count < 2) {
    VXABR_LOGI("vid:%s, quality count is %d, less than 2, disable abr", task->_vid.c_str(), static_cast<int>(count));
    status = -15;
    return nullptr;
  }
  return task;
}

int VXAbrTask::run() {
  ScopedLock held(&_taskLock);
  if (!_ruleController || !_playInfo) return -13;
  // The controller is given its task before it starts. shared_from_this needs a task already owned
  // by a shared_ptr, as genTask returns it, so this cannot move into the constructor.
  int result = _ruleController->setTask(shared_from_this());
  if (result != 0) return result;
  result = _ruleController->start(_abrConfig, _playInfo);
  if (result != 0) return result;
  VXABR_LOGI("%s, task run", _logTag.c_str());
  return 0;
}

int VXAbrTask::stop() {
  ScopedLock held(&_taskLock);
  // First, so that no notification or request a running check has posted reaches the host.
  if (_hostCalls) _hostCalls->close();
  if (_ruleController) {
    _ruleController->resetTask();
    _ruleController->stop();
  }
  VXABR_LOGI("%s, task stoped", _logTag.c_str());
  return 0;
}

void VXAbrTask::waitForHostCalls() {
  // No task lock is taken here: a host call in progress may itself be calling into this task, and
  // waiting for it under the lock could then deadlock.
  if (_hostCalls) _hostCalls->waitForCalls();
}

int VXAbrTask::enableAbrCheck(bool enable) {
  ScopedLock held(&_taskLock);
  if (!_ruleController) return -1;
  VXABR_LOGI("%s, enableAbrCheck:%s", _logTag.c_str(), enable ? "true" : "false");
  return _ruleController->enableAbrCheck(enable);
}

int VXAbrTask::setProperty(int32_t id, const void* value, const void* value2) {
  ScopedLock held(&_taskLock);
  // The checks run in this order, so a null value gives -12 even with an unknown id, and a missing
  // part gives -1 before the id is looked at. The deal methods rely on them and use both pointers
  // unchecked.
  if (!value) return -12;
  if (!_playInfo || !_ruleController) return -1;
  VideoPlayInfo& info = *_playInfo;
  switch (id) {
    case PropQualityChanged:
      dealQualityChanged(intAt(value), intAt(value2));
      return 0;
    case PropPlaySpeed: {
      // The speed is read as a float; the other properties are read as int32_t, so the id decides
      // what value must point to.
      const float speed = *static_cast<const float*>(value);
      VXABR_LOGI("%s, outer set playSpeed, old:%.2f, new:%.2f", _logTag.c_str(), static_cast<double>(info.playSpeed()),
                 static_cast<double>(speed));
      ScopedLock write(&info._lock, ScopedLock::Write);
      info._playSpeed = speed;
      return 0;
    }
    case PropPlayStatus:
      dealPlayStatusChanged(intAt(value), intAt(value2));
      return 0;
    case PropPlayPosition: {
      const int32_t position = intAt(value);
      {
        ScopedLock write(&info._lock, ScopedLock::Write);
        info._playPoint = position;
      }
      // The trend keeps its own copy of the position to judge whether the buffer reaches the end.
      // It is updated after the play information's lock is released, so the two locks are not
      // nested.
      _bufferTrend.setPosition(position);
      return 0;
    }
    case PropVideoDuration: {
      const int32_t duration = intAt(value);
      VXABR_LOGI("%s, outer set videoDuration:%ds", _logTag.c_str(), duration);
      {
        ScopedLock write(&info._lock, ScopedLock::Write);
        info._totalDuration = duration;
      }
      _bufferTrend.setDuration(duration);
      return 0;
    }
    case PropPlayerBuffer: {
      const int32_t buffer = intAt(value);
      {
        ScopedLock write(&info._lock, ScopedLock::Write);
        info._playerBuffer = buffer;
      }
      // At speed 1.0, readings of 31, 30, 28, 26, 24, 22, 21, 19 make 21 the sixth fall, still not
      // below 20; the seventh, 19, triggers the check. The reset then demands six more falls in a
      // row before another check, instead of one at each further fall. A steady or rising reading
      // also restarts the count.
      if (_bufferTrend.update(buffer) == BufferTrend::TrendFallingLong &&
          static_cast<float>(buffer) < kBufferReduceSeconds * info.playSpeed()) {
        _bufferTrend.reset();
        _ruleController->triggerRuleCheck(CheckTriggerBufferReduce);
      }
      return 0;
    }
    case PropExtraBuffer: {
      ScopedLock write(&info._lock, ScopedLock::Write);
      info._extraBuffer = intAt(value);
      return 0;
    }
    default:
      return -2;
  }
}

void VXAbrTask::dealQualityChanged(int32_t definition, int32_t defLevel) {
  const std::shared_ptr<InternalVideoDefDescr> quality = _ruleController->getQualityByDefinition(definition, defLevel);
  if (!quality) {
    VXABR_LOGW("%s, outer set quality change to %d_%d, but get nullptr, ignore!!!", _logTag.c_str(), definition,
               defLevel);
    return;
  }
  VideoPlayInfo& info = *_playInfo;
  std::shared_ptr<InternalVideoDefDescr> previous;
  {
    ScopedLock read(&info._lock, ScopedLock::Read);
    previous = info._currentDescr;
  }
  // A repeated report of the current quality stops here, before the buffer and position are
  // cleared. On the first report there is no previous quality, so it passes.
  if (previous && previous->definition == quality->definition && previous->defLevel == quality->defLevel) {
    VXABR_LOGW("%s, outer set quality changed, but to==from, is %s", _logTag.c_str(), qualityKey(quality).c_str());
    return;
  }
  {
    ScopedLock write(&info._lock, ScopedLock::Write);
    info._currentQuality = quality->definition;
    info._currentDescr = quality;
  }
  VXABR_LOGI("%s, outer set quality changed, from %s to %s", _logTag.c_str(), qualityKey(previous).c_str(),
             qualityKey(quality).c_str());
  // The controller is told before the values below are cleared, and outside the play information's
  // lock, so it can still read the buffer and position from before the change.
  _ruleController->onQualityChanged(previous, quality);
  ScopedLock write(&info._lock, ScopedLock::Write);
  info._playerBuffer = 0;
  info._extraBuffer = 0;
  info._playPoint = 0;
}

void VXAbrTask::dealPlayStatusChanged(int32_t status, int32_t value) {
  VideoPlayInfo& info = *_playInfo;
  int32_t old = 0;
  {
    ScopedLock read(&info._lock, ScopedLock::Read);
    old = info._playStatus;
  }
  VXABR_LOGI("%s, PlayStatusChanged, old:%d, new:%d", _logTag.c_str(), old, status);
  {
    ScopedLock write(&info._lock, ScopedLock::Write);
    info._playStatus = status;
    info._statusTime = nowMs();
  }
  // Status 3 opens a stall and 4 closes it, with value as its type; 5 opens a seek and 6 closes
  // it, with value as the target. Other statuses are only recorded.
  if (status == 3 || status == 4) {
    dealBufferingStatus(status, value);
  } else if (status == 5 || status == 6) {
    dealSeekStatus(status, value);
  }
}

void VXAbrTask::dealBufferingStatus(int32_t status, int32_t type) {
  VideoPlayInfo& info = *_playInfo;
  if (status == 3) {
    {
      ScopedLock write(&info._lock, ScopedLock::Write);
      auto& list = info._bufferings;
      // A repeated start is ignored while the newest episode is open and of the same type, so the
      // original start time is kept.
      if (!list.empty() && list.back()->end == 0 && list.back()->type == type) return;
      std::shared_ptr<PlayBufferingInfo> episode = makeSharedNoThrow<PlayBufferingInfo>();
      if (!episode) return;
      episode->start = nowMs();
      episode->type = type;
      list.push_back(std::move(episode));
      // The tenth episode pushes out the oldest, even one still open; a later end for that one
      // then finds no match unless another of its type is open.
      if (list.size() > kMaxBufferings) list.erase(list.begin());
    }
    VXABR_LOGI("%s, buffering start, type:%s", _logTag.c_str(), bufferingTypeName(type).c_str());
    // Only these two types ask for a check, made after the lock is released.
    if (type == BufferingCommon || type == BufferingSpeed) _ruleController->triggerRuleCheck(CheckTriggerBuffering);
    return;
  }
  std::shared_ptr<PlayBufferingInfo> ended;
  {
    ScopedLock write(&info._lock, ScopedLock::Write);
    // Episodes of different types can be open together, so the search goes from the newest back to
    // the first open one of this type. A start at 1000 ms ended at 3500 ms gets a duration of
    // 2500.
    for (auto it = info._bufferings.rbegin(); it != info._bufferings.rend(); ++it) {
      if ((*it)->end == 0 && (*it)->type == type) {
        ended = *it;
        ended->end = nowMs();
        ended->duration = ended->end - ended->start;
        break;
      }
    }
  }
  // An end without a matching open start is dropped and not reported.
  if (!ended) return;
  VXABR_LOGI("%s, buffering end, type:%s", _logTag.c_str(), bufferingTypeName(type).c_str());
  _ruleController->onBufferingEvent(ended);
}

void VXAbrTask::dealSeekStatus(int32_t status, int32_t target) {
  VideoPlayInfo& info = *_playInfo;
  if (status == 5) {
    ScopedLock write(&info._lock, ScopedLock::Write);
    PlaySeekInfo& seek = info._seek;
    // A seek is open while start is set and end is 0. A new target during an open seek only moves
    // its end point: from 30 to 100, then to 200, is reported as one seek from 30 to 200 with the
    // first start time.
    if (seek.start == 0 || seek.end != 0) {
      seek = PlaySeekInfo{nowMs(), 0, info._playPoint, target};
      VXABR_LOGI("%s, seeking start, from:%d, to:%d", _logTag.c_str(), seek.from, seek.to);
    } else {
      seek.to = target;
      VXABR_LOGI("%s, seeking after last not end, modify to:%d", _logTag.c_str(), target);
    }
    return;
  }
  PlaySeekInfo ended;
  {
    ScopedLock write(&info._lock, ScopedLock::Write);
    PlaySeekInfo& seek = info._seek;
    if (seek.start == 0 || seek.end != 0) return;
    seek.end = nowMs();
    // A copy is handed on, so the controller runs outside the lock and a new seek cannot change
    // what it reads.
    ended = seek;
  }
  VXABR_LOGI("%s, seeking end, from:%d, to:%d", _logTag.c_str(), ended.from, ended.to);
  _ruleController->onSeekEvent(ended);
}

}  // namespace VXABR
