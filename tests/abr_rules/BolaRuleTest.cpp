#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../abr_runtime/AbrTestSupport.h"
#include "RuleTestController.h"
#include "VXABR/AbrRule/BolaRule/BolaRule.h"
#include "VXABR/Config/GlobalConfig.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::indexOf;
using abrtest::Q;
using abrtest::RuleTestController;

namespace {

// Throughput histories by their one segment: safe throughput = 0.9 x bytes x 8 / 1024 / ms x 1000.
struct Download {
  uint64_t bytes;
  uint32_t elapsedMs;
  uint32_t firstByteMs;
};
const Download kNone{0, 0, 0};            // no segment: no throughput quality
const Download kFast{2000000, 1000, 0};   // 15625 kbit/s, safe 14062: reaches 3 x 4000
const Download kMid{1000000, 1000, 0};    // 7812, safe 7030: reaches 3 x 2000, not 3 x 4000
const Download kSlow{128000, 1000, 200};  // 1000, safe 900, latency 200: effective 882, nothing

const std::vector<Q> kThree = {{4000, 4}, {2000, 2}, {1000, 1}};

std::shared_ptr<SwitchRequest> decide(const std::shared_ptr<RuleTestController>& controller, BolaRule& rule,
                                      const Download& download) {
  controller->freshHistory();
  if (download.elapsedMs != 0) controller->download(download.bytes, download.elapsedMs, download.firstByteMs);
  return rule.getMaxQuality(std::string("check"));
}

}  // namespace

