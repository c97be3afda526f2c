#pragma once

#include <memory>

#include "Common/EasyLock/EasyMutex.h"
#include "Common/SharedBase/SharedBaseClass.h"
#include "VXABR/AbrRule/IRule.h"

namespace VXABR {

class RuleController;

// The base of the concrete rules: a recursive lock that each operation holds for its whole run,
// and a weak reference to the controller, so a rule never keeps its controller alive.
//
// Every operation has one shape: take _mutex; lock the controller reference (gone: no opinion);
// copy what the decision needs through the controller, each item under its owner's lock; decide;
// on success answer a new SwitchRequest with `to`, the rule type and a reason. A rule that
// overrides only one getMaxQuality brings in the other with `using Rule::getMaxQuality;`.
class Rule : public IRule, public SharedBaseClass<Rule> {
 public:
  explicit Rule(const std::shared_ptr<RuleController>& controller) : _controller(controller) {}
  ~Rule() override = default;

  void initial() override {}
  // Asks the synchronous decision.
  std::shared_ptr<SwitchRequest> getMaxQuality(const std::string& checkId) override;
  std::shared_ptr<SwitchRequest> getMaxQuality() override = 0;
  int32_t asyncGetMaxQuality(const std::string& checkId, const CheckCallback& callback) override;
  void onSeek(const PlaySeekInfo& seek) override;
  void onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                        const std::shared_ptr<InternalVideoDefDescr>& to) override;

 protected:
  // The controller while it lives, else empty.
  std::shared_ptr<RuleController> controller() const { return _controller.lock(); }
  // A new answer of this rule asking for to.
  std::shared_ptr<SwitchRequest> makeRequest(const std::shared_ptr<InternalVideoDefDescr>& to,
                                             const std::string& reason);

  EasyMutex _mutex;
  const std::weak_ptr<RuleController> _controller;
};

}  // namespace VXABR
