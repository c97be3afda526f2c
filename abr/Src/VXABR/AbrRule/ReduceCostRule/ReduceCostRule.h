#pragma once

#include <memory>

#include "VXABR/AbrRule/Rule.h"

namespace VXABR {

// Caps the quality from above: outside busy hours at the idle maximum (or the playing quality
// when that is higher), inside the busy window at the window's maximum.
class ReduceCostRule : public Rule {
 public:
  // The limit that stands for "no limit".
  static constexpr int32_t kNoLimit = 0x1FFFFFF;

  explicit ReduceCostRule(const std::shared_ptr<RuleController>& controller) : Rule(controller) {}

  int32_t ruleType() override { return AbrAlgorithmReduceCost; }
  using Rule::getMaxQuality;
  std::shared_ptr<SwitchRequest> getMaxQuality() override;
};

}  // namespace VXABR
