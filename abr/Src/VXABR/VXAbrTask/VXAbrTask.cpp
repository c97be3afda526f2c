#include "VXABR/VXAbrTask/VXAbrTask.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/Config/JsonRead.h"
#include "VXABR/Reporter/ReportHelper.h"

namespace VXABR {

namespace {

// The bytes of a payload text, empty when it is absent.
std::string payloadText(const char* text, uint32_t length) {
  if (!text || length == 0) return std::string();
  return std::string(text, length);
}

}  // namespace

VXAbrTask::VXAbrTask(const std::string& id, const TaskPayload& payload, IVXAbrDelegate* hostDelegate)
    : _playInfo(makeSharedNoThrow<VideoPlayInfo>()), _ruleController(makeSharedNoThrow<RuleController>()) {
  std::shared_ptr<HttpAgent> agent = makeSharedNoThrow<HttpAgent>(hostDelegate);
  if (agent) _netWorker = makeSharedNoThrow<HttpNetWorkerT<HttpAgent>>(agent);
  _reportHelper = makeSharedNoThrow<ReportHelper>(_netWorker);
  _hostDelegate = hostDelegate;
  _id = id;
  _logTag = id.substr(0, 8);
  // The vid need not end within its field: read at most the field.
  _vid.assign(payload.vid, strnlen(payload.vid, sizeof(payload.vid)));
  _taskDelegate = payload.taskDelegate;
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
    const nlohmann::json root = nlohmann::json::parse(text);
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
      if (!quality) continue;
      quality->definition = decimalTextToInt32(item.definition);
      quality->filebitrate = decimalTextToInt32(item.filebitrate);
      quality->needPay = item.needPay;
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
  std::shared_ptr<AbrConfig> config;
  try {
    const nlohmann::json root = nlohmann::json::parse(text);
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
  info._def = -1;
  info._seq = -1;
  return info;
}

int VXAbrTask::setSegmentDownloadInfo(const SegmentDownloadInfo& info) {
  std::shared_ptr<RuleController> controller = _ruleController;
  if (!controller) return -1;
  return controller->setSegmentDownloadInfo(info);
}

int VXAbrTask::setSegmentDownloadInfo(const std::string& json) {
  SegmentDownloadInfo info = emptySegmentDownloadInfo();
  try {
    readSegmentDownloadInfo(nlohmann::json::parse(json), info);
  } catch (const std::exception& e) {
    VXABR_LOGE("%s, invalid json, e:%s", _logTag.c_str(), e.what());
    return -12;
  }
  return setSegmentDownloadInfo(info);
}

}  // namespace VXABR
