/*
 * Picks a quality by weighing logarithmic utilities against the buffered seconds, then limits
 * up-switches by the measured throughput. initial has to run first: it copies the bitrates and
 * derives the utilities, _gp and _vp, which decisions later read by quality index. getMaxQuality
 * turns the buffer level into one candidate, sets it against the throughput candidate and the last
 * answer, and records the result in _lastBitrate. _mutex is held for the whole decision, and the
 * play information's own lock is taken inside it for short copies.
 */
#include "VXABR/AbrRule/BolaRule/BolaRule.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/AbrRule/ThroughputHistory/ThroughputHistory.h"
#include "VXABR/Config/GlobalConfig.h"

namespace VXABR {

namespace {

// The smallest buffer target, and the step of the buffer target per quality (seconds).
constexpr int32_t kMinBufferTarget = 12;
constexpr int32_t kBufferPerQuality = 2;
// Added to the number of usable qualities, so four of them give a target of 2 * (4 + 5) = 18
// seconds.
constexpr int32_t kExtraQualities = 5;

// What a decision reads of the play information at once.
struct PlaySnapshot {
  // Counts the whole list, including entries without a utility, so that qualityCount - 1 is the
  // last index.
  int32_t qualityCount = 0;
  int64_t level = 0;  // player buffer + extra buffer
};

PlaySnapshot snapshotOf(const std::shared_ptr<VideoPlayInfo>& info) {
  PlaySnapshot snapshot;
  if (!info) return snapshot;
  ScopedLock read(&info->_lock, ScopedLock::Read);
  snapshot.qualityCount = static_cast<int32_t>(info->_qualities.size());
  snapshot.level = static_cast<int64_t>(info->_playerBuffer) + info->_extraBuffer;
  return snapshot;
}

}  // namespace

bool BolaRule::hasUtility(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < _bitrates.size() && _bitrates[i] > 0;
}

std::string BolaRule::description() {
  // initial calls this with _mutex already held, so it relies on a lock that the same thread may
  // take again.
  ScopedLock held(&_mutex);
  nlohmann::json descr;
  descr["_bitrates"] = _bitrates;
  descr["_gp"] = _gp;
  descr["_utilities"] = _utilities;
  descr["_vp"] = _vp;
  return descr.dump();
}

void BolaRule::initial() {
  ScopedLock held(&_mutex);
  std::shared_ptr<RuleController> owner = controller();
  if (!owner) return;
  VideoQualityList list;
  if (std::shared_ptr<VideoPlayInfo> info = owner->getVideoPlayInfo()) {
    ScopedLock read(&info->_lock, ScopedLock::Read);
    list = info->_qualities;
  }
  _bitrates.clear();
  _utilities.clear();
  float largest = 0;
  int32_t withUtility = 0;
  for (const auto& quality : list) {
    // A missing or unusable entry still takes a place, so that a quality's index keeps matching
    // its position in _bitrates and _utilities.
    const int32_t bitrate = quality ? quality->filebitrate : 0;
    _bitrates.push_back(bitrate);
    // A quality without a positive bitrate has no utility and never competes.
    float utility = 0;
    if (bitrate > 0) {
      utility = static_cast<float>(std::log(static_cast<double>(bitrate)));
      largest = std::max(largest, utility);
      ++withUtility;
    }
    _utilities.push_back(utility);
  }
  // The minimum keeps the divisor below above zero: with no usable quality, 2 * (0 + 5) = 10 would
  // make target - 1 zero, while 12 gives 0.2.
  const int32_t bufferTarget = std::max(kBufferPerQuality * (withUtility + kExtraQualities), kMinBufferTarget);
  const float numerator = largest - 1;
  const float target = static_cast<float>(bufferTarget) / 10;
  // For bitrates 3000 and 1000 the buffer target is 14 seconds: largest is ln 3000 = 8.006, _gp is
  // 7.006 / 0.4 = 17.52 and _vp is 10 / 17.52 = 0.571.
  _gp = static_cast<float>(numerator / (static_cast<double>(target) - 1));
  _vp = 10 / _gp;
  const std::string descr = description();
  VXABR_LOGI("%s, BolaRule, descr:%s", owner->taskTag().c_str(), descr.c_str());
  // Fewer than two usable qualities leave nothing to choose between, so the state then stays as it
  // was.
  if (withUtility >= 2) state = BolaStateSteady;
}

void BolaRule::onSeek(const PlaySeekInfo& seek) {
  (void)seek;
  ScopedLock held(&_mutex);
  // _lastBitrate is kept, so the next up-switch is still measured against the last answer.
  state = BolaStateSteady;
  _placeholderBuffer = 0;
}

void BolaRule::onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                                const std::shared_ptr<InternalVideoDefDescr>& to) {
  (void)from;
  (void)to;
  ScopedLock held(&_mutex);
  state = BolaStateSteady;
  _placeholderBuffer = 0;
}

