/*
 * Keeps recent segment downloads and turns them into smoothed speed and latency figures. A push
 * stamps the record, appends it and calls recompute, which drops expired records and rebuilds both
 * averages from the whole list. The getters and summary only read the stored results, so old
 * records still count until the next accepted push. The list and both results are shared under
 * _mutex.
 */
#include "VXABR/AbrRule/ThroughputHistory/ThroughputHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "Common/Utils/Utils.h"

namespace VXABR {

namespace {

// The speed of one record in kbit/s, computed in the order the averages expect.
double speedSample(const SegmentDownloadInfo& r) {
  // The caller must rule out a zero _totalElapsed, the divisor. Example: 1048576 bytes in 1000 ms
  // give 8192 kbit/s.
  return static_cast<double>(r._partSize) * 8 * (1.0 / 1024) / r._totalElapsed * 1000;
}

}  // namespace

nlohmann::json InternalSegmentDownloadInfo::toJson() const {
  nlohmann::json j;
  j["_seq"] = _seq;
  j["_def"] = _def;
  j["_firstByteElapsed"] = _firstByteElapsed;
  j["_partSize"] = _partSize;
  j["_totalSize"] = _totalSize;
  j["_startTimestamp"] = _startTimestamp;
  j["_totalElapsed"] = _totalElapsed;
  j["_provider"] = _provider;
  j["_defLevel"] = _defLevel;
  return j;
}

std::string InternalSegmentDownloadInfo::toString() const { return toJson().dump(); }

int32_t ThroughputHistory::pushSegmentDownloadInfo(const SegmentDownloadInfo& info) {
  ScopedLock held(&_mutex);
  std::shared_ptr<InternalSegmentDownloadInfo> record = makeSharedNoThrow<InternalSegmentDownloadInfo>();
  if (!record) return -13;
  // Copies just the host's fields; the receive time is set separately on the next line.
  static_cast<SegmentDownloadInfo&>(*record) = info;
  record->_receiveTime = nowMs();
  const std::string text = record->toString();
  VXABR_LOGD("pushSegmentDownloadInfo:%s", text.c_str());
  // Returns before recompute, so the averages stay as they were and expired records are not
  // removed either.
  if (info._totalElapsed == 0) {
    VXABR_LOGW("pushSegmentDownloadInfo, no download time, left out of the averages:%s", text.c_str());
    return 0;
  }
  // Only logs: the record keeps its real values, and recompute applies the cap.
  if (speedSample(info) > kMaxSpeedKbps) {
    VXABR_LOGW("pushSegmentDownloadInfo, speed above %.0fkbps, counted as %.0fkbps:%s", kMaxSpeedKbps, kMaxSpeedKbps,
               text.c_str());
  }
  _records.push_back(record);
  recompute();
  return 0;
}

// Takes no lock itself; the caller must hold _mutex.
void ThroughputHistory::recompute() {
  const int64_t now = nowMs();
  const float weight = 0.8f;
  const float newWeight = 1 - weight;
  float speedSum = 0;
  float latencySum = 0;
  int n = 0;
  for (auto it = _records.begin(); it != _records.end();) {
    const InternalSegmentDownloadInfo& r = **it;
    // If the clock was set back, the negative difference becomes a huge unsigned age and the
    // record is dropped.
    const uint64_t age = static_cast<uint64_t>(now - r._receiveTime);
    if (age > kWindowMs) {
      it = _records.erase(it);
      continue;
    }
    const float speed = static_cast<float>(std::min(speedSample(r), kMaxSpeedKbps));
    // Walking oldest first gives the newest sample weight 0.2, the one before it 0.16, and so on
    // down.
    speedSum = speed * newWeight + speedSum * weight;
    latencySum = static_cast<float>(r._firstByteElapsed) * newWeight + latencySum * weight;
    ++n;
    ++it;
  }
  // With no records the correction below would be 0 and the division meaningless.
  if (n == 0) {
    throughput = 0;
    latency = 0;
  } else {
    // Makes up for sums that start at 0. Speeds 1000 then 2000 give 200, then 560; divided by 1 -
    // 0.64 = 0.36 that is 1555 after truncation.
    const double correction = 1 - std::pow(static_cast<double>(weight), n);
    latency = truncToInt32(static_cast<float>(latencySum / correction));
    throughput = truncToInt32(static_cast<float>(speedSum / correction));
  }
  VXABR_LOGD("test>>>>>>>>speedWma:%dkbps, latencyWma:%dms", throughput, latency);
}

int32_t ThroughputHistory::getSafeThroughput() {
  ScopedLock held(&_mutex);
  return truncToInt32(static_cast<float>(throughput) * 0.9f);
}

int32_t ThroughputHistory::getLatency() {
  ScopedLock held(&_mutex);
  return latency;
}

std::string ThroughputHistory::summary() {
  ScopedLock held(&_mutex);
  char text[256];
  std::snprintf(text, sizeof(text), "downloadListCount:%d, throughput:%dkbps, latency:%dms",
                static_cast<int>(_records.size()), throughput, latency);
  return text;
}

}  // namespace VXABR
