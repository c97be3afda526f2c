#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "VXABR/Define/AbrDefine.h"
#include "VXABR/Define/VXAbrDefine.h"
#include "VXABR/VXAbrTask/VideoPlayInfo.h"

namespace VXABR {

// The number by which a rule identifies itself in logs, reports and switch requests; printed by
// algorithmName.
using RuleType = AbrAlgorithm;

// A rule's answer: the quality it asks for and why.
struct SwitchRequest {
  int64_t time = 0;  // ms since 1970 at which the controller recorded it as a switch
  std::shared_ptr<InternalVideoDefDescr> from;  // filled by the controller
  std::shared_ptr<InternalVideoDefDescr> to;    // the list's own record; an answer without it is none
  int32_t ruleType = AbrAlgorithmUndefined;
  std::string reason;
};

// The outcome an asynchronous check hands to its callback.
enum CheckResult : int32_t {
  CheckResultQuality = 0,         // the request is set
  CheckResultNoDecision = 1,      // controller gone, nothing playing yet, or no answer record
  CheckResultNoQuality = 2,       // the service answered without a quality
  CheckResultInvalidAnswer = 3,   // the answer was not JSON or had a member of the wrong kind
  CheckResultUnknownQuality = 4,  // the service named a quality the task does not have
  CheckResultHttpError = 11000,   // + the transport error (0 for an empty body, or one out of range)
  CheckResultBusinessCode = 12000,  // + the service's code other than 200 and 0 (0 for one out of range)
};

// base + number, for a number from outside (the host, a server) that lies in 1..kMaxOutsideCode; any other number
// (0, negative, or large enough to overflow) gives base itself, never a result of its own such as 0.
constexpr int32_t kMaxOutsideCode = 999999;
constexpr int32_t checkResultWith(CheckResult base, int32_t number) {
  return number >= 1 && number <= kMaxOutsideCode ? base + number : base;
}

using CheckCallback =
    std::function<void(const std::string& checkId, int32_t result, const std::shared_ptr<SwitchRequest>& request)>;

// The quality key of a quality, "<definition>_<defLevel>" (4_0), or "-1" for none.
std::string qualityKey(const InternalVideoDefDescr& quality);
std::string qualityKey(const std::shared_ptr<InternalVideoDefDescr>& quality);

// What every quality rule offers the rule controller.
class IRule {
 public:
  virtual ~IRule() = default;
  virtual int32_t ruleType() = 0;
  // Prepares the rule once the controller has the task's quality list.
  virtual void initial() = 0;
  // The rule's decision for the check checkId; empty when it has no opinion.
  virtual std::shared_ptr<SwitchRequest> getMaxQuality(const std::string& checkId) = 0;
  virtual std::shared_ptr<SwitchRequest> getMaxQuality() = 0;
  // Starts an asynchronous decision that ends in callback; -2 when the rule has none.
  virtual int32_t asyncGetMaxQuality(const std::string& checkId, const CheckCallback& callback) = 0;
  // The host finished a seek.
  virtual void onSeek(const PlaySeekInfo& seek) = 0;
  // The playing quality changed (from may be empty).
  virtual void onQualityChanged(const std::shared_ptr<InternalVideoDefDescr>& from,
                                const std::shared_ptr<InternalVideoDefDescr>& to) = 0;
};

}  // namespace VXABR
