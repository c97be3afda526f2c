#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Common/EasyLock/EasyMutex.h"
#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

// One segment download as the history keeps it: the host's record and when it arrived.
struct InternalSegmentDownloadInfo : SegmentDownloadInfo {
  int64_t _receiveTime = 0;  // ms since 1970

  // The host's nine fields (not the receive time); compact text with sorted keys.
  nlohmann::json toJson() const;
  std::string toString() const;
};

// The segment downloads of one task during the last three minutes, turned into a throughput
// (kbit/s, 1 kbit = 1024 bits) and a latency (ms to the first byte), each a bias-corrected
// exponentially weighted moving average recomputed on every push. Readers get the values of
// the last push. Every operation holds the history's own lock, the innermost of the library.
class ThroughputHistory {
 public:
  // Records older than this when a push arrives leave the list.
  static constexpr uint64_t kWindowMs = 180000;
  // Speed samples above this are counted as this, so the averages stay far inside int32.
  static constexpr double kMaxSpeedKbps = 1073741824.0;

  // Stores the record with the current time and recomputes both averages. 0, or -13 when the
  // record cannot be allocated. A record without download time cannot give a speed: it is
  // logged and left out.
  int32_t pushSegmentDownloadInfo(const SegmentDownloadInfo& info);

  // 0.9 x throughput, truncated toward zero.
  int32_t getSafeThroughput();
  int32_t getLatency();
  // "downloadListCount:%d, throughput:%dkbps, latency:%dms".
  std::string summary();

 private:
  void recompute();

  EasyMutex _mutex;
  std::list<std::shared_ptr<InternalSegmentDownloadInfo>> _records;  // oldest first
  int32_t throughput = 0;                                            // kbit/s
  int32_t latency = 0;                                               // ms
};

}  // namespace VXABR