std::shared_ptr<InternalVideoDefDescr> BolaRule::getMaxDefForBufferLevel(const std::shared_ptr<RuleController>& owner,
                                                                         int32_t level) {
  std::shared_ptr<VideoPlayInfo> info = owner->getVideoPlayInfo();
  VideoQualityList list;
  float speed = 1.0f;
  if (info) {
    ScopedLock read(&info->_lock, ScopedLock::Read);
    list = info->_qualities;
    speed = info->_playSpeed;
  }
  // Faster playback drains the buffer sooner: 20 seconds at speed 2 count as 10. A speed near zero
  // leaves the level alone and avoids the division.
  if (std::fabs(speed) >= 0.00001f) level = truncToInt32(static_cast<float>(level) / speed);
  std::shared_ptr<InternalVideoDefDescr> best;
  float bestScore = 0;
  for (const auto& quality : list) {
    if (!quality || quality->needPay > GlobalConfig::shared()->get_vip()) continue;
    if (!hasUtility(quality->index) || quality->filebitrate <= 0) continue;
    // With bitrates 3000 and 1000, level 10 scores 0.0015 and 0.0039, so the lower bitrate wins;
    // at level 14 they score 0.0002 and -0.0001, so the higher one does.
    const float score = ((_utilities[quality->index] + _gp) * _vp - static_cast<float>(level)) /
                        static_cast<float>(quality->filebitrate);
    // Scores can be negative, so the first candidate is taken whatever its score; on a tie the
    // later entry wins.
    if (!best || score >= bestScore) {
      best = quality;
      bestScore = score;
    }
  }
  VXABR_LOGI("getMaxDef %s, by bufferLevel:%d, speed:%.2f", qualityKey(best).c_str(), level,
             static_cast<double>(speed));
  return best;
}

int32_t BolaRule::minBufferLevelFor(int32_t q, int32_t last) const {
  if (!hasUtility(q)) return 0;
  bool any = false;
  int32_t largest = 0;
  // Only entries after q with a lower utility are compared, so the last index gets 0.
  for (int32_t i = q + 1; i <= last; ++i) {
    if (!hasUtility(i) || !(_utilities[i] < _utilities[q])) continue;
    const int32_t difference = _bitrates[q] - _bitrates[i];  // positive: lower utility, lower bitrate
    // The level at which q and i score the same. For 3000 against 1000 it is ((3000 * 6.908 - 1000
    // * 8.006) / 2000 + 17.52) * 0.571 = 13.6, truncated to 13.
    const float level =
        ((_bitrates[q] * _utilities[i] - _bitrates[i] * _utilities[q]) / static_cast<float>(difference) + _gp) * _vp;
    const int32_t truncated = truncToInt32(level);
    largest = any ? std::max(largest, truncated) : truncated;
    any = true;
  }
  return largest;
}

int32_t BolaRule::placeholderBufferFor(const std::shared_ptr<InternalVideoDefDescr>& quality, int32_t qualityCount,
                                       int32_t level) const {
  if (!quality) return 0;
  // A minimum level of 13 with 5 seconds buffered gives a placeholder of 8; with 20 buffered it
  // gives 0.
  const int64_t placeholder = static_cast<int64_t>(minBufferLevelFor(quality->index, qualityCount - 1)) - level;
  return placeholder > 0 ? truncToInt32(static_cast<double>(placeholder)) : 0;
}

std::shared_ptr<SwitchRequest> BolaRule::getMaxQuality() {
  ScopedLock held(&_mutex);
  if (state == BolaStateNone) return nullptr;
  std::shared_ptr<RuleController> owner = controller();
  if (!owner) return nullptr;
  return getMaxQualityForSteady(owner);
}

