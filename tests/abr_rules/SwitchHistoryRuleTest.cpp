/*
 * Feeds switches into the history owned by a test controller and checks what the switch-history
 * rule makes of them, on a clock that stands still unless a test moves it. Two tests record
 * accepted switches and then ask the static check whether one more may follow, first by counts,
 * then by the time since the last switch. The third reads the tally of drops and the quality cap
 * the rule derives from it. Pairs of numbers are positions in the controller's list, so a lower
 * position means a higher quality.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VXABR/AbrRule/SwitchHistoryRule/SwitchHistoryRule.h"
#include "VXABR/AbrRule/SwitchHistoryRule/SwitchRequestHistory.h"
#include "abr_rules/RuleTestController.h"
#include "abr_runtime/AbrTestSupport.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FixedClockAndZone;
using abrtest::Q;
using abrtest::RuleTestController;

namespace {

constexpr int64_t kT0 = 1700000000000;

// Index 0: 4_1 4000, 1: 4_0 2500, 2: 3_0 1500, 3: 2_0 800.
const std::vector<Q> kQualities = {{4000, 4, 1}, {2500, 4}, {1500, 3}, {800, 2}};

// Both ends are the controller's own list entries, which is why answers can later be compared with
// list() directly. at() makes a wrong index in a row throw instead of reading past the list.
std::shared_ptr<SwitchRequest> request(RuleTestController& controller, int from, int to, int64_t time = kT0) {
  auto r = std::make_shared<SwitchRequest>();
  r->from = controller.list().at(static_cast<size_t>(from));
  r->to = controller.list().at(static_cast<size_t>(to));
  r->ruleType = AbrAlgorithmBola;
  r->time = time;
  return r;
}

}  // namespace

TEST(SwitchHistoryRuleTest, LimitsAndTheTotalCapRefuseLaterSwitches) {
  FixedClockAndZone clock(kT0, "UTC");
  struct Row {
    const char* name;
    int32_t up;
    int32_t down;
    std::vector<std::pair<int, int>> accepted;  // pushed before the request
    std::pair<int, int> next;
    bool allowed;
    const char* warning;
  };
  // Pushed switches lie a day apart and end a day before now, so no window refuses.
  const Row rows[] = {
      {"first switch passes whatever the limits", 0, 0, {}, {2, 1}, true, nullptr},
      {"up limit reached refuses a down-switch too", 2, kNoQuality, {{2, 1}, {1, 2}, {2, 1}}, {1, 3}, false,
       "switch up count bigger than limit:2, ignore"},
      {"up limit not yet reached", 3, kNoQuality, {{2, 1}, {1, 2}, {2, 1}}, {1, 3}, true, nullptr},
      {"up limit off", kNoQuality, kNoQuality, {{2, 1}, {1, 2}, {2, 1}}, {1, 3}, true, nullptr},
      {"down limit", kNoQuality, 1, {{1, 2}}, {2, 3}, false, "switch down count bigger than limit:1, ignore"},
      {"ten recorded: the eleventh passes", kNoQuality, kNoQuality,
       {{1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}}, {1, 3}, true, nullptr},
      {"eleven recorded: refused", kNoQuality, kNoQuality,
       {{1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 1}, {1, 2}}, {2, 3}, false,
       "total switch count bigger than 10, ignore"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    auto controller = RuleTestController::make(kQualities);
    // kNoQuality turns a limit off, while 0 is a real limit that still lets the very first switch
    // through.
    controller->config().switchLimit = {row.up, row.down};
    // Starts one day before the first push, because the loop adds a day before it pushes. With
    // three switches it starts at kT0 minus 4 days and they land 3, 2 and 1 days before now.
    int64_t time = kT0 - 86400000LL * static_cast<int64_t>(row.accepted.size() + 1);
    for (const auto& pair : row.accepted) {
      time += 86400000LL;
      ASSERT_EQ(controller->switchHistory().push(request(*controller, pair.first, pair.second, time)), 0);
    }
    // A limit refuses as soon as the count equals it: two up-switches recorded refuse under limit
    // 2 and pass under limit 3. The total cap differs by one, since ten recorded switches still
    // pass and eleven refuse.
    EXPECT_EQ(SwitchHistoryRule::checkSwitchBeAllowed(controller, request(*controller, row.next.first, row.next.second)),
              row.allowed);
    // Log lines arrive through a queue, so counting before the flush could miss the warning.
    ASSERT_TRUE(sink.flush());
    if (row.warning) {
      EXPECT_EQ(sink.linesWith(row.warning).size(), 1u);
    }
  }
  EXPECT_FALSE(SwitchHistoryRule::checkSwitchBeAllowed(nullptr, nullptr));
}

TEST(SwitchHistoryRuleTest, TooSoonSwitchesAreRefusedUntilTheirWindowHasPassed) {
  FixedClockAndZone clock(kT0, "UTC");
  struct Row {
    const char* name;
    std::pair<int, int> last;  // pushed at kT0
    std::pair<int, int> next;
    int64_t at;  // ms after kT0
    bool allowed;
  };
  // Two windows apply, each ending exactly at its length: 180000 ms for repeating the last switch,
  // 300000 ms for going back up to the quality it left. Repeating means the same level too, so 4_1
  // to 3_0 followed by 4_0 to 3_0 passes after 1 ms. A negative age, from a clock set back, does
  // not refuse.
  const Row rows[] = {
      {"same switch in its window", {2, 1}, {2, 1}, 179999, false},
      {"same switch after the window", {2, 1}, {2, 1}, 180000, true},
      {"same definition, other level", {0, 2}, {1, 2}, 1, true},
      {"back up to what the last switch left", {1, 2}, {2, 1}, 299999, false},
      {"back up after the window", {1, 2}, {2, 1}, 300000, true},
      {"back down is no up-shift", {2, 1}, {1, 2}, 1, true},
      {"clock set back", {2, 1}, {2, 1}, -1000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    // The row before has moved the clock, so it goes back to kT0 before the history is filled.
    FixedClockAndZone::set(kT0);
    auto controller = RuleTestController::make(kQualities);
    ASSERT_EQ(controller->switchHistory().push(request(*controller, row.last.first, row.last.second)), 0);
    FixedClockAndZone::set(kT0 + row.at);
    // The request carries the same time as the moved clock, so the age is row.at by either of
    // them.
    auto next = request(*controller, row.next.first, row.next.second, kT0 + row.at);
    EXPECT_EQ(SwitchHistoryRule::checkSwitchBeAllowed(controller, next), row.allowed);
    sink.flush();
    if (!row.allowed) {
      const std::string same = "the same switch like last: " + qualityKey(next->from) + " to " + qualityKey(next->to);
      const std::string back =
          qualityKey(next->from) + " upShift to last def " + qualityKey(next->to) + " too often, ignore";
      // Either text may be the one logged, but the sum of 1 demands a single reason for each
      // refusal.
      EXPECT_EQ(sink.linesWith(same).size() + sink.linesWith(back).size(), 1u);
    }
  }
}

TEST(SwitchHistoryRuleTest, RecentDropsCapTheQuality) {
  FixedClockAndZone clock(kT0, "UTC");
  auto controller = RuleTestController::make(kQualities);
  SwitchHistoryRule rule(controller);
  // A reference to the controller's history, so the rule made above sees each later push.
  SwitchRequestHistory& history = controller->switchHistory();

  // From 3_0: one drop to 2_0, then up to 4_0 four times: five in all, the rule stays silent.
  ASSERT_EQ(history.push(request(*controller, 2, 3)), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(history.push(request(*controller, 2, 1)), 0);
  EXPECT_EQ(rule.getMaxQuality(), nullptr);

  // The sixth switch away from definition 3 ends the silence: one drop and five others now stand
  // in the tally, where five switches in all were not enough.
  ASSERT_EQ(history.push(request(*controller, 2, 1)), 0);
  auto infos = history.copyDropInfos();
  // One entry, because the tally is keyed by the definition a switch leaves and all six left
  // definition 3.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos.at(3).drops, 1);
  EXPECT_EQ(infos.at(3).noDrops, 5);
  EXPECT_EQ(infos.at(3).dropSize, 1);
  auto answer = rule.getMaxQuality("CHECK");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->to, controller->list()[3]);  // the best usable quality below definition 3
  EXPECT_EQ(answer->ruleType, AbrAlgorithmSwitchHistory);
  EXPECT_EQ(answer->reason, "thresholdDropsQuality:3, drops:1, noDrops:5, dropSize:1");
  // With a null second argument the call returns -2, although the same history has just produced
  // an answer.
  EXPECT_EQ(rule.asyncGetMaxQuality("CHECK", nullptr), -2);

  // Three more: only the last eight stay, and the first (the drop) leaves the tally.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(history.push(request(*controller, 1, 0)), 0);
  // The totals keep counting beyond the eight switches of the tally: 1 down, plus 5 and 3 up, make
  // 9.
  EXPECT_EQ(history.totalSwitchCount(), 9u);
  EXPECT_EQ(history.upSwitchCount(), 8u);
  EXPECT_EQ(history.downSwitchCount(), 1u);
  infos = history.copyDropInfos();
  EXPECT_EQ(infos.at(3).drops, 0);
  EXPECT_EQ(infos.at(3).noDrops, 5);
  // Moving from 4_0 to 4_1 stays within definition 4 and still counts as a switch without a drop.
  // With the five under definition 3 this fills the eight places.
  EXPECT_EQ(infos.at(4).noDrops, 3);
  EXPECT_EQ(history.last()->to, controller->list()[0]);

  // A request without from or to is not recorded.
  auto partial = request(*controller, 1, 0);
  partial->from.reset();
  EXPECT_EQ(history.push(partial), -12);
  EXPECT_EQ(history.push(nullptr), -12);
  EXPECT_EQ(history.totalSwitchCount(), 9u);
}
