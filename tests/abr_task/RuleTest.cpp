/*
 * Checks the Rule base class through a small subclass with a fixed answer, and then the plain
 * records and helper functions around it. The subclass supplies just the synchronous decision; the
 * overload that takes a check id, the asynchronous call and the event hooks come from the base.
 * The controller's lifetime decides the outcome: once the test drops its reference, the same rule
 * answers null.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VXABR/AbrRule/Rule.h"
#include "VXABR/AbrRule/RuleController/RuleController.h"
#include "VXABR/Define/EnumNames.h"

using namespace VXABR;

namespace {

// A rule that asks for one fixed quality while its controller lives.
class FixedRule : public Rule {
 public:
  FixedRule(const std::shared_ptr<RuleController>& controller, int32_t type,
            std::shared_ptr<InternalVideoDefDescr> quality)
      : Rule(controller), m_type(type), m_quality(std::move(quality)) {}

  int32_t ruleType() override { return m_type; }
  using Rule::getMaxQuality;
  // Holding the controller in a local shared_ptr keeps it alive until the request is built. The
  // using-declaration above is needed because this override would otherwise hide the base overload
  // that takes a string.
  std::shared_ptr<SwitchRequest> getMaxQuality() override {
    ScopedLock held(&_mutex);
    std::shared_ptr<RuleController> owner = controller();
    if (!owner) return nullptr;
    return makeRequest(m_quality, "fixed " + qualityKey(m_quality));
  }

 private:
  int32_t m_type;
  std::shared_ptr<InternalVideoDefDescr> m_quality;
};

}  // namespace

TEST(RuleTest, TheBaseAnswersThroughTheSynchronousDecisionWhileTheControllerLives) {
  auto controller = std::make_shared<RuleController>();
  auto quality = std::make_shared<InternalVideoDefDescr>(InternalVideoDefDescr{2, 1500, 0, 1, 1});
  auto rule = std::make_shared<FixedRule>(controller, AbrAlgorithmReduceCost, quality);

  const std::shared_ptr<SwitchRequest> plain = rule->getMaxQuality();
  const std::shared_ptr<SwitchRequest> checked = rule->getMaxQuality(std::string("check-1"));
  for (const auto& answer : {plain, checked}) {
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->to, quality);  // the list's own record
    EXPECT_EQ(answer->from, nullptr);
    EXPECT_EQ(answer->time, 0);
    // The number behind AbrAlgorithmReduceCost, which the request took over from the rule's
    // ruleType().
    EXPECT_EQ(answer->ruleType, 5);
    EXPECT_EQ(answer->reason, "fixed 2_1");
  }
  EXPECT_EQ(algorithmName(rule->ruleType()), "reduceCost");

  bool called = false;
  // The base offers no asynchronous decision: it returns -2 and leaves the callback uncalled.
  EXPECT_EQ(rule->asyncGetMaxQuality("check-2", [&](const std::string&, int32_t, const std::shared_ptr<SwitchRequest>&) {
    called = true;
  }),
            -2);
  EXPECT_FALSE(called);
  // These base hooks have no result to check; the calls show that they can be run, also with a
  // null first quality.
  rule->onSeek(PlaySeekInfo{});
  rule->onQualityChanged(nullptr, quality);
  rule->initial();

  // A rule never keeps its controller alive; without it there is no opinion.
  controller.reset();
  EXPECT_EQ(rule->getMaxQuality(), nullptr);
  EXPECT_EQ(rule->getMaxQuality(std::string("check-3")), nullptr);
}

TEST(RuleTest, QualityKeysAndRecords) {
  EXPECT_EQ(qualityKey(std::make_shared<InternalVideoDefDescr>(InternalVideoDefDescr{2, 0, 0, 0, 1})), "2_1");
  // The smallest int is written as a subtraction because 2147483648 alone does not fit a 32-bit
  // int. The key joins the first and the last field of the record.
  EXPECT_EQ(qualityKey(std::make_shared<InternalVideoDefDescr>(InternalVideoDefDescr{-2147483647 - 1, 0, 0, 0, -1})),
            "-2147483648_-1");
  EXPECT_EQ(qualityKey(nullptr), "-1");
  EXPECT_EQ(algorithmName(7), "7");

  const SwitchRequest fresh{};
  EXPECT_EQ(fresh.time, 0);
  EXPECT_EQ(fresh.to, nullptr);
  EXPECT_EQ(fresh.ruleType, 0);
  EXPECT_TRUE(fresh.reason.empty());
  // The codes are bases to which a detail code is added: 11000 + 7 for an HTTP error, 12000 + 500
  // for a business code.
  EXPECT_EQ(CheckResultHttpError + 7, 11007);
  EXPECT_EQ(CheckResultBusinessCode + 500, 12500);
}
