#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../abr_runtime/AbrTestSupport.h"
#include "RuleTestController.h"
#include "VXABR/AbrRule/Rule.h"
#include "VXABR/Define/AbrDefine.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::Q;
using abrtest::RuleTestController;

namespace {

// A rule whose answer a row sets: the quality it names, or no opinion.
class ScriptedRule : public Rule {
 public:
  ScriptedRule(const std::shared_ptr<RuleController>& controller, int32_t type,
               std::shared_ptr<InternalVideoDefDescr> quality)
      : Rule(controller), m_type(type), m_quality(std::move(quality)) {}
  int32_t ruleType() override { return m_type; }
  using Rule::getMaxQuality;
  std::shared_ptr<SwitchRequest> getMaxQuality() override {
    if (!m_quality) return nullptr;
    return makeRequest(m_quality, "scripted " + qualityKey(m_quality));
  }

 private:
  int32_t m_type;
  std::shared_ptr<InternalVideoDefDescr> m_quality;
};

// The online rule of a row: no synchronous answer (as the real one), and an asynchronous answer
// that the service gives at once.
class ScriptedOnlineRule : public OnlineRule {
 public:
  ScriptedOnlineRule(const std::shared_ptr<RuleController>& controller, std::shared_ptr<InternalVideoDefDescr> quality)
      : OnlineRule(controller), m_quality(std::move(quality)) {}
  using OnlineRule::getMaxQuality;
  std::shared_ptr<SwitchRequest> getMaxQuality(const std::string&) override {
    ++syncAsks;
    return nullptr;
  }
  int32_t asyncGetMaxQuality(const std::string& checkId, const CheckCallback& callback) override {
    ++asyncAsks;
    if (m_quality) {
      callback(checkId, CheckResultQuality, makeRequest(m_quality, "service"));
    } else {
      callback(checkId, CheckResultNoQuality, nullptr);
    }
    return 1;
  }
  int syncAsks = 0;
  int asyncAsks = 0;

 private:
  std::shared_ptr<InternalVideoDefDescr> m_quality;
};

class SwitchRecorder : public IVXAbrTaskDelegate {
 public:
  void onSwitchQuality(const char*, const InternalVideoDefDescr* quality) override {
    std::lock_guard<std::mutex> held(m_mutex);
    m_told.push_back(quality);
  }
  std::vector<const InternalVideoDefDescr*> told() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_told;
  }

 private:
  std::mutex m_mutex;
  std::vector<const InternalVideoDefDescr*> m_told;
};

// Sorted by bitrate, highest first: index 0 4_0 4000, 1 3_0 3000, 2 6_0 3000 (after 3_0: it comes
// later), 3 2_0 2000, 4 7_0 1500, 5 1_0 1000.
const std::vector<Q> kSix = {{4000, 4}, {3000, 3}, {3000, 6}, {2000, 2}, {1500, 7}, {1000, 1}};
constexpr int kNone = -1;

}  // namespace