// With 4000, 2000 and 1000 kbit/s: utilities ln 4000 = 8.2940, ln 2000 = 7.6009, ln 1000 = 6.9078;
// B = max(2 x (3 + 5), 12) = 16; gp = (8.2940 - 1) / (1.6 - 1) = 12.1567; vp = 10 / gp = 0.82259.
// (u + gp) x vp: 4000 -> 16.823, 2000 -> 16.253, 1000 -> 15.682; score = ((u + gp) x vp - L) / bitrate.
// Level 15: 1.823/4000 < 1.253/2000 < 0.682/1000, so 1000; level 16: 0.823/4000 > 0.253/2000 > -0.318/1000, so 4000.
// Minimum buffer of 4000: max over 2000 and 1000 of ((4000 u_i - b_i u_4000) / (4000 - b_i) + gp) x vp =
// max(15.68, 15.30) -> 15; of 2000: ((2000 x 6.9078 - 1000 x 7.6009) / 1000 + gp) x vp = 15.11 -> 15; of 1000: 0.
// Placeholder = max(0, minimum buffer of the playing quality - level); the buffer choice uses placeholder + level.
// The answer is the buffer choice unless it is above both the last answer (0 at first) and the
// throughput choice; then the first quality of max(last, throughput choice's bitrate).
TEST(BolaRuleTest, FirstDecisionTable) {
  struct Row {
    const char* name;
    std::vector<Q> qualities;
    int32_t playing;  // index, -1 for none
    int32_t playerBuffer;
    int32_t extraBuffer;
    float speed;
    Download download;
    int32_t vip;
    int32_t expected;  // index, -1 for no opinion
  };
  const Row rows[] = {
      {"playing 4000, buffer 0: placeholder 15, level 15 -> 1000", kThree, 0, 0, 0, 1, kFast, 0, 2},
      {"playing 2000, buffer 0: placeholder 15 -> 1000", kThree, 1, 0, 0, 1, kFast, 0, 2},
      {"playing 1000, buffer 15: placeholder 0 -> 1000", kThree, 2, 15, 0, 1, kFast, 0, 2},
      {"playing 1000, buffer 16 -> 4000", kThree, 2, 16, 0, 1, kFast, 0, 0},
      {"nothing playing, buffer 16 -> 4000", kThree, -1, 16, 0, 1, kFast, 0, 0},
      {"buffer 10 + extra 6 = 16 -> 4000", kThree, 2, 10, 6, 1, kFast, 0, 0},
      {"buffer 30 at speed 2: level 15 -> 1000", kThree, 2, 30, 0, 2, kFast, 0, 2},
      {"buffer 30 at speed 1 -> 4000", kThree, 2, 30, 0, 1, kFast, 0, 0},
      {"buffer 16, throughput reaches 2000: capped at 2000", kThree, 2, 16, 0, 1, kMid, 0, 1},
      {"buffer 16, throughput reaches nothing: capped at 1000", kThree, 2, 16, 0, 1, kSlow, 0, 2},
      {"no throughput: no opinion", kThree, 2, 16, 0, 1, kNone, 0, -1},
      // 4000 not usable: level 16 gives 0.253/2000 > -0.318/1000; throughput choice 2000.
      {"4000 paid, buffer 16 -> 2000", {{4000, 4, 0, 1}, {2000, 2}, {1000, 1}}, 2, 16, 0, 1, kFast, 0, 1},
      {"4000 paid with vip 1 -> 4000", {{4000, 4, 0, 1}, {2000, 2}, {1000, 1}}, 2, 16, 0, 1, kFast, 1, 0},
      {"nothing usable: no opinion", {{4000, 4, 0, 1}, {2000, 2, 0, 1}}, 1, 16, 0, 1, kFast, 0, -1},
      // Two qualities: B = 14, gp = (7.6009 - 1) / 0.4 = 16.502, vp = 0.60598; (u + gp) x vp: 14.606, 14.186;
      // 2000 wins from L = 13.77: level 13 -> 1000, level 14 -> 2000.
      {"two qualities, buffer 13 -> 1000", {{2000, 2}, {1000, 1}}, -1, 13, 0, 1, kFast, 0, 1},
      {"two qualities, buffer 14 -> 2000", {{2000, 2}, {1000, 1}}, -1, 14, 0, 1, kFast, 0, 0},
      // A zero bitrate takes no part: the utilities and B are those of the two others.
      {"with a zero bitrate, buffer 13 -> 1000", {{2000, 2}, {1000, 1}, {0, 0}}, -1, 13, 0, 1, kFast, 0, 1},
      {"with a zero bitrate, buffer 14 -> 2000", {{2000, 2}, {1000, 1}, {0, 0}}, -1, 14, 0, 1, kFast, 0, 0},
      // Equal bitrates score equal: the later one in list order wins; 2000 wins at level 16
      // (B = 16, gp = 11.0015, vp = 0.90897: 16.909 and 16.279).
      {"equal scores: the later", {{2000, 3}, {2000, 2}, {1000, 1}}, -1, 16, 0, 1, kFast, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GlobalConfig::shared()->set_vip(row.vip);
    auto controller = RuleTestController::make(row.qualities);
    controller->play(row.playing, row.playerBuffer, row.extraBuffer, row.speed);
    BolaRule rule(controller);
    rule.initial();
    const std::shared_ptr<SwitchRequest> answer = decide(controller, rule, row.download);
    EXPECT_EQ(indexOf(answer ? answer->to : nullptr), row.expected);
    if (answer) {
      EXPECT_EQ(answer->ruleType, 2);
      EXPECT_EQ(answer->to, controller->list()[static_cast<size_t>(row.expected)]);  // the list's own record
    }
  }
  GlobalConfig::shared()->set_vip(0);
}

TEST(BolaRuleTest, DescriptionAndState) {
  auto controller = RuleTestController::make(kThree);
  BolaRule rule(controller);
  rule.initial();
  const nlohmann::json descr = nlohmann::json::parse(rule.description());
  EXPECT_EQ(descr["_bitrates"], nlohmann::json::parse("[4000,2000,1000]"));
  EXPECT_NEAR(descr["_utilities"][0].get<double>(), std::log(4000.0), 1e-5);
  EXPECT_NEAR(descr["_utilities"][2].get<double>(), std::log(1000.0), 1e-5);
  EXPECT_NEAR(descr["_gp"].get<double>(), 12.1567, 1e-4);
  EXPECT_NEAR(descr["_vp"].get<double>(), 0.82259, 1e-5);
  EXPECT_EQ(rule.description().find("\"_bitrates\""), 1u);  // members in the order of their names

  // Two qualities: B = 14, gp = (ln 2000 - 1) / 0.4.
  auto two = RuleTestController::make({{2000, 2}, {1000, 1}});
  BolaRule twoRule(two);
  twoRule.initial();
  EXPECT_NEAR(nlohmann::json::parse(twoRule.description())["_gp"].get<double>(), (std::log(2000.0) - 1) / 0.4, 1e-3);

  // One quality: no opinion until a seek or quality change makes the rule steady.
  auto one = RuleTestController::make({{2000, 2}});
  one->play(0, 16);
  one->download(kFast.bytes, kFast.elapsedMs, kFast.firstByteMs);
  BolaRule oneRule(one);
  oneRule.initial();
  EXPECT_EQ(oneRule.getMaxQuality(), nullptr);
  oneRule.onSeek(PlaySeekInfo{});
  ASSERT_NE(oneRule.getMaxQuality(), nullptr);

  // Only bitrates of 0 or less: no utilities, no opinion, and nothing that is not a number.
  auto none = RuleTestController::make({{0, 2}, {-5, 1}});
  none->play(0, 16);
  none->download(kFast.bytes, kFast.elapsedMs, kFast.firstByteMs);
  BolaRule noneRule(none);
  noneRule.initial();
  EXPECT_EQ(noneRule.description().find("null"), std::string::npos);
  EXPECT_EQ(noneRule.getMaxQuality(), nullptr);
  noneRule.onQualityChanged(nullptr, none->list()[0]);
  EXPECT_EQ(noneRule.getMaxQuality(), nullptr);

  // Without the controller: no opinion.
  BolaRule orphan(nullptr);
  orphan.initial();
  orphan.onSeek(PlaySeekInfo{});
  EXPECT_EQ(orphan.getMaxQuality(), nullptr);
}

TEST(BolaRuleTest, UpSwitchesStopAtTheLastAnswerOrTheThroughputAndThePlaceholderShrinks) {
  AbrLogSink sink;
  const size_t since = sink.mark();
  auto controller = RuleTestController::make(kThree);
  BolaRule rule(controller);
  rule.initial();

  // Playing 4000 with an empty buffer: placeholder 15, level 0 -> 1000; C = max(0, 15 + 0 - trunc(15.682)) = 0,
  // so the placeholder stays 15.
  controller->play(0, 0);
  auto answer = decide(controller, rule, kFast);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->reason,
            "[bufferLevel:0, placeholderBuffer:15]->def:1_0, [safeThroughput:14062, latency:0]->def:4_0");

  // Playing 1000, buffer 16, throughput reaching 2000: 4000 is capped at max(1000, 2000).
  controller->play(2, 16);
  answer = decide(controller, rule, kMid);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(indexOf(answer->to), 1);
  // C = max(0, 0 + 16 - trunc(16.253)) = 0; placeholder 0.
  EXPECT_EQ(answer->reason,
            "[bufferLevel:16, placeholderBuffer:0]->def:2_0, [safeThroughput:7030, latency:0]->def:2_0");

  // Buffer 17 and throughput reaching 4000: 4000 is not above the throughput choice.
  controller->play(2, 17);
  answer = decide(controller, rule, kFast);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(indexOf(answer->to), 0);

  // The throughput falls to nothing, the buffer still says 4000: not above the last answer (4000), kept.
  answer = decide(controller, rule, kSlow);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(indexOf(answer->to), 0);

  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("task-nullptr, BolaRule, descr:{\"_bitrates\":[4000,2000,1000],", since).size(), 1u);
  EXPECT_EQ(
      sink.linesWith("task-nullptr, BolaRule, get bitrate byBufferLevel:4000, byThroughput:1000, _lastBitrate:4000",
                     since)
          .size(),
      1u);
  EXPECT_EQ(sink.linesWith("getMaxDef 1_0, by bufferLevel:15, speed:1.00", since).size(), 1u);
  EXPECT_EQ(sink.linesWith("task-nullptr, BolaRule, get final quality:4_0", since).size(), 2u);
}

TEST(BolaRuleTest, NoThroughputIsNamedInTheLog) {
  AbrLogSink sink;
  const size_t since = sink.mark();
  auto controller = RuleTestController::make(kThree);
  controller->play(2, 16);
  BolaRule rule(controller);
  rule.initial();
  EXPECT_EQ(decide(controller, rule, kNone), nullptr);
  ASSERT_TRUE(sink.flush());
  const auto lines = sink.linesWith("task-nullptr, BolaRule, get nullptr quality, byBufferLevel:0x", since);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("byThroughput:(nil)"), std::string::npos);
}
