/*
 * Tests what the rule controller offers the rules around it: choosing a quality by throughput or
 * bitrate, looking qualities up, deciding whether a check may run, sending HTTP requests, taking
 * online settings and recording downloads. The controllers are filled directly by
 * RuleTestController::make instead of being started, and results are mostly compared by index in
 * the bitrate-sorted list. Some tests then take a part away, such as the play information, the
 * task or the guard, to pin down what the controller answers without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../abr_runtime/AbrTestSupport.h"
#include "../abr_task/FakeAbrHost.h"
#include "Common/EasyTimer/EasyTimerManager.h"
#include "Common/NetWorker/HttpAgent/HttpAgent.h"
#include "RuleTestController.h"
#include "VXABR/Config/GlobalConfig.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::indexOf;
using abrtest::Q;
using abrtest::RuleTestController;

namespace {

// Sets the global vip level for the life of a test.
class VipLevel {
 public:
  explicit VipLevel(int32_t level) { GlobalConfig::shared()->set_vip(level); }
  // Goes back to 0, not to the level found before, so nested instances would lose the outer level.
  // The rows with needPay 1 count on a level below 1.
  ~VipLevel() { GlobalConfig::shared()->set_vip(0); }
};

}  // namespace

// effective = (1 - latency / 10000) x throughput; reachable when effective >= bitrate x 3;
// the highest reachable usable quality, else the lowest usable one.
TEST(RuleControllerServicesTest, QualityByThroughput) {
  struct Row {
    const char* name;
    std::vector<Q> qualities;
    int32_t throughput;
    int32_t latency;
    int32_t expected;  // index, -1 for none
  };
  const std::vector<Q> two = {{2000, 2}, {1000, 1}};
  // The factor 3 applies after the latency: 12000 at latency 5000 leaves 6000, just enough for
  // 2000 x 3, while latency 5001 leaves 5998.8 and falls to 1000. Too little throughput still
  // yields the lowest quality, even at latency 10000 where nothing is left; latency 10001 or
  // throughput 0 yields none.
  const Row rows[] = {
      {"3000 >= 3 x 1000", two, 3000, 0, 1},
      {"2999 reaches nothing: the lowest", two, 2999, 0, 1},
      {"6000 >= 3 x 2000", two, 6000, 0, 0},
      {"5999 below 3 x 2000", two, 5999, 0, 1},
      {"latency 5000 halves 12000 to 6000", two, 12000, 5000, 0},
      {"latency 5001: 5999", two, 12000, 5001, 1},
      {"latency 10000: effective 0, the lowest", two, 100000, 10000, 1},
      {"latency 10001: none", two, 100000, 10001, -1},
      {"throughput 0: none", two, 0, 0, -1},
      {"all above: the lowest", {{4000, 4}, {3000, 3}}, 100, 0, 1},
      {"all below: the highest", {{40, 4}, {30, 3}}, 100000, 0, 0},
      {"equal bitrates: the first in list order", {{1000, 2}, {1000, 1}}, 100000, 0, 0},
      {"equal lowest bitrates: the first in list order", {{1000, 2}, {1000, 1}}, 10, 0, 0},
      {"needPay above vip never chosen", {{4000, 4, 0, 1}, {2000, 2}}, 100000, 0, 1},
      {"nothing usable: none", {{4000, 4, 0, 1}}, 100000, 0, -1},
      {"empty list: none", {}, 100000, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto controller = RuleTestController::make(row.qualities);
    EXPECT_EQ(indexOf(controller->getMaxDefForThroughput(row.throughput, row.latency)), row.expected);
  }
}

// Reachable when bitrate <= limit; the highest reachable usable quality, else the lowest usable one.
TEST(RuleControllerServicesTest, QualityByBitrateLimit) {
  struct Row {
    const char* name;
    std::vector<Q> qualities;
    int32_t limit;
    int32_t expected;
  };
  const std::vector<Q> three = {{4000, 4}, {2000, 2}, {1000, 1}};
  // The limit is compared with the bitrate itself, without the factor 3 of the throughput choice,
  // so limit 2000 reaches 2000. A limit under the whole list, such as 999, still gives the lowest
  // usable quality; none comes back only when no quality is usable.
  const Row rows[] = {
      {"all above: the lowest", three, 999, 2},
      {"equal to a bitrate: that quality", three, 2000, 1},
      {"between: the one below", three, 3999, 1},
      {"all below: the highest", three, 33554431, 0},
      {"equal bitrates: the first", {{2000, 3}, {2000, 2}, {1000, 1}}, 2000, 0},
      {"needPay above vip skipped", {{4000, 4, 0, 1}, {2000, 2}, {1000, 1}}, 5000, 1},
      {"nothing usable", {{4000, 4, 0, 1}}, 5000, -1},
      {"empty list", {}, 5000, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto controller = RuleTestController::make(row.qualities);
    EXPECT_EQ(indexOf(controller->getMaxDefForBitrateLimit(row.limit)), row.expected);
  }
  // With the vip level raised, the paid quality is usable.
  VipLevel vip(1);
  // needPay 1 now meets the vip level 1, so the 4000 quality fits the limit 5000 and wins at index
  // 0.
  EXPECT_EQ(indexOf(RuleTestController::make({{4000, 4, 0, 1}, {2000, 2}})->getMaxDefForBitrateLimit(5000)), 0);
}

TEST(RuleControllerServicesTest, LogLinesOfTheChoices) {
  AbrLogSink sink;
  const size_t since = sink.mark();
  auto controller = RuleTestController::make({{2000, 2, 1}, {1000, 1, 1}});
  // The log shows the throughput left after latency, (1 - 5000 / 10000) x 12000 = 6000, not the
  // 12000 passed in.
  controller->getMaxDefForThroughput(12000, 5000);
  controller->getMaxDefForThroughput(0, 0);
  controller->getMaxDefForBitrateLimit(10);
  RuleTestController::make({})->getMaxDefForBitrateLimit(7);
  // The lines are counted after the flush; before it, a count of zero would prove nothing.
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("get quality 2_1(2000 kbps, factor:3.00) by throughput:6000, latency:5000", since).size(),
            1u);
  EXPECT_EQ(sink.linesWith("by throughput:0,", since).size(), 0u);  // the early exit logs nothing
  EXPECT_EQ(sink.linesWith("get quality 1_1(1000 kbps) by limit:10", since).size(), 1u);
  // Unlike the throughput choice at 0, a limit choice that finds nothing still logs, with -1 in
  // place of the quality and its bitrate.
  EXPECT_EQ(sink.linesWith("get quality -1(-1 kbps) by limit:7", since).size(), 1u);
}

TEST(RuleControllerServicesTest, LookupsByDefinitionAndBitrate) {
  // List order: 4_2 (4000), 4_1 (3000), 3_0 (2000, paid), 2_0 (1000).
  auto controller = RuleTestController::make({{3000, 4, 1}, {4000, 4, 2}, {2000, 3, 0, 1}, {1000, 2}});
  struct Row {
    const char* name;
    std::shared_ptr<InternalVideoDefDescr> found;
    int32_t expected;
  };
  // defLevel 0 matches any level, so definition 4 gives 4_2, the first in list order. Going lower
  // than 4 skips 4_1, which has the same definition, and the paid 3_0, and lands on 2_0 at index
  // 3. When nothing lower is usable the definition's own first quality is returned, and none if
  // the list lacks that definition.
  const Row rows[] = {
      {"definition, any defLevel: the first", controller->getQualityByDefinition(4, 0), 0},
      {"definition and defLevel", controller->getQualityByDefinition(4, 1), 1},
      {"no such defLevel", controller->getQualityByDefinition(4, 3), -1},
      {"-999", controller->getQualityByDefinition(-999, 0), -1},
      {"lower than 4: the first usable lower one", controller->getLowerQuality(4), 3},
      {"lower than 3: 2", controller->getLowerQuality(3), 3},
      {"the lowest definition: its own first quality", controller->getLowerQuality(2), 3},
      {"lower than 5: 4_2", controller->getLowerQuality(5), 0},
      {"nothing lower and no such definition", controller->getLowerQuality(1), -1},
      {"-999 has nothing lower", controller->getLowerQuality(-999), -1},
      {"bitrate 3000", controller->queryDefByBitrate(3000), 1},
      {"bitrate nobody has", controller->queryDefByBitrate(2500), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(indexOf(row.found), row.expected);
  }
  // The paid definition is still found by its own definition.
  auto paid = RuleTestController::make({{2000, 3, 0, 1}, {1000, 2, 0, 1}});
  // 2_0 is lower but paid, so the search falls back to definition 3 itself, where needing payment
  // does not rule it out.
  EXPECT_EQ(indexOf(paid->getLowerQuality(3)), 0);

  // Without play information every lookup is empty.
  controller->dropPlayInfo();
  // From here on list() and playInfo() must not be called: they dereference the pointer just
  // dropped.
  EXPECT_EQ(controller->getQualityByDefinition(4, 0), nullptr);
  EXPECT_EQ(controller->getLowerQuality(4), nullptr);
  EXPECT_EQ(controller->queryDefByBitrate(3000), nullptr);
  EXPECT_EQ(controller->getMaxDefForThroughput(100000, 0), nullptr);
  EXPECT_EQ(controller->getMaxDefForBitrateLimit(100000), nullptr);
  EXPECT_EQ(controller->getCurrentQuality(), nullptr);
}

TEST(RuleControllerServicesTest, AccessorsTaskTagAndCheckGate) {
  auto controller = RuleTestController::make({{2000, 2}, {1000, 1}});
  EXPECT_EQ(controller->getCurrentQuality(), nullptr);
  controller->play(1);
  // Equal pointers: the controller hands out the list's own record.
  EXPECT_EQ(controller->getCurrentQuality(), controller->list()[1]);
  EXPECT_EQ(controller->getVideoPlayInfo()->_vid, "vid-1");
  EXPECT_NE(controller->getThroughputHistory(), nullptr);
  EXPECT_NE(controller->getSwitchRequestHistory(), nullptr);
  EXPECT_EQ(controller->getConfig()->checkInterval, 60);

  EXPECT_EQ(controller->taskTag(), "task-nullptr");
  abrtest::FakeAbrHost host;
  TaskPayload payload{};
  std::strcpy(payload.vid, "vid-1");
  auto task = std::make_shared<VXAbrTask>("0123456789ABCDEF0123456789ABCDEF", payload, &host);
  controller->setTask(task);
  EXPECT_EQ(controller->taskTag(), "01234567");
  task.reset();
  // The controller does not keep the task alive: once the test lets go of it, the tag is that of a
  // missing task again. While it lived, the tag was the first eight characters of its id.
  EXPECT_EQ(controller->taskTag(), "task-nullptr");

  struct Row {
    bool enabled;
    int32_t playStatus;
    bool force;
    bool allowed;
  };
  // Unforced checks are refused at statuses 0, 2 and 5; other numbers pass, even -1 and 9. Force
  // gets past status 2, but not past a disabled check, which is refused either way.
  const Row rows[] = {
      {true, 1, false, true},   {true, 0, false, false}, {true, 2, false, false}, {true, 5, false, false},
      {true, 2, true, true},    {true, 3, false, true},  {true, -1, false, true}, {true, 9, false, true},
      {false, 1, false, false}, {false, 2, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("enabled " + std::to_string(row.enabled) + ", status " + std::to_string(row.playStatus) + ", force " +
                 std::to_string(row.force));
    controller->enableCheck(row.enabled);
    controller->playInfo()._playStatus = row.playStatus;
    EXPECT_EQ(controller->isCheckAllowed(row.force), row.allowed);
  }
  controller->dropPlayInfo();
  EXPECT_FALSE(controller->isCheckAllowed(true));
}

TEST(RuleControllerServicesTest, SendHttpRequestGoesAsJsonUnderTheControllersGuard) {
  auto controller = RuleTestController::make({{2000, 2}, {1000, 1}});
  int calls = 0;
  const HttpResponseCallback completion = [&](uint64_t, int32_t, const std::string&) { ++calls; };
  // The id 0 means that nothing was sent, so the completion will not come.
  EXPECT_EQ(controller->sendHttpRequest(1, "http://127.0.0.1:1/abr/playing", "{}", completion), 0u);  // no worker

  abrtest::FakeAbrHost host;
  controller->setWorker(std::make_shared<HttpNetWorkerT<HttpAgent>>(std::make_shared<HttpAgent>(&host)));
  const uint64_t id = controller->sendHttpRequest(1, "http://127.0.0.1:1/abr/playing", R"({"a":1})", completion);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(host.requests().size(), 1u);
  const auto sent = host.requests()[0];
  EXPECT_EQ(sent.method, 1);
  EXPECT_EQ(sent.contentType, "application/json");
  EXPECT_EQ(sent.url, "http://127.0.0.1:1/abr/playing");
  EXPECT_EQ(sent.body, R"({"a":1})");
  // The fake host only records the request; the test plays the answer by calling the stored
  // completion itself.
  sent.completion(id, 0, "answer");
  EXPECT_EQ(calls, 1);

  // After the controller withdrew its guard the completion is dropped.
  const uint64_t late = controller->sendHttpRequest(1, "http://127.0.0.1:1/abr/playing", "{}", completion);
  // A real id shows that the request went out before the guard was withdrawn, so the unchanged
  // count below comes from the dropped completion and not from a failed send.
  ASSERT_NE(late, 0u);
  controller->invalidateGuard();
  host.requests()[1].completion(late, 0, "answer");
  EXPECT_EQ(calls, 1);

  // A worker without a host sends nothing.
  controller->setWorker(std::make_shared<HttpNetWorkerT<HttpAgent>>(std::make_shared<HttpAgent>(nullptr)));
  EXPECT_EQ(controller->sendHttpRequest(1, "http://127.0.0.1:1/abr/playing", "{}", completion), 0u);
}

TEST(RuleControllerServicesTest, OnlineConfigTakesOnlyTheCheckIntervals) {
  auto controller = RuleTestController::make({{4000, 4}, {2000, 2}, {1000, 1}});
  controller->config().maxIdleQuality = 2;
  controller->config().deriveBitrates(controller->list());
  auto timer = EasyTimerManager::createTimer("ruleCheck", 60000, controller->guard(), [](EasyTimer*, bool*) {});
  controller->setTimer(timer);

  // The online values differ from the local ones in every field checked below, so a field copied
  // by mistake would show. The new interval must also reach the running timer: 20 s becomes 20000
  // ms.
  AbrConfig online;
  online.checkInterval = 20;
  online.minCheckInterval = 7;
  online.algorithm = 3;
  online.maxIdleQuality = 4;
  online.maxIdleBitrate = 4000;
  controller->applyOnlineConfig(online);
  EXPECT_EQ(controller->getConfig()->checkInterval, 20);
  EXPECT_EQ(controller->getConfig()->minCheckInterval, 7);
  EXPECT_EQ(controller->getConfig()->algorithm, 0);
  EXPECT_EQ(controller->getConfig()->maxIdleQuality, 2);
  EXPECT_EQ(controller->getConfig()->maxIdleBitrate, 2000);
  EXPECT_EQ(timer->intervalMS(), 20000u);

  // Intervals the timer cannot take as they stand: at least a second, at most what it holds.
  EXPECT_EQ(RuleTestController::checkIntervalMs(0), 1000u);
  EXPECT_EQ(RuleTestController::checkIntervalMs(-5), 1000u);
  // 2147483647 s is 2147483647000 ms, too much for 32 bits, so it is held at the largest unsigned
  // value instead of wrapping round.
  EXPECT_EQ(RuleTestController::checkIntervalMs(2147483647), 4294967295u);
  timer->invalidate();

  // Before the controller has a configuration nothing changes.
  auto bare = std::make_shared<RuleTestController>();
  // Built without make(), so it has no configuration; applying the online one must neither fail
  // nor create one.
  bare->applyOnlineConfig(online);
  EXPECT_EQ(bare->getConfig(), nullptr);
}

TEST(RuleControllerServicesTest, SegmentsReachTheThroughputHistory) {
  auto controller = RuleTestController::make({{2000, 2}, {1000, 1}});
  SegmentDownloadInfo info = VXAbrTask::emptySegmentDownloadInfo();
  info._partSize = 128000;
  info._totalElapsed = 1000;
  EXPECT_EQ(controller->onSegmentDownloadInfo(info), 0);
  // 128000 bytes in 1000 ms are 1000 kbit/s when a kilobit counts 1024 bits; the safe value
  // expected is nine tenths of that. One segment is enough to get it.
  EXPECT_EQ(controller->getThroughputHistory()->getSafeThroughput(), 900);
  EXPECT_EQ(std::make_shared<RuleTestController>()->onSegmentDownloadInfo(info), -1);
}
