#include "VXABR/AbrRule/OnlineRule/OnlineRule.h"

#include <cctype>
#include <exception>
#include <limits>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/EasyTimer/EasyTimer.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/Config/JsonRead.h"
#include "VXABR/Define/EnumNames.h"

namespace VXABR {

namespace {

using nlohmann::json;

// Unsigned JSON numbers of the request are the bits of the field read as unsigned.
uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

json toJson(const BufferInfo& b) {
  return json{{"bftype", u32(b.bftype)}, {"bufferDuration", u32(b.bufferDuration)}, {"startT", u64(b.startT)}};
}

json toJson(const SeekInfo& s) { return json{{"fromCt", u32(s.fromCt)}, {"t", u64(s.t)}, {"toCt", u32(s.toCt)}}; }

json toJson(const QualityChange& q) {
  return json{{"qualityFrom", q.qualityFrom}, {"qualityLevelFrom", q.qualityLevelFrom},
              {"qualityLevelTo", q.qualityLevelTo}, {"qualityTo", q.qualityTo},
              {"reason", u32(q.reason)}, {"ts", u64(q.ts)}};
}

json toJson(const QualityInfo& q) {
  return json{{"kbps", u32(q.kbps)}, {"quality", q.quality}, {"qualityLevel", q.qualityLevel}, {"vip", q.vip}};
}

json toJson(const DownloadInfo& d) {
  return json{{"completeDuration", d.completeDuration}, {"downloadSize", d.downloadSize},
              {"firstByteDuration", d.firstByteDuration}, {"quality", d.quality},
              {"qualityLevel", d.qualityLevel}, {"seq", u32(d.seq)},
              {"size", d.size}, {"source", u32(d.source)},
              {"startT", d.startT}};
}

json toJson(const SamplingState& s);

template <class T>
json arrayOf(const std::vector<T>& items) {
  json out = json::array();
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}

json toJson(const SamplingState& s) {
  return json{{"bufferInfos", arrayOf(s.bufferInfos)}, {"bufferSize", s.bufferSize},
              {"ct", s.ct}, {"net", s.net},
              {"quality", s.quality}, {"qualityChanges", arrayOf(s.qualityChanges)},
              {"qualityLevel", s.qualityLevel}, {"seekInfos", arrayOf(s.seekInfos)},
              {"speed", s.speed}, {"timestamp", u64(s.timestamp)}};
}

// Appends item, dropping the oldest entries beyond the cap.
template <class T>
void appendCapped(std::vector<T>& items, T item) {
  items.push_back(std::move(item));
  if (items.size() > OnlineRule::kMaxPendingEntries) {
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - OnlineRule::kMaxPendingEntries));
  }
}

}  // namespace

json OnlineRequest::toJson() const {
  return json{{"appVersion", appVersion}, {"cpn", cpn},
              {"did", did}, {"downloadInfos", arrayOf(downloadInfos)},
              {"fts", fts}, {"p2p", p2p},
              {"qualityInfos", arrayOf(qualityInfos)}, {"reqId", reqId},
              {"states", arrayOf(states)}, {"uuid", uuid},
              {"uvip", uvip}, {"vid", vid}};
}

OnlineResponse OnlineResponse::read(const json& body) {
  OnlineResponse response;
  readJsonNumber(body, "code", response.code, true);
  readJsonString(body, "msg", response.msg);
  readJsonString(body, "seqId", response.seqId);
  if (const json* data = jsonMember(body, "data")) {
    readJsonNumber(*data, "quality", response.quality, true);
    readJsonNumber(*data, "qualityLevel", response.qualityLevel, true);
    if (const json* config = jsonMember(*data, "abrConfig")) readAbrConfig(*config, response.abrConfig);
  }
  return response;
}

