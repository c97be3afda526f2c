/*
 * Table tests for two cost rules: one caps the bitrate that may be chosen, the other keeps a
 * down-switch from falling under a minimum. A row's limits become a configuration and busy window
 * through controllerWith, which also sets the playing quality; the rule then runs on that
 * controller and its answer is compared by list index. The clock is frozen before a rule runs,
 * because the windows are absolute times counted from the same fixed second.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../abr_runtime/AbrTestSupport.h"
#include "RuleTestController.h"
#include "VXABR/AbrRule/ReduceCostRule/MinQualityLimitRule.h"
#include "VXABR/AbrRule/ReduceCostRule/ReduceCostRule.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FixedClockAndZone;
using abrtest::indexOf;
using abrtest::Q;
using abrtest::RuleTestController;

namespace {

// The tests freeze the clock at this second, times 1000 because the clock takes milliseconds,
// while the window bounds stay in seconds and fit in 32 bits.
constexpr int64_t kNowSec = 1700000000;

// The quality numbers of a configuration and its busy window, relative to now.
struct Limits {
  int32_t maxIdle = kNoQuality;
  int32_t minIdle = kNoQuality;
  int64_t busyFrom = 0;  // seconds from now; with busyTo both 0: no window
  int64_t busyTo = 0;
  int32_t busyMax = kNoQuality;
  int32_t busyMin = kNoQuality;
  bool noWindowStart = false;  // startTs 0 with a window that would hold now
};

std::shared_ptr<RuleTestController> controllerWith(const std::vector<Q>& qualities, const Limits& limits,
                                                   int32_t playing) {
  auto controller = RuleTestController::make(qualities);
  AbrConfig& config = controller->config();
  config.maxIdleQuality = limits.maxIdle;
  config.minIdleQuality = limits.minIdle;
  // One offset other than zero is enough to make a window, so busy(0, 10, ...) starts now and
  // busy(-10, 0, ...) ends now; only 0 and 0 together leave the bounds untouched.
  if (limits.busyFrom != 0 || limits.busyTo != 0) {
    config.busyPeriod.startTs = limits.noWindowStart ? 0 : static_cast<uint32_t>(kNowSec + limits.busyFrom);
    config.busyPeriod.endTs = static_cast<uint32_t>(kNowSec + limits.busyTo);
  }
  config.busyPeriod.maxQuality = limits.busyMax;
  config.busyPeriod.minQuality = limits.busyMin;
  // make() already derived bitrates, but from a configuration without limits. The rules compare
  // bitrates, so this has to run again after the definitions are set: with kFour, maxIdleQuality 2
  // becomes maxIdleBitrate 2000.
  config.deriveBitrates(controller->list());
  controller->play(playing);
  return controller;
}

Limits maxIdle(int32_t q) {
  Limits l;
  l.maxIdle = q;
  return l;
}
Limits minIdle(int32_t q) {
  Limits l;
  l.minIdle = q;
  return l;
}
// The maximum comes before the minimum in both pairs, so busy(-10, 10, kNoQuality, 3) sets only a
// busy minimum. The idle limits default to unset, which lets a row look at the window alone.
Limits busy(int64_t from, int64_t to, int32_t maxQ, int32_t minQ, int32_t idleMax = kNoQuality,
            int32_t idleMin = kNoQuality) {
  Limits l;
  l.busyFrom = from;
  l.busyTo = to;
  l.busyMax = maxQ;
  l.busyMin = minQ;
  l.maxIdle = idleMax;
  l.minIdle = idleMin;
  return l;
}

// Definitions 4, 3, 2, 1 at 4000, 3000, 2000, 1000 kbit/s: indexes 0 to 3.
const std::vector<Q> kFour = {{4000, 4}, {3000, 3}, {2000, 2}, {1000, 1}};

}  // namespace

// limit = max(maxIdleBitrate, playing bitrate) when maxIdle is set, else 33554431; inside the busy
// window min(limit, busy maxBitrate); no idle maximum and no window: no opinion. The answer is
// the highest usable quality at or below the limit, else the lowest.
TEST(ReduceCostRuleTest, CapTable) {
  struct Row {
    const char* name;
    Limits limits;
    int32_t playing;
    int32_t expected;  // index, -1 for no opinion
    const char* reason;
  };
  Limits startless = busy(-10, 10, 1, kNoQuality);
  startless.noWindowStart = true;
  // The playing bitrate lifts the idle maximum but not the busy one: idle maximum 2000 with 4000
  // playing gives max(2000, 4000) = 4000, index 0, while idle maximum 4000 with busy maximum 2000
  // gives min(4000, 2000) = 2000, index 2. Both window bounds count as inside; one second past the
  // end the idle maximum stands alone.
  const Row rows[] = {
      {"idle max 2000, playing 4000: limit 4000", maxIdle(2), 0, 0,
       "maxIdleQuality:2, busyPeriod.maxQuality:-999, bitrateLimit:4000"},
      {"idle max 2000, playing 1000: limit 2000", maxIdle(2), 3, 2,
       "maxIdleQuality:2, busyPeriod.maxQuality:-999, bitrateLimit:2000"},
      {"busy max 1000 now: limit min(33554431, 1000)", busy(-10, 10, 1, kNoQuality), 0, 3,
       "maxIdleQuality:-999, busyPeriod.maxQuality:1, bitrateLimit:1000"},
      {"busy window ends now: still inside", busy(-10, 0, 1, kNoQuality), 0, 3, nullptr},
      {"busy window starts now: inside", busy(0, 10, 1, kNoQuality), 0, 3, nullptr},
      {"idle max 4000 and busy max 2000: limit 2000", busy(-10, 10, 2, kNoQuality, 4), 0, 2,
       "maxIdleQuality:4, busyPeriod.maxQuality:2, bitrateLimit:2000"},
      {"busy window over: idle max 3000 only", busy(-20, -1, 1, kNoQuality, 3), 3, 1, nullptr},
      {"busy window to come, no idle max: no opinion", busy(1, 20, 1, kNoQuality), 0, -1, nullptr},
      {"busy window with startTs 0 is never active", startless, 0, -1, nullptr},
      {"no limits: no opinion", Limits(), 0, -1, nullptr},
      {"idle max names no quality: off", maxIdle(9), 0, -1, nullptr},
      {"nothing playing: no opinion", maxIdle(2), -1, -1, nullptr},
  };
  // Rows whose window starts or ends exactly now hold only while time stands still.
  FixedClockAndZone clock(kNowSec * 1000, "UTC");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto controller = controllerWith(kFour, row.limits, row.playing);
    ReduceCostRule rule(controller);
    const std::shared_ptr<SwitchRequest> answer = rule.getMaxQuality(std::string("check"));
    EXPECT_EQ(indexOf(answer ? answer->to : nullptr), row.expected);
    if (answer) {
      EXPECT_EQ(answer->ruleType, 5);
      EXPECT_EQ(answer->from, nullptr);
      if (row.reason) EXPECT_EQ(answer->reason, row.reason);
    }
  }
  ReduceCostRule orphan(nullptr);
  EXPECT_EQ(orphan.getMaxQuality(), nullptr);
}

// A down-switch (or a request without from): floor = max(to's bitrate, minIdleBitrate, busy
// minBitrate inside the window); ceiling = min(floor, playing bitrate); the answer targets the
// quality for the ceiling as a bitrate limit. Up-switches and requests without a minimum pass.
TEST(MinQualityLimitRuleTest, FloorTable) {
  struct Row {
    const char* name;
    Limits limits;
    int32_t playing;
    int32_t from;  // index, -1 for none
    int32_t to;
    int32_t expected;  // index of the result's to
    bool unchanged;    // the same request comes back
  };
  // In the second row the floor max(1000, 3000) = 3000 is cut to the playing 2000, so the minimum
  // does not push above what is playing. In the third the target 2000 already exceeds the minimum
  // 1000 and stays, yet a new request comes back, so unchanged is false.
  const Row rows[] = {
      {"2000 -> 1000, idle min 2000, playing 4000: ceiling 2000", minIdle(2), 0, 2, 3, 2, false},
      {"2000 -> 1000, idle min 3000, playing 2000: ceiling min(3000, 2000)", minIdle(3), 2, 2, 3, 2, false},
      {"4000 -> 2000, idle min 1000: floor stays 2000", minIdle(1), 0, 0, 2, 2, false},
      {"1000 -> 2000 is an up-switch", minIdle(4), 3, 3, 2, 2, true},
      {"no from counts as a down-switch", minIdle(3), 0, -1, 3, 1, false},
      {"busy min 3000 now, playing 4000: ceiling 3000", busy(-10, 10, kNoQuality, 3), 0, 0, 3, 1, false},
      {"busy window over, no idle min", busy(-20, -1, kNoQuality, 3), 0, 0, 3, 3, true},
      {"busy window over, idle min 2000", busy(-20, -1, kNoQuality, 3, kNoQuality, 2), 0, 0, 3, 2, false},
      {"no minimum", Limits(), 0, 0, 3, 3, true},
      {"nothing playing", minIdle(2), -1, 0, 3, 3, true},
  };
  FixedClockAndZone clock(kNowSec * 1000, "UTC");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto controller = controllerWith(kFour, row.limits, row.playing);
    MinQualityLimitRule rule(controller);
    // This rule proposes no quality of its own; it works on other rules' requests through limit().
    EXPECT_EQ(rule.getMaxQuality(), nullptr);
    auto request = std::make_shared<SwitchRequest>();
    request->from = row.from < 0 ? nullptr : controller->list()[static_cast<size_t>(row.from)];
    request->to = controller->list()[static_cast<size_t>(row.to)];
    request->ruleType = 2;
    request->reason = "bola";
    const std::shared_ptr<SwitchRequest> limited = rule.limit(request);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(indexOf(limited->to), row.expected);
    // Compares pointers, so a copy with equal fields would count as changed.
    EXPECT_EQ(limited == request, row.unchanged);
    EXPECT_EQ(limited->from, request->from);
    if (!row.unchanged) {
      EXPECT_EQ(limited->ruleType, 5);
      EXPECT_EQ(request->to, controller->list()[static_cast<size_t>(row.to)]);  // the request itself is left alone
    }
  }
}

TEST(MinQualityLimitRuleTest, ReasonLogAndMissingParts) {
  FixedClockAndZone clock(kNowSec * 1000, "UTC");
  AbrLogSink sink;
  const size_t since = sink.mark();
  auto controller = controllerWith(kFour, minIdle(2), 0);
  MinQualityLimitRule rule(controller);
  auto request = std::make_shared<SwitchRequest>();
  request->from = controller->list()[2];
  request->to = controller->list()[3];
  request->reason = "bola";
  // The text is appended to the incoming reason. A busy minimum that is not set shows as -1, and
  // the last number is 2000 because max(1000, 2000) stays under the playing 4000.
  EXPECT_EQ(rule.limit(request)->reason, "bola, minIdleBitrate:2000, busyPeriod.minBitrate:-1, minBitrate:2000");
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("task-nullptr, MinQualityLimitRule, minBitrate=2000, after curBitrate=4000 "
                           "minIdleBitrate=2000 minBitrate=-1",
                           since)
                .size(),
            1u);
  EXPECT_EQ(sink.linesWith("task-nullptr, MinQualityLimitRule, get final quality:2_0", since).size(), 1u);

  EXPECT_EQ(rule.limit(nullptr), nullptr);
  auto noTarget = std::make_shared<SwitchRequest>();
  EXPECT_EQ(rule.limit(noTarget), noTarget);
  MinQualityLimitRule orphan(nullptr);
  // With a controller this same request was answered with 2000 above; without one it comes back as
  // it is.
  EXPECT_EQ(orphan.limit(request), request);
}
