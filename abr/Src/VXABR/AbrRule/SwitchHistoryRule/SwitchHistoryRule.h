#pragma once

#include <memory>

#include "VXABR/AbrRule/Rule.h"

namespace VXABR {

// Caps the quality once the recent switches show a pattern of drops; and, as the last test of
// every request before the player is told, enforces the switch limits and the anti-oscillation
// windows.
class SwitchHistoryRule : public Rule {
 public:
  // A task gets at most this many switches plus one.
  static constexpr uint32_t kMaxTotalSwitches = 10;
  // The same switch again, and a switch back up to what the last one left, are refused this long (ms).
  static constexpr uint64_t kSameSwitchWindowMs = 180000;
  static constexpr uint64_t kUpShiftBackWindowMs = 300000;

  explicit SwitchHistoryRule(const std::shared_ptr<RuleController>& controller) : Rule(controller) {}

  int32_t ruleType() override { return AbrAlgorithmSwitchHistory; }
  using Rule::getMaxQuality;
  std::shared_ptr<SwitchRequest> getMaxQuality() override;

  // Whether the controller may pass the request (from and time set) to the player.
  static bool checkSwitchBeAllowed(const std::shared_ptr<RuleController>& controller,
                                   const std::shared_ptr<SwitchRequest>& request);
};

}  // namespace VXABR
