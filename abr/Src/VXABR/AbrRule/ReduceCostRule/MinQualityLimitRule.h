#pragma once

#include <memory>

#include "VXABR/AbrRule/Rule.h"

namespace VXABR {

// Props a chosen down-switch up to the idle or busy-window minimum, never above the playing
// quality. Applied by the controller to the request it chose; as a rule it has no opinion.
class MinQualityLimitRule : public Rule {
 public:
  explicit MinQualityLimitRule(const std::shared_ptr<RuleController>& controller) : Rule(controller) {}

  int32_t ruleType() override { return AbrAlgorithmReduceCost; }
  using Rule::getMaxQuality;
  std::shared_ptr<SwitchRequest> getMaxQuality() override { return nullptr; }

  // The request itself, or a new one with the same from and a raised to.
  std::shared_ptr<SwitchRequest> limit(const std::shared_ptr<SwitchRequest>& request);
};

}  // namespace VXABR
