/*
 * Exercises the rule that samples the playback state, posts the samples to a service and turns the
 * answer into a SwitchRequest. Events handed to the rule wait until a sample picks them up;
 * samples and downloads then wait until asyncGetMaxQuality sends them. That call's return value
 * tells at once whether a request went out, while the outcome arrives later through the
 * CheckCallback. A fake host keeps the requests, and the tests play the service by calling a
 * stored completion. The usual order is controller set-up, rule, events, check, answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "VXABR/AbrRule/OnlineRule/OnlineRule.h"
#include "abr_rules/RuleTestController.h"
#include "abr_runtime/AbrTestSupport.h"
#include "abr_task/FakeAbrHost.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;
using abrtest::FixedClockAndZone;
using abrtest::Q;
using abrtest::RuleTestController;
using abrtest::ScopedGlobalConfig;

namespace {

// In milliseconds. Event times keep that unit in the request, while a sample's timestamp is in
// whole seconds: a sample at kT0 + 1000 carries 1700000001.
constexpr int64_t kT0 = 1700000000000;
const char kEnhanceApi[] = "http://127.0.0.1:9/abr/playing";

// Highest bitrate first: 4_1 (paid), 4_0, 3_0, 2_0.
const std::vector<Q> kQualities = {{1500, 3}, {4000, 4, 1, 1}, {800, 2}, {2500, 4}};

// A controller over kQualities whose requests go to the host, with checks enabled and the
// list's record at playing playing in status 1.
std::shared_ptr<RuleTestController> playingController(FakeAbrHost& host, int32_t playing) {
  auto controller = RuleTestController::make(kQualities);
  // The agent gets a plain pointer to the host, so the host has to be declared before the
  // controller in a test. Without a worker asyncGetMaxQuality returns 0 and sends nothing, as
  // check C4 shows.
  controller->setWorker(std::make_shared<HttpNetWorkerT<HttpAgent>>(std::make_shared<HttpAgent>(&host)));
  controller->config().enhanceAPI = kEnhanceApi;
  controller->config().fts = "ftsA";
  // A sample needs three things: checks enabled, a quality playing and status 1. This and the next
  // two steps supply them, and the blocked rows further down take away one at a time.
  controller->enableCheck(true);
  controller->play(playing);
  controller->playInfo()._playStatus = 1;
  return controller;
}

// Runs after the controller is set up. Later changes to the controller still count, since the rule
// reads the play state again when it takes a sample and when an answer comes.
std::shared_ptr<OnlineRule> initialRule(const std::shared_ptr<RuleTestController>& controller) {
  auto rule = std::make_shared<OnlineRule>(controller);
  rule->initial();
  return rule;
}

struct Outcome {
  bool called = false;
  std::string checkId;
  // No case expects -100, so a callback that never ran cannot pass for a real result.
  int32_t result = -100;
  std::shared_ptr<SwitchRequest> request;
};

// The callback writes through a reference, so the Outcome must outlive the request. Tests that
// reuse one Outcome reset it before the next check, or an old result would look like a new one.
CheckCallback recordInto(Outcome& outcome) {
  return [&outcome](const std::string& checkId, int32_t result, const std::shared_ptr<SwitchRequest>& request) {
    outcome = {true, checkId, result, request};
  };
}

}  // namespace

TEST(OnlineRuleTest, RequestCarriesTheSamplesEventsAndDownloadsOfThePlaySession) {
  FixedClockAndZone clock(kT0, "UTC");
  ScopedGlobalConfig global(R"({"aver":"5.2.0","did":"dev-1","uuid":"u-1","vip":1,"netType":1})");
  FakeAbrHost host;
  auto controller = playingController(host, 2);
  {
    VideoPlayInfo& info = controller->playInfo();
    info._vid = "  +12345678901xyz";  // more than 32 bits
    info._playPoint = 42;
    // The sample reports player and extra buffer as one sum: 12 + 3 = 15 here, and 20 + 3 = 23
    // once the player buffer has been raised.
    info._playerBuffer = 12;
    info._extraBuffer = 3;
    // Sent as tenths cut to a whole number: 1.25 x 10 = 12.5 becomes 12.
    info._playSpeed = 1.25f;
    info._cpn = 7;
    info._p2pType = 1;
  }
  auto rule = initialRule(controller);

  // From 4_0 to 3_0. The change carries no time of its own and is stamped with the clock, so this
  // must run before the clock moves for the expected ts to be kT0.
  rule->onQualityChanged(controller->list()[1], controller->list()[2]);
  rule->onQualityChanged(nullptr, controller->list()[2]);  // no from: not a change
  rule->recordBufferInfo(PlayBufferingInfo{kT0 - 2000, kT0 - 500, 1500, BufferingSpeed, 0});
  rule->onSeek(PlaySeekInfo{kT0 - 400, kT0 - 100, 10, 100});
  // The fourth value is one that does not fit 32 bits: only its low half is sent, so 2^32 + 5
  // appears as size 5.
  SegmentDownloadInfo segment{3, 17, 1000, (uint64_t{1} << 32) + 5, kT0 - 3000, 120, 900, 4, 0};
  rule->recordDownloadInfo(segment);

  FixedClockAndZone::set(kT0 + 1000);
  // This first sample takes all the events recorded so far, which leaves the event lists of the
  // next one empty.
  rule->doSamplingData();
  FixedClockAndZone::set(kT0 + 2000);
  controller->playInfo()._playerBuffer = 20;
  // The check adds a sample of its own before sending, hence two states in the body: 1700000001
  // from the call above and 1700000002 from here.
  EXPECT_EQ(rule->asyncGetMaxQuality("CHECK-1", CheckCallback()), 1);

  auto requests = host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, 1);
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_EQ(requests[0].url, kEnhanceApi);
  // Compared as text, so key order counts as well: object keys are in alphabetical order, while
  // arrays keep list order for qualities and recording order for states.
  EXPECT_EQ(requests[0].body,
            R"({"appVersion":"5.2.0","cpn":7,"did":"dev-1",)"
            R"("downloadInfos":[{"completeDuration":900,"downloadSize":1000,"firstByteDuration":120,"quality":3,)"
            R"("qualityLevel":0,"seq":17,"size":5,"source":1,"startT":1699999997000}],)"
            R"("fts":"ftsA","p2p":true,)"
            R"("qualityInfos":[{"kbps":4000,"quality":4,"qualityLevel":1,"vip":true},)"
            R"({"kbps":2500,"quality":4,"qualityLevel":0,"vip":false},)"
            R"({"kbps":1500,"quality":3,"qualityLevel":0,"vip":false},)"
            R"({"kbps":800,"quality":2,"qualityLevel":0,"vip":false}],)"
            R"("reqId":"CHECK-1",)"
            R"("states":[{"bufferInfos":[{"bftype":4,"bufferDuration":1500,"startT":1699999998000}],)"
            R"("bufferSize":15,"ct":42,"net":1,"quality":3,)"
            R"("qualityChanges":[{"qualityFrom":4,"qualityLevelFrom":0,"qualityLevelTo":0,"qualityTo":3,)"
            R"("reason":1,"ts":1700000000000}],"qualityLevel":0,)"
            R"("seekInfos":[{"fromCt":10,"t":1699999999900,"toCt":100}],"speed":12,"timestamp":1700000001},)"
            R"({"bufferInfos":[],"bufferSize":23,"ct":42,"net":1,"quality":3,"qualityChanges":[],)"
            R"("qualityLevel":0,"seekInfos":[],"speed":12,"timestamp":1700000002}],)"
            R"("uuid":"u-1","uvip":true,"vid":12345678901})");

  // Every sample and download goes once: the next check sends only its own sample.
  FixedClockAndZone::set(kT0 + 3000);
  EXPECT_EQ(rule->asyncGetMaxQuality("CHECK-2", CheckCallback()), 1);
  requests = host.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto second = nlohmann::json::parse(requests[1].body);
  EXPECT_EQ(second["reqId"], "CHECK-2");
  EXPECT_TRUE(second["downloadInfos"].empty());
  ASSERT_EQ(second["states"].size(), 1u);
  EXPECT_EQ(second["states"][0]["timestamp"], 1700000003u);
}

TEST(OnlineRuleTest, NoSampleIsTakenWhileBlockedAndPendingEventsStayBounded) {
  FixedClockAndZone clock(kT0, "UTC");
  FakeAbrHost host;
  struct Row {
    const char* name;
    bool enabled;
    int32_t status;
    int32_t playing;
  };
  const Row rows[] = {
      {"status 0", true, 0, 1}, {"status 2", true, 2, 1}, {"checks disabled", false, 1, 1}, {"nothing playing", true, 1, -1}};
  // Both ways of sampling are tried: doSamplingData leaves nothing behind, and the check cannot
  // take its own sample either, so it returns -1 and no request reaches the host.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto controller = playingController(host, row.playing);
    controller->enableCheck(row.enabled);
    controller->playInfo()._playStatus = row.status;
    auto rule = initialRule(controller);
    rule->doSamplingData();
    EXPECT_EQ(rule->asyncGetMaxQuality("C", CheckCallback()), -1);
  }
  EXPECT_TRUE(host.requests().empty());

  // A sample taken earlier is still sent by a check that cannot take its own.
  auto controller = playingController(host, 1);
  auto rule = initialRule(controller);
  // Goes 50 past the limit without sampling in between, so that seeks and downloads both overflow.
  // The loop index is stored as the seek's target, which later shows the entries that were
  // dropped: 0 to 49.
  for (size_t i = 0; i < OnlineRule::kMaxPendingEntries + 50; ++i) {
    rule->onSeek(PlaySeekInfo{kT0, kT0 + static_cast<int64_t>(i), 0, static_cast<int32_t>(i)});
    SegmentDownloadInfo segment{3, static_cast<int32_t>(i), 1, 1, 0, 1, 1, 2, 0};
    rule->recordDownloadInfo(segment);
  }
  rule->doSamplingData();
  // Status 2 blocks new samples, so the single state in the body is the one taken just before.
  controller->playInfo()._playStatus = 2;
  EXPECT_EQ(rule->asyncGetMaxQuality("C", CheckCallback()), 1);
  const auto body = nlohmann::json::parse(host.requests().back().body);
  ASSERT_EQ(body["states"].size(), 1u);
  const auto& seeks = body["states"][0]["seekInfos"];
  ASSERT_EQ(seeks.size(), OnlineRule::kMaxPendingEntries);
  EXPECT_EQ(seeks.back()["toCt"], OnlineRule::kMaxPendingEntries + 49);  // the newest kept, the oldest dropped
  EXPECT_EQ(seeks.front()["toCt"], 50u);
  EXPECT_EQ(body["downloadInfos"].size(), OnlineRule::kMaxPendingEntries);

  // Without configuration, check id or controller nothing is sent.
  EXPECT_EQ(rule->asyncGetMaxQuality("", CheckCallback()), -12);
  // initial() is never run on this rule, and the test keeps no pointer to its controller.
  auto orphan = std::make_shared<OnlineRule>(RuleTestController::make(kQualities));
  EXPECT_EQ(orphan->asyncGetMaxQuality("C", CheckCallback()), -12);
}

// Each row sends one check, completes it with the row's answer, and compares the result, the
// chosen record and the intervals, both in the configuration and on the running timer.
TEST(OnlineRuleTest, AnswersAreAcceptedOrRefusedAndMayCarryNewCheckIntervals) {
  struct Row {
    const char* name;
    int32_t errCode;
    // Null only in the row whose host throws, where the test never passes a body on.
    const char* body;
    // Result 0 is a decision, 2 means no quality was given, 3 an unreadable answer and 4 a quality
    // not found in the list. Failures are offset: 11000 + transport error (7 gives 11007) and
    // 12000 + business code (500 gives 12500). A number outside the accepted range leaves the bare
    // offset, so 999999 gives 1011999 but 1000000 gives 12000. A missing code, 0 and 200 count as
    // success.
    int32_t result;
    const char* quality;  // key of the request's to, null for no request
    // An answer that is read successfully sets the intervals even if it yields no quality: missing
    // values become 60 and 30, and 45.9 is cut to 45. A checkInterval of 0 or less leaves both
    // values as they were, even beside a valid minCheckInterval. Failed or unreadable answers
    // change nothing.
    int32_t checkInterval;
    int32_t minCheckInterval;
    bool hostThrows = false;  // the host's request throws: the library completes it as failed
  };
  // The task starts with intervals 20 and 10.
  const Row rows[] = {
      {"first of the definition in list order", 0, R"({"code":0,"data":{"quality":4,"qualityLevel":0}})", 0, "4_1",
       60, 30},
      {"level named, new intervals", 0,
       R"({"code":200,"msg":"go","data":{"quality":4,"qualityLevel":0,"abrConfig":{"checkInterval":15,"minCheckInterval":0}}})",
       0, "4_1", 15, 0},
      {"named level", 0, R"({"data":{"quality":2,"qualityLevel":0,"abrConfig":{"checkInterval":45.9}}})", 0, "2_0", 45,
       30},
      {"no quality", 0, R"({"code":200,"data":{"quality":-999}})", 2, nullptr, 60, 30},
      {"array body", 0, "[]", 2, nullptr, 60, 30},
      {"data not an object", 0, R"({"data":[1]})", 2, nullptr, 60, 30},
      {"quality without level", 0, R"({"data":{"quality":3}})", 4, nullptr, 60, 30},
      {"unknown quality", 0, R"({"data":{"quality":9,"qualityLevel":0}})", 4, nullptr, 60, 30},
      {"business error", 0, R"({"code":500,"data":{"quality":4,"qualityLevel":0}})", 12500, nullptr, 20, 10},
      {"transport error", 7, "{}", 11007, nullptr, 20, 10},
      {"empty body", 0, "", 11000, nullptr, 20, 10},
      // Numbers from outside are range-checked before they are added: no overflow, never a result of its own.
      {"business code -12000", 0, R"({"code":-12000,"data":{"quality":4,"qualityLevel":0}})", 12000, nullptr, 20, 10},
      {"business code -1", 0, R"({"code":-1})", 12000, nullptr, 20, 10},
      {"largest business code", 0, R"({"code":2147483647})", 12000, nullptr, 20, 10},
      {"smallest business code", 0, R"({"code":-2147483648})", 12000, nullptr, 20, 10},
      {"business code 999999", 0, R"({"code":999999})", 1011999, nullptr, 20, 10},
      {"business code 1000000", 0, R"({"code":1000000})", 12000, nullptr, 20, 10},
      {"transport error -11000", -11000, "{}", 11000, nullptr, 20, 10},
      {"largest transport error", 2147483647, "{}", 11000, nullptr, 20, 10},
      {"smallest transport error", -2147483647 - 1, "{}", 11000, nullptr, 20, 10},
      {"WinINet time-out", 12002, "{}", 23002, nullptr, 20, 10},
      {"not JSON", 0, "{oops", 3, nullptr, 20, 10},
      {"code as text", 0, R"({"code":"200"})", 3, nullptr, 20, 10},
      {"quality as text", 0, R"({"data":{"quality":"4"}})", 3, nullptr, 20, 10},
      {"interval as text", 0, R"({"data":{"quality":4,"abrConfig":{"checkInterval":"5"}}})", 3, nullptr, 20, 10},
      {"checkInterval 0 ignored", 0,
       R"({"data":{"quality":3,"qualityLevel":0,"abrConfig":{"checkInterval":0,"minCheckInterval":5}}})", 0, "3_0",
       20, 10},
      {"negative checkInterval ignored", 0, R"({"data":{"abrConfig":{"checkInterval":-5}}})", 2, nullptr, 20, 10},
      {"the host's request throws", 0, nullptr, 11000, nullptr, 20, 10, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    FakeAbrHost host;
    host.throwOnRequest = row.hostThrows;
    auto controller = playingController(host, 1);
    controller->config().checkInterval = 20;
    controller->config().minCheckInterval = 10;
    // Starts at 20000 ms to match checkInterval 20, so rows that must not change the interval can
    // be checked on the timer too.
    auto timer = EasyTimerManager::createTimer("ruleCheck", 20000, controller->guard(), nullptr);
    controller->setTimer(timer);
    auto rule = initialRule(controller);
    Outcome outcome;
    ASSERT_EQ(rule->asyncGetMaxQuality("CHECK-A", recordInto(outcome)), 1);
    ASSERT_EQ(host.requests().size(), 1u);
    // When the host throws, the failure has already been reported by the time asyncGetMaxQuality
    // returns; in the other rows the callback must stay silent until the completion is called.
    if (!row.hostThrows) {
      EXPECT_FALSE(outcome.called);
      const auto request = host.requests()[0];
      request.completion(request.id, row.errCode, row.body);
    }

    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.checkId, "CHECK-A");
    EXPECT_EQ(outcome.result, row.result);
    if (row.quality) {
      ASSERT_NE(outcome.request, nullptr);
      EXPECT_EQ(qualityKey(outcome.request->to), row.quality);
      EXPECT_EQ(outcome.request->ruleType, AbrAlgorithmOnline);
      // The list's own record.
      EXPECT_EQ(outcome.request->to, controller->list()[static_cast<size_t>(outcome.request->to->index)]);
    } else {
      EXPECT_EQ(outcome.request, nullptr);
    }
    EXPECT_EQ(controller->config().checkInterval, row.checkInterval);
    EXPECT_EQ(controller->config().minCheckInterval, row.minCheckInterval);
    EXPECT_EQ(timer->intervalMS(), static_cast<uint32_t>(row.checkInterval) * 1000);
    if (row.result == 3) {
      ASSERT_TRUE(sink.waitFor("invalid onlineRule response json, reqId:CHECK-A, e:"));
    }
  }
}

TEST(OnlineRuleTest, AnswerReasonAndLateAnswers) {
  FakeAbrHost host;
  auto controller = playingController(host, 1);
  auto rule = initialRule(controller);
  Outcome outcome;

  // The service's msg becomes the reason.
  ASSERT_EQ(rule->asyncGetMaxQuality("C1", recordInto(outcome)), 1);
  auto request = host.requests().back();
  request.completion(request.id, 0, R"({"msg":"bandwidth 3.2M","data":{"quality":2,"qualityLevel":0}})");
  ASSERT_NE(outcome.request, nullptr);
  EXPECT_EQ(outcome.request->reason, "bandwidth 3.2M");

  // Nothing playing when the answer comes: no decision.
  outcome = Outcome();
  ASSERT_EQ(rule->asyncGetMaxQuality("C2", recordInto(outcome)), 1);
  // Changed after the request has left, so this tests the state at the time of the answer and not
  // at sending.
  controller->play(-1);
  request = host.requests().back();
  request.completion(request.id, 0, R"({"data":{"quality":2,"qualityLevel":0}})");
  EXPECT_TRUE(outcome.called);
  EXPECT_EQ(outcome.result, CheckResultNoDecision);
  EXPECT_EQ(outcome.request, nullptr);

  // After the controller withdrew its guard the answer reaches nobody.
  controller->play(1);
  outcome = Outcome();
  ASSERT_EQ(rule->asyncGetMaxQuality("C3", recordInto(outcome)), 1);
  controller->invalidateGuard();
  request = host.requests().back();
  request.completion(request.id, 0, R"({"data":{"quality":2,"qualityLevel":0}})");
  EXPECT_FALSE(outcome.called);

  // Without a worker nothing is sent and the callback never runs.
  auto silent = RuleTestController::make(kQualities);
  silent->enableCheck(true);
  silent->play(1);
  silent->playInfo()._playStatus = 1;
  auto quiet = initialRule(silent);
  outcome = Outcome();
  // All conditions for a sample hold here, so the 0 comes from the absent worker alone.
  EXPECT_EQ(quiet->asyncGetMaxQuality("C4", recordInto(outcome)), 0);
  EXPECT_FALSE(outcome.called);
}

TEST(OnlineRuleTest, VidIsReadAsA64BitDecimalNumber) {
  struct Row {
    const char* text;
    uint64_t value;
  };
  // The text is read as a signed number and then converted to unsigned: -1 wraps to UINT64_MAX,
  // and a number too large stops at the signed maximum 9223372036854775807. Leading blanks and a
  // plus sign are accepted, reading ends at the first character that is no digit, and text without
  // digits gives 0.
  const Row rows[] = {{"12345678901", 12345678901u}, {" \t42abc", 42},  {"+7", 7},   {"", 0},   {"abc", 0},
                      {"-1", UINT64_MAX},            {"99999999999999999999", 9223372036854775807u}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(OnlineRule::vidNumber(row.text), row.value);
  }
}
