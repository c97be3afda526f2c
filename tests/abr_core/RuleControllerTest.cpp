/*
 * Drives the rule checks of a running task from trigger to outcome. A check is forced by a
 * buffering start or comes from the periodic timer, and its request to /abr/playing is caught by
 * the fake host. The test then answers by calling the request's completion itself and looks at the
 * switch told to the recorder and the report sent to /s.gif. Where FixedClockAndZone is used, time
 * moves only when the test sets it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Utils/Utils.h"
#include "VXABR/Define/AbrDefine.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"
#include "abr_core/AbrTaskFixture.h"
#include "abr_runtime/AbrTestSupport.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;
using abrtest::FixedClockAndZone;
using abrtest::ScopedGlobalConfig;
using abrtest::SwitchRecorder;

namespace {

// In milliseconds; as 1.7e9 s it lies inside the busy window of onlineConfig, so the cap there is
// in force.
constexpr int64_t kT0 = 1700000000000;

// Online decisions; a busy window from 1 s to 4e9 s that caps the quality at definition capDef.
std::string onlineConfig(int32_t algorithm, int32_t capDef = -999) {
  return formatString(R"({"enableAbr":true,"algorithm":%d,"checkInterval":1,"minCheckInterval":30,"fts":"ftsX",)"
                      R"("enhanceAPI":"http://127.0.0.1:9/abr/playing",)"
                      R"("busyPeriod":{"startTs":1,"endTs":4000000000,"maxQuality":%d}})",
                      algorithm, capDef);
}

// The intervals are those of onlineConfig, so taking them over from an answer leaves the timing of
// a test as it was.
std::string answer(int32_t definition) {
  return formatString(R"({"code":0,"msg":"svc","data":{"quality":%d,"qualityLevel":0,)"
                      R"("abrConfig":{"checkInterval":1,"minCheckInterval":30}}})",
                      definition);
}

// Runs the completion on the test's own thread. The tests look at switches and reports straight
// afterwards, so the decision has to be finished when this returns.
void complete(const FakeAbrHost::Request& request, const std::string& body) {
  request.completion(request.id, 0, body.c_str());
}

// Forces a check and waits for its online request; the request.
FakeAbrHost::Request forcedOnlineCheck(FakeAbrHost& host, VXAbrTask& task, size_t already) {
  // already is the number of online requests made before this call; waiting for more than that
  // ensures that back() is the new request and not an earlier one.
  const int32_t common = BufferingCommon;
  const int32_t start = 3;
  task.setProperty(PropPlayStatus, &start, &common);
  EXPECT_TRUE(vxtest::waitUntil([&] { return abrtest::requestsTo(host, "/abr/playing").size() > already; }));
  // Closes the episode, because a second start of a type that is still open would not force the
  // next check.
  const int32_t end = 4;
  task.setProperty(PropPlayStatus, &end, &common);
  return abrtest::requestsTo(host, "/abr/playing").back();
}

}  // namespace

TEST(RuleControllerTest, OnlineDecisionIsJudgedNotifiedAndReported) {
  FixedClockAndZone clock(kT0, "UTC");
  ScopedGlobalConfig global(R"({"did":"dev-1"})");
  FakeAbrHost host;
  host.completeAtOnce = false;
  SwitchRecorder recorder;
  auto task = abrtest::runningTask(host, &recorder, onlineConfig(1), 3);
  ASSERT_NE(task, nullptr);
  // The request id is a hash over device id and video id, followed by a plus sign and the number
  // of the check, counted from 0.
  const std::string checkBase = md5Hex("dev-1+4242", 10, true) + "+";

  auto request = forcedOnlineCheck(host, *task, 0);
  EXPECT_EQ(nlohmann::json::parse(request.body)["reqId"], checkBase + "0");
  EXPECT_TRUE(recorder.switches().empty());
  complete(request, answer(4));
  ASSERT_EQ(recorder.switches().size(), 1u);
  EXPECT_EQ(recorder.switches()[0].taskId, task->getTaskId());
  EXPECT_EQ(recorder.switches()[0].quality->definition, 4);
  // The sources are given from lowest to highest, but the task keeps them from the highest down:
  // 5_0, 4_0, 3_0, 2_0, which puts 4_0 at index 1.
  EXPECT_EQ(recorder.switches()[0].quality, task->getVideoPlayInfo()->_qualities[1].get());  // the list's record

  auto reports = abrtest::requestsTo(host, "/s.gif");
  ASSERT_EQ(reports.size(), 1u);
  const auto report = abrtest::reportOf(reports[0]);
  EXPECT_EQ(report["abr_tag"], "ftsX");
  EXPECT_EQ(report["video_id"], "4242");
  EXPECT_EQ(report["idx"], 0);
  const auto& record = report["content"][0];
  EXPECT_EQ(record["task_hash"], checkBase + "0");
  EXPECT_EQ(record["algorithm_name"], "online");
  // The report names the quality that was playing when the answer came, since the host has not yet
  // confirmed the switch.
  EXPECT_EQ(record["from_quality"], 3);
  EXPECT_EQ(record["to_quality"], 4);
  EXPECT_EQ(record["code"], 0);
  EXPECT_EQ(record["message"], "svc");

  // The host plays it; an answer naming the playing quality changes nothing and reports nothing.
  const int32_t four = 4, level0 = 0;
  task->setProperty(PropQualityChanged, &four, &level0);
  request = forcedOnlineCheck(host, *task, 1);
  EXPECT_EQ(nlohmann::json::parse(request.body)["reqId"], checkBase + "1");
  complete(request, answer(4));
  EXPECT_EQ(recorder.switches().size(), 1u);
  EXPECT_EQ(abrtest::requestsTo(host, "/s.gif").size(), 1u);

  // After stop an answer in flight reaches nobody, and no check runs.
  request = forcedOnlineCheck(host, *task, 2);
  // The request is still open here, so its completion runs against a stopped task and has to be
  // harmless.
  task->stop();
  complete(request, answer(2));
  EXPECT_EQ(recorder.switches().size(), 1u);
  FixedClockAndZone::set(kT0 + 5000);
  const int32_t common = BufferingCommon, start = 3;
  task->setProperty(PropPlayStatus, &start, &common);
  // Three requests were made before the stop, one by each forced check; a fourth would show that
  // the buffering start still triggers one.
  EXPECT_FALSE(vxtest::waitUntil([&] { return abrtest::requestsTo(host, "/abr/playing").size() > 3; }, 300));
}

TEST(RuleControllerTest, OnlineAnswerIsLoweredToTheCostLimit) {
  FixedClockAndZone clock(kT0, "UTC");
  FakeAbrHost host;
  SwitchRecorder recorder;
  // Playing 2_0 (800); the busy window caps at 3_0 (1500); the service asks for 4_0 (3000).
  auto task = abrtest::runningTask(host, &recorder, onlineConfig(1, 3), 2);
  ASSERT_NE(task, nullptr);
  complete(forcedOnlineCheck(host, *task, 0), answer(4));
  ASSERT_EQ(recorder.switches().size(), 1u);
  // 4_0 at 3000 is above the limit of 1500 and comes down to 3_0, which is still above the 800
  // being played, so the result is a switch up.
  EXPECT_EQ(recorder.switches()[0].quality->definition, 3);
  const auto report = abrtest::reportOf(abrtest::requestsTo(host, "/s.gif").at(0));
  // A lowered answer is reported under the name of the rule that lowered it, and the message keeps
  // what the service had asked for.
  EXPECT_EQ(report["content"][0]["algorithm_name"], "reduceCost");
  const std::string message = report["content"][0]["message"];
  EXPECT_NE(message.find(", OnlineRule get quality:4_0"), std::string::npos) << message;
  task->stop();
}

TEST(RuleControllerTest, LocalDownSwitchIsNotKeptWaitingForTheService) {
  FixedClockAndZone clock(kT0, "UTC");
  FakeAbrHost host;
  SwitchRecorder recorder;
  // Algorithm 3, playing 4_0 (3000) with a cap at 2_0: the local answer is a down-switch.
  auto task = abrtest::runningTask(host, &recorder, onlineConfig(3, 2), 4);
  ASSERT_NE(task, nullptr);
  auto request = forcedOnlineCheck(host, *task, 0);  // sent all the same, with the play data
  // Looked at before the request is completed, so this switch can only come from the local rules.
  ASSERT_EQ(recorder.switches().size(), 1u);
  // 2_0 is the only one of the four qualities with a rate of 800 or less.
  EXPECT_LE(recorder.switches()[0].quality->filebitrate, 800);
  complete(request, answer(5));  // changes nothing but the intervals
  EXPECT_EQ(recorder.switches().size(), 1u);
  task->stop();
}

TEST(RuleControllerTest, PeriodicChecksNeedEnablingAndAreThrottled) {
  AbrLogSink sink;
  FixedClockAndZone clock(kT0, "UTC");
  FakeAbrHost host;
  auto task = abrtest::runningTask(host, nullptr, onlineConfig(1), 3);
  ASSERT_NE(task, nullptr);
  // runningTask has enabled the checks, so they are turned off again before the clock moves.
  task->enableAbrCheck(false);
  FixedClockAndZone::set(kT0 + 1500);
  ASSERT_TRUE(sink.waitFor("[timer] fire timer"));  // ticks pass without a check
  // The tick has been seen in the log by now, so the absence of a request means that the check was
  // held back and not that the timer stood still.
  EXPECT_FALSE(vxtest::waitUntil([&] { return !host.requests().empty(); }, 300));

  task->enableAbrCheck(true);
  FixedClockAndZone::set(kT0 + 3000);
  ASSERT_TRUE(vxtest::waitUntil([&] { return abrtest::requestsTo(host, "/abr/playing").size() == 1; }));
  // One second later the next tick finds the last check too recent (minCheckInterval 30).
  FixedClockAndZone::set(kT0 + 4100);
  ASSERT_TRUE(sink.waitFor("check too often, but not force, ignore!!!"));
  EXPECT_EQ(abrtest::requestsTo(host, "/abr/playing").size(), 1u);
  // A throttled check takes no number.
  auto request = forcedOnlineCheck(host, *task, 1);
  const std::string reqId = nlohmann::json::parse(request.body)["reqId"];
  // The periodic check had number 0 and the throttled tick none, which leaves 1 for the forced
  // check.
  EXPECT_EQ(reqId.substr(reqId.size() - 2), "+1");
  task->stop();
}

TEST(RuleControllerTest, ACheckIntervalOfZeroOrLessKeepsTheDefault) {
  // Each interval gets its own sink, host and task, so the second round cannot be satisfied by log
  // lines of the first.
  for (const char* interval : {"0", "-5"}) {
    SCOPED_TRACE(interval);
    AbrLogSink sink;
    FakeAbrHost host;
    const std::string config = std::string(R"({"enableAbr":true,"minCheckInterval":0,"checkInterval":)") + interval + "}";
    auto task = abrtest::runningTask(host, nullptr, config);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(sink.waitFor(std::string("ignore checkInterval:") + interval));
    // The default of 60 s, which the timer takes in milliseconds.
    EXPECT_TRUE(sink.waitFor("name:ruleCheck, intervalMS:60000"));
    EXPECT_EQ(task->getAbrConfig()->checkInterval, 60);
    EXPECT_EQ(task->getAbrConfig()->minCheckInterval, 0);  // kept as given
    task->stop();
  }
}