uint64_t OnlineRule::vidNumber(const std::string& vid) {
  size_t i = 0;
  while (i < vid.size() && std::isspace(static_cast<unsigned char>(vid[i]))) ++i;
  bool negative = false;
  if (i < vid.size() && (vid[i] == '+' || vid[i] == '-')) negative = vid[i++] == '-';
  // Magnitudes up to 2^63 (the most negative value) fit; beyond that the value is clamped.
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < vid.size() && std::isdigit(static_cast<unsigned char>(vid[i])); ++i) {
    const uint64_t digit = static_cast<uint64_t>(vid[i] - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  return negative ? uint64_t{0} - magnitude : magnitude;
}

OnlineRule::~OnlineRule() {
  if (_samplingTimer) _samplingTimer->invalidate();
}

void OnlineRule::initial() {
  std::shared_ptr<RuleController> owner = controller();
  if (!owner) return;
  const std::shared_ptr<VideoPlayInfo> playInfo = owner->getVideoPlayInfo();
  if (playInfo) {
    VideoQualityList qualities;
    {
      ScopedLock read(&playInfo->_lock, ScopedLock::Read);
      qualities = playInfo->_qualities;
    }
    for (const auto& q : qualities) {
      if (q) _qualityInfos.push_back({q->definition, q->needPay != 0, q->filebitrate, q->defLevel});
    }
  }
  startSamplingTimer();
}

void OnlineRule::startSamplingTimer() {
  std::weak_ptr<Rule> self = weak_from_this();
  _samplingTimer = EasyTimerManager::createTimer("sampling", kSamplingIntervalMs, guard(), [self](EasyTimer*, bool*) {
    if (std::shared_ptr<Rule> rule = self.lock()) static_cast<OnlineRule*>(rule.get())->doSamplingData();
  });
  if (_samplingTimer) _samplingTimer->fire(false, true);
}

void OnlineRule::stopSampling() {
  ScopedLock held(&_mutex);
  if (_samplingTimer) _samplingTimer->invalidate();
}

void OnlineRule::doSamplingData() {
  // Asked before the rule's lock: a tick never waits for the controller while holding it.
  std::shared_ptr<RuleController> owner = controller();
  if (!owner || !owner->isCheckAllowed(true)) return;
  const std::shared_ptr<VideoPlayInfo> playInfo = owner->getVideoPlayInfo();
  if (!playInfo) return;
  SamplingState state;
  {
    ScopedLock read(&playInfo->_lock, ScopedLock::Read);
    const std::shared_ptr<InternalVideoDefDescr> current = playInfo->_currentDescr;
    if (!current || playInfo->_playStatus == 0 || playInfo->_playStatus == 2) return;
    state.quality = current->definition;
    state.qualityLevel = current->defLevel;
    // The host's values may be anything: truncated and summed without overflow, then their bits.
    state.speed = u32(truncToInt32(static_cast<double>(playInfo->_playSpeed) * 10));
    state.ct = u32(playInfo->_playPoint);
    state.bufferSize = static_cast<uint32_t>(static_cast<int64_t>(playInfo->_playerBuffer) + playInfo->_extraBuffer);
  }
  state.net = u32(GlobalConfig::shared()->get_networkType());
  state.timestamp = nowSeconds();

  ScopedLock held(&_mutex);
  state.bufferInfos.swap(_bufferInfos);
  state.seekInfos.swap(_seekInfos);
  state.qualityChanges.swap(_qualityChanges);
  appendCapped(_states, std::move(state));
  VXABR_LOGD("%s, sampling done!", owner->taskTag().c_str());
}

std::shared_ptr<SwitchRequest> OnlineRule::getMaxQuality(const std::string& checkId) {
  asyncGetMaxQuality(checkId, CheckCallback());
  return nullptr;
}

int32_t OnlineRule::asyncGetMaxQuality(const std::string& checkId, const CheckCallback& callback) {
  ScopedLock held(&_mutex);
  std::shared_ptr<RuleController> owner = controller();
  if (!owner || checkId.empty()) return -12;
  const std::shared_ptr<VideoPlayInfo> playInfo = owner->getVideoPlayInfo();
  const std::shared_ptr<AbrConfig> config = owner->getConfig();
  if (!config) return -12;

  doSamplingData();
  if (_states.empty()) return -1;

  OnlineRequest request;
  const std::shared_ptr<GlobalConfig>& global = GlobalConfig::shared();
  request.appVersion = global->get_aver();
  request.did = global->get_did();
  request.uuid = global->get_uuid();
  request.uvip = global->get_vip() != 0;
  if (playInfo) {
    ScopedLock read(&playInfo->_lock, ScopedLock::Read);
    request.cpn = u32(playInfo->_cpn);
    request.p2p = playInfo->_p2pType != 0;
    request.vid = vidNumber(playInfo->_vid);
  }
  request.fts = config->fts;
  request.reqId = checkId;
  request.qualityInfos = _qualityInfos;
  request.states.swap(_states);
  request.downloadInfos.swap(_downloadInfos);

  std::string body;
  try {
    body = request.toJson().dump();
  } catch (const std::exception& e) {
    VXABR_LOGE("invalid abrRequest, e:%s", e.what());
    body.clear();
  }

  std::weak_ptr<Rule> self = weak_from_this();
  const uint64_t reqId = owner->sendHttpRequest(
      1, config->enhanceAPI, body, [self, checkId, callback](uint64_t, int32_t errCode, const std::string& response) {
        std::shared_ptr<Rule> rule = self.lock();
        if (!rule) return;
        std::shared_ptr<SwitchRequest> decided;
        const int32_t result =
            static_cast<OnlineRule*>(rule.get())->dealRuleResponse(checkId, errCode, response, decided);
        if (callback) callback(checkId, result, decided);
      });
  return reqId != 0 ? 1 : 0;
}

int32_t OnlineRule::dealRuleResponse(const std::string& checkId, int32_t errCode, const std::string& body,
                                     std::shared_ptr<SwitchRequest>& request) {
  request.reset();
  std::shared_ptr<RuleController> owner = controller();
  if (!owner || !owner->getCurrentQuality()) return CheckResultNoDecision;
  if (errCode != 0 || body.empty()) {
    VXABR_LOGE("onlineRule response invalid, reqId:%s, code:%d", checkId.c_str(), errCode);
    return checkResultWith(CheckResultHttpError, errCode);
  }
  const std::string tag = owner->taskTag();
  try {
    const OnlineResponse response = OnlineResponse::read(parseJsonText(body));
    VXABR_LOGI("%s, onlineRule response valid, reqId:%s, code:%d, msg:%s", tag.c_str(), checkId.c_str(), errCode,
               response.msg.c_str());
    if (response.code != 200 && response.code != 0) {
      VXABR_LOGW("%s, OnlineRule, get business error code:%d", tag.c_str(), response.code);
      return checkResultWith(CheckResultBusinessCode, response.code);
    }
    owner->applyOnlineConfig(response.abrConfig);
    if (response.quality == kNoQuality) {
      VXABR_LOGW("%s, OnlineRule, get invalid quality:%d", tag.c_str(), response.quality);
      return CheckResultNoQuality;
    }
    std::shared_ptr<InternalVideoDefDescr> quality =
        owner->getQualityByDefinition(response.quality, response.qualityLevel);
    if (!quality) {
      VXABR_LOGW("%s, OnlineRule, get unusable quality:%d_%d", tag.c_str(), response.quality, response.qualityLevel);
      return CheckResultUnknownQuality;
    }
    request = makeRequest(quality, response.msg);
    if (!request) return CheckResultNoDecision;
    VXABR_LOGI("%s, OnlineRule, get final quality:%s", tag.c_str(), qualityKey(quality).c_str());
    return CheckResultQuality;
  } catch (const std::exception& e) {
    VXABR_LOGE("%s, invalid onlineRule response json, reqId:%s, e:%s!!!", tag.c_str(), checkId.c_str(), e.what());
    request.reset();
    return CheckResultInvalidAnswer;
  }
}

void OnlineRule::onSeek(const PlaySeekInfo& seek) {
  ScopedLock held(&_mutex);
  appendCapped(_seekInfos, SeekInfo{seek.end, seek.from, seek.to});
}

void OnlineRule::onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                                  const std::shared_ptr<InternalVideoDefDescr>& to) {
  ScopedLock held(&_mutex);
  if (!from || !to) return;
  appendCapped(_qualityChanges,
               QualityChange{nowMs(), from->definition, to->definition, 1, from->defLevel, to->defLevel});
}

void OnlineRule::recordBufferInfo(const PlayBufferingInfo& info) {
  ScopedLock held(&_mutex);
  appendCapped(_bufferInfos,
               BufferInfo{info.start, static_cast<int32_t>(info.duration), bufferTypeCode(info.type)});
}

void OnlineRule::recordDownloadInfo(const SegmentDownloadInfo& info) {
  ScopedLock held(&_mutex);
  DownloadInfo d;
  d.quality = info._def;
  d.seq = info._seq;
  d.size = static_cast<uint32_t>(info._totalSize);
  d.downloadSize = static_cast<uint32_t>(info._partSize);
  d.startT = info._startTimestamp;
  d.firstByteDuration = info._firstByteElapsed;
  d.completeDuration = info._totalElapsed;
  d.source = downloadSourceCode(info._provider);
  d.qualityLevel = info._defLevel;
  appendCapped(_downloadInfos, d);
}

}  // namespace VXABR
