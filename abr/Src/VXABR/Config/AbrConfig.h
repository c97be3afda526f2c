#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VXABR/Define/VXAbrDefine.h"

namespace VXABR {

// "No quality" in the configured quality numbers, and "no bitrate" in the derived ones.
constexpr int32_t kNoQuality = -999;
constexpr int32_t kNoBitrate = -1;

// One window of busy hours with its own quality limits.
struct BusyPeriod {
  uint32_t startTs = 0;  // seconds since 1970; 0 means no window
  uint32_t endTs = 0;    // inclusive; 0 means no window
  int32_t maxQuality = kNoQuality;
  int32_t minQuality = kNoQuality;
  int32_t maxBitrate = kNoBitrate;  // derived from maxQuality
  int32_t minBitrate = kNoBitrate;  // derived from minQuality

  // Whether the upper (lower) limit applies at nowSec: its bitrate is known and the window holds nowSec.
  bool maxLimitActive(int64_t nowSec) const { return maxBitrate != kNoBitrate && contains(nowSec); }
  bool minLimitActive(int64_t nowSec) const { return minBitrate != kNoBitrate && contains(nowSec); }
  bool contains(int64_t nowSec) const { return startTs != 0 && endTs != 0 && startTs <= nowSec && nowSec <= endTs; }
};

// Caps on the switches of a task's whole life; kNoQuality means no cap.
struct SwitchLimit {
  int32_t up = kNoQuality;
  int32_t down = kNoQuality;
};

// One task's configuration, read from the payload's configuration text.
struct AbrConfig {
  bool enableAbr = false;
  std::string fts = "unknown";
  int32_t algorithm = 0;
  int32_t checkInterval = 60;     // seconds
  int32_t minCheckInterval = 30;  // seconds
  std::string enhanceAPI = defaultEnhanceAPI();
  int32_t maxIdleQuality = kNoQuality;
  int32_t minIdleQuality = kNoQuality;
  int32_t maxIdleBitrate = kNoBitrate;  // derived from maxIdleQuality
  int32_t minIdleBitrate = kNoBitrate;  // derived from minIdleQuality
  BusyPeriod busyPeriod;
  SwitchLimit switchLimit;

  // The online decision endpoint of the build: its base URL and "/abr/playing".
  static std::string defaultEnhanceAPI();

  // Sets the four derived bitrates from a quality list sorted highest bitrate first: the
  // filebitrate of the first quality whose definition is the configured number, kNoBitrate when
  // the number is kNoQuality or no quality has it.
  void deriveBitrates(const std::vector<std::shared_ptr<InternalVideoDefDescr>>& qualities);
};

// Fills config (holding its defaults) from a parsed JSON value, key by key; absent keys and a
// value that is not an object leave the fields. Numbers accept integers, floating numbers
// (truncated toward zero) and booleans; "enableAbr" must be a boolean and "fts" and "enhanceAPI"
// strings; "busyPeriod" and "switchLimit" are read only when they are objects. A member of the
// wrong kind throws the JSON library's type error.
void readAbrConfig(const nlohmann::json& value, AbrConfig& config);

}  // namespace VXABR