std::shared_ptr<SwitchRequest> BolaRule::getMaxQualityForSteady(const std::shared_ptr<RuleController>& owner) {
  const PlaySnapshot play = snapshotOf(owner->getVideoPlayInfo());
  const int32_t level = truncToInt32(static_cast<double>(play.level));
  const int32_t placeholder = placeholderBufferFor(owner->getCurrentQuality(), play.qualityCount, level);
  _placeholderBuffer = placeholder;

  int32_t safeThroughput = 0;
  int32_t latency = 0;
  if (std::shared_ptr<ThroughputHistory> history = owner->getThroughputHistory()) {
    safeThroughput = history->getSafeThroughput();
    latency = history->getLatency();
  }
  const std::string tag = owner->taskTag();

  std::shared_ptr<InternalVideoDefDescr> byBuffer =
      getMaxDefForBufferLevel(owner, truncToInt32(static_cast<double>(placeholder) + level));
  if (byBuffer) {
    VXABR_LOGI("%s, BolaRule, get quality %s by bufferLevel=%d, _placeholderBuffer=%d", tag.c_str(),
               qualityKey(byBuffer).c_str(), level, placeholder);
  }
  std::shared_ptr<InternalVideoDefDescr> byThroughput = owner->getMaxDefForThroughput(safeThroughput, latency);
  if (byThroughput) {
    VXABR_LOGI("%s, BolaRule, get quality %s by safeThroughput=%d, latency=%d", tag.c_str(),
               qualityKey(byThroughput).c_str(), safeThroughput, latency);
  }
  if (!byBuffer || !byThroughput) {
    VXABR_LOGW("%s, BolaRule, get nullptr quality, byBufferLevel:%p, byThroughput:%p", tag.c_str(),
               static_cast<void*>(byBuffer.get()), static_cast<void*>(byThroughput.get()));
    return nullptr;
  }
  VXABR_LOGI("%s, BolaRule, get bitrate byBufferLevel:%d, byThroughput:%d, _lastBitrate:%d", tag.c_str(),
             byBuffer->filebitrate, byThroughput->filebitrate, _lastBitrate);

  std::shared_ptr<InternalVideoDefDescr> chosen = byBuffer;
  // The buffer's choice stands unless it exceeds both other bitrates. With last 1000, buffer 3000
  // and throughput 2000 the cap is 2000; with last 2000 and throughput 1000 the cap stays at 2000.
  if (byBuffer->filebitrate > _lastBitrate && byBuffer->filebitrate > byThroughput->filebitrate) {
    // An up-switch goes no higher than the last answer or the throughput allows.
    const int32_t cap = std::max(_lastBitrate, byThroughput->filebitrate);
    chosen = owner->queryDefByBitrate(cap);
    if (!chosen) {
      VXABR_LOGE("%s, BolaRule, queryDefByBitrate:%d return nullptr", tag.c_str(), cap);
      return nullptr;
    }
  }

  const float utility = hasUtility(chosen->index) ? _utilities[chosen->index] : 0;
  // (utility + _gp) * _vp is the level at which the chosen quality's score falls to zero, and
  // placeholder beyond it is dropped. For a limit of 12, placeholder 8 and level 6 exceed it by 2,
  // leaving 6.
  const int64_t excess = static_cast<int64_t>(placeholder) + level - truncToInt32((utility + _gp) * _vp);
  const int64_t remaining = placeholder - std::max<int64_t>(0, excess);
  _placeholderBuffer = remaining > 0 ? truncToInt32(static_cast<double>(remaining)) : 0;
  _lastBitrate = chosen->filebitrate;

  const std::string reason = formatString(
      "[bufferLevel:%d, placeholderBuffer:%d]->def:%s, [safeThroughput:%d, latency:%d]->def:%s", level,
      _placeholderBuffer, qualityKey(chosen).c_str(), safeThroughput, latency, qualityKey(byThroughput).c_str());
  VXABR_LOGI("%s, BolaRule, get final quality:%s", tag.c_str(), qualityKey(chosen).c_str());
  return makeRequest(chosen, reason);
}

}  // namespace VXABR
