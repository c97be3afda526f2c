#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VXABR/AbrRule/Rule.h"

namespace VXABR {

// The buffer-based rule: BOLA with logarithmic utilities (not normalised) and a placeholder
// buffer, its up-switches capped by the quality the measured throughput allows. Buffer values
// are seconds.
class BolaRule : public Rule {
 public:
  enum BolaState : int32_t {
    BolaStateNone = 0,    // no decision
    BolaStateSteady = 2,  // decide by buffer level
  };

  explicit BolaRule(const std::shared_ptr<RuleController>& controller) : Rule(controller) {}

  int32_t ruleType() override { return AbrAlgorithmBola; }
  // Takes the bitrates of the task's quality list and derives the utilities and parameters.
  void initial() override;
  using Rule::getMaxQuality;
  std::shared_ptr<SwitchRequest> getMaxQuality() override;
  // Both go back to a steady decision with no placeholder.
  void onSeek(const PlaySeekInfo& seek) override;
  void onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                        const std::shared_ptr<InternalVideoDefDescr>& to) override;

  // The description initial logs: {"_bitrates":[..],"_gp":..,"_utilities":[..],"_vp":..}.
  std::string description();

 private:
  std::shared_ptr<SwitchRequest> getMaxQualityForSteady(const std::shared_ptr<RuleController>& owner);
  // The quality with the best score for a buffer level (seconds at play speed 1).
  std::shared_ptr<InternalVideoDefDescr> getMaxDefForBufferLevel(const std::shared_ptr<RuleController>& owner,
                                                                 int32_t level);
  // The buffer level below which the quality at index q is not the best choice.
  int32_t minBufferLevelFor(int32_t q, int32_t last) const;
  // max(0, minBufferLevelFor(quality) - level); 0 without a quality.
  int32_t placeholderBufferFor(const std::shared_ptr<InternalVideoDefDescr>& quality, int32_t qualityCount,
                               int32_t level) const;
  // Whether the quality at index i has a utility (a positive bitrate).
  bool hasUtility(int32_t i) const;

  int32_t state = BolaStateNone;
  int32_t _placeholderBuffer = 0;
  int32_t _lastBitrate = 0;
  std::vector<int32_t> _bitrates;
  std::vector<float> _utilities;  // 0 where the bitrate is not positive; such a quality is never scored
  float _vp = 0;
  float _gp = 0;
};

}  // namespace VXABR
