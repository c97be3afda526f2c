/*
 * Reads one task's settings from parsed JSON and translates its configured quality numbers into
 * bitrates. readAbrConfig replaces only the fields whose keys are present; deriveBitrates has to
 * run after it, because it works from the quality numbers read there. The derived bitrates are not
 * JSON keys, so they stay at kNoBitrate until then.
 */
#include "VXABR/Config/AbrConfig.h"

#include "VXABR/Config/JsonRead.h"

// VXABR_ONLINE_BASE_URL: a setting of the build (abr/CMakeLists.txt).

namespace VXABR {

namespace {

// Tests kNoQuality first, so the marker can never match an entry of the list. Null entries are
// skipped.
int32_t bitrateOf(int32_t definition, const std::vector<std::shared_ptr<InternalVideoDefDescr>>& qualities) {
  if (definition == kNoQuality) return kNoBitrate;
  for (const auto& quality : qualities) {
    if (quality && quality->definition == definition) return quality->filebitrate;
  }
  return kNoBitrate;
}

}  // namespace

std::string AbrConfig::defaultEnhanceAPI() { return std::string(VXABR_ONLINE_BASE_URL) + "/abr/playing"; }

// Overwrites all four results on each call, so a limit whose quality is not in the new list goes
// back to kNoBitrate, which switches off the matching busy-period limit.
void AbrConfig::deriveBitrates(const std::vector<std::shared_ptr<InternalVideoDefDescr>>& qualities) {
  maxIdleBitrate = bitrateOf(maxIdleQuality, qualities);
  minIdleBitrate = bitrateOf(minIdleQuality, qualities);
  busyPeriod.maxBitrate = bitrateOf(busyPeriod.maxQuality, qualities);
  busyPeriod.minBitrate = bitrateOf(busyPeriod.minQuality, qualities);
}

void readAbrConfig(const nlohmann::json& value, AbrConfig& config) {
  if (const nlohmann::json* member = jsonMember(value, "enableAbr")) {
    // Stricter than the numeric fields: 1 throws here, while true for "checkInterval" is read as
    // 1.
    if (!member->is_boolean()) {
      throw nlohmann::json::type_error::create(302, std::string("type must be boolean, but is ") + member->type_name(),
                                               member);
    }
    config.enableAbr = member->get<bool>();
  }
  readJsonString(value, "fts", config.fts);
  // Keys are read in this fixed order, and a throw keeps what was already stored: a text in
  // "checkInterval" leaves a new fts and algorithm behind.
  readJsonNumber(value, "algorithm", config.algorithm, true);
  readJsonNumber(value, "checkInterval", config.checkInterval, true);
  readJsonNumber(value, "minCheckInterval", config.minCheckInterval, true);
  readJsonString(value, "enhanceAPI", config.enhanceAPI);
  readJsonNumber(value, "maxIdleQuality", config.maxIdleQuality, true);
  readJsonNumber(value, "minIdleQuality", config.minIdleQuality, true);
  const nlohmann::json* busy = jsonMember(value, "busyPeriod");
  // A "busyPeriod" of another kind is passed over without an error, but a wrong kind inside the
  // object still throws.
  if (busy && busy->is_object()) {
    readJsonNumber(*busy, "startTs", config.busyPeriod.startTs, true);
    readJsonNumber(*busy, "endTs", config.busyPeriod.endTs, true);
    readJsonNumber(*busy, "maxQuality", config.busyPeriod.maxQuality, true);
    readJsonNumber(*busy, "minQuality", config.busyPeriod.minQuality, true);
  }
  const nlohmann::json* limit = jsonMember(value, "switchLimit");
  if (limit && limit->is_object()) {
    readJsonNumber(*limit, "up", config.switchLimit.up, true);
    readJsonNumber(*limit, "down", config.switchLimit.down, true);
  }
}

}  // namespace VXABR