// How a rule check combines the rules' answers, worked out by hand: every kept answer gets the
// playing quality as from; the first answer is the choice and a later one replaces it only with a
// strictly lower bitrate (so among equal bitrates the earlier rule wins: Bola, SwitchHistory,
// ReduceCost, then the online rule of algorithm 2, whose synchronous answer is always empty); a
// lone ReduceCost answer that switches up is dropped; algorithm 3 asks the service when the
// choice is empty or switches up, and takes the service's answer when there is no choice or the
// answer is strictly lower. The request is then judged: none "not hit any rule", the playing
// quality "new == old", a repeat of the last switch within 180 s "disallowed by switchHistory".
TEST(RuleCombinationTest, TheRulesAnswersAreCombinedAndJudged) {
  struct Row {
    const char* name;
    int32_t algorithm;
    int playing;  // index of the playing quality
    int bola, history, cost, online;  // the answers as indexes, kNone for no opinion
    bool repeatOfLast;  // the history holds the switch playing -> told index, made just now
    int told;  // the index the host is told, kNone for no switch
    const char* line;  // a log line of the check
    int onlineAsked;  // algorithm 3: asynchronous online decisions asked
  };
  const Row rows[] = {
      {"the lowest answer wins", 0, 0, 1, 3, 4, kNone, false, 4,
       "notify should switch quality, algo:reduceCost, old:4_0, new:7_0", 0},
      {"the lowest answer wins, the online rule of algorithm 2 answering nothing", 2, 0, 3, 1, kNone, kNone, false, 3,
       "notify should switch quality, algo:bola, old:4_0, new:2_0", 0},
      {"equal bitrates: the earlier rule wins", 0, 0, 2, 1, kNone, kNone, false, 2,
       "notify should switch quality, algo:bola, old:4_0, new:6_0", 0},
      {"equal bitrates: the earlier rule wins, whatever the list order", 0, 0, 1, 2, kNone, kNone, false, 1,
       "notify should switch quality, algo:bola, old:4_0, new:3_0", 0},
      {"equal bitrates in algorithm 2", 2, 0, kNone, 2, 1, kNone, false, 2,
       "notify should switch quality, algo:switchHistory, old:4_0, new:6_0", 0},
      {"an up-switch asked only by reduce cost is ignored", 0, 5, kNone, kNone, 3, kNone, false, kNone,
       "only hit ReduceCost get quality upShift, ignore!!!", 0},
      {"reduce cost's up-switch beside another answer: the lower wins, even reduce cost's", 0, 5, 0, kNone, 3, kNone,
       false, 3, "notify should switch quality, algo:reduceCost, old:1_0, new:2_0", 0},
      {"a down-switch asked only by reduce cost is taken", 2, 0, kNone, kNone, 3, kNone, false, 3,
       "notify should switch quality, algo:reduceCost, old:4_0, new:2_0", 0},
      {"no answer", 0, 0, kNone, kNone, kNone, kNone, false, kNone, "not hit any rule!!!", 0},
      {"the playing quality", 0, 3, 3, kNone, kNone, kNone, false, kNone,
       "algo bola get new quality:2_0, but new == old, ignore!", 0},
      {"the last switch again", 0, 0, 3, kNone, kNone, kNone, true, kNone,
       "switch [bola]4_0->2_0 disallowed by switchHistory", 0},
      {"algorithm 3: a local down-switch is judged at once", 3, 0, 3, kNone, kNone, 5, false, 3,
       "notify should switch quality, algo:bola, old:4_0, new:2_0", 0},
      {"algorithm 3: a local up-switch gives way to a lower online answer", 3, 5, 3, kNone, kNone, 4, false, 4,
       "notify should switch quality, algo:online, old:1_0, new:7_0", 1},
      {"algorithm 3: a local up-switch stays before a higher online answer", 3, 5, 3, kNone, kNone, 1, false, 3,
       "notify should switch quality, algo:bola, old:1_0, new:2_0", 1},
      {"algorithm 3: without a local answer the online one", 3, 0, kNone, kNone, kNone, 3, false, 3,
       "notify should switch quality, algo:online, old:4_0, new:2_0", 1},
      {"algorithm 3: reduce cost's lone up-switch is dropped before the service is asked", 3, 5, kNone, kNone, 3, 4,
       false, 4, "notify should switch quality, algo:online, old:1_0, new:7_0", 1},
      {"algorithm 3: no answer anywhere", 3, 0, kNone, kNone, kNone, kNone, false, kNone, "not hit any rule!!!", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    auto controller = RuleTestController::make(kSix);
    controller->config().algorithm = row.algorithm;
    controller->enableCheck(true);
    controller->play(row.playing);
    controller->limitMinQuality();
    const auto& list = controller->list();
    auto quality = [&](int index) { return index == kNone ? nullptr : list.at(static_cast<size_t>(index)); };

    SwitchRecorder recorder;
    TaskPayload payload{};
    payload.taskDelegate = &recorder;
    std::strcpy(payload.vid, "vid-1");
    auto task = std::make_shared<VXAbrTask>("0123456789ABCDEF0123456789ABCDEF", payload, nullptr);
    controller->setTask(task);

    std::vector<std::shared_ptr<IRule>> rules = {
        std::make_shared<ScriptedRule>(controller, AbrAlgorithmBola, quality(row.bola)),
        std::make_shared<ScriptedRule>(controller, AbrAlgorithmSwitchHistory, quality(row.history)),
        std::make_shared<ScriptedRule>(controller, AbrAlgorithmReduceCost, quality(row.cost))};
    std::shared_ptr<ScriptedOnlineRule> online;
    if (row.algorithm == 2 || row.algorithm == 3) {
      online = std::make_shared<ScriptedOnlineRule>(controller, quality(row.online));
      controller->setOnlineRule(online);
      if (row.algorithm == 2) rules.push_back(online);
    }
    controller->setRules(rules);
    if (row.repeatOfLast) {
      auto last = std::make_shared<SwitchRequest>();
      last->from = quality(row.playing);
      last->to = quality(row.bola);
      last->ruleType = AbrAlgorithmBola;
      last->time = nowMs();
      ASSERT_EQ(controller->switchHistory().push(last), 0);
    }

    controller->forcedCheck();
    const std::vector<const InternalVideoDefDescr*> told = recorder.told();
    if (row.told == kNone) {
      EXPECT_TRUE(told.empty());
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0], list.at(static_cast<size_t>(row.told)).get()) << told[0]->definition;
    }
    EXPECT_TRUE(sink.waitFor(row.line));
    if (row.algorithm == 3) {
      EXPECT_EQ(online->asyncAsks, row.onlineAsked);
      EXPECT_EQ(online->syncAsks, 1 - row.onlineAsked);  // the data is sent all the same
    }
    if (row.algorithm == 2) {
      EXPECT_EQ(online->syncAsks, 1);
      EXPECT_EQ(online->asyncAsks, 0);
    }
  }
}
