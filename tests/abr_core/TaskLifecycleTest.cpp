/*
 * Checks the state a task keeps about its playback and how the task comes into being. Most tests
 * feed setProperty the way a player would and read the result from getVideoPlayInfo directly after
 * the call, while log lines are waited for through AbrLogSink. Some changes of state also force a
 * rule check, which is recognised here by its log line. BufferTrend is tested alone first, then
 * through the task, where a lasting fall triggers such a check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "VXABR/VXAbrTask/BufferTrend.h"
#include "VXABR/Define/AbrDefine.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"
#include "abr_core/AbrTaskFixture.h"
#include "abr_runtime/AbrTestSupport.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;
using abrtest::SwitchRecorder;

namespace {

// Sets nothing but the switch that turns the task on; everything else stays at its defaults.
const std::string kConfig = R"({"enableAbr":true})";

// Passes the address of its own parameter, so the task has to read the value before setProperty
// returns.
int setInt(VXAbrTask& task, int32_t id, int32_t value, const int32_t* value2 = nullptr) {
  return task.setProperty(id, &value, value2);
}

}  // namespace

TEST(TaskLifecycleTest, BufferTrendTellsALastingFallFromABlip) {
  struct Row {
    const char* name;
    int32_t position;
    int32_t duration;
    std::vector<int32_t> buffers;
    std::vector<int32_t> trends;
  };
  // The first value counts as 2, like a rise; 1 is steady, 3 a fall, 4 a lasting fall and 5 the
  // end of the video. In the first row 29 to 25 are five falls and 24 is the sixth, which gives 4.
  // In the last row 590 + 20 reaches the duration of 600, so the fall to 20 is no cause for
  // concern; the 30 before it reaches the end too but is not a fall.
  const Row rows[] = {
      {"sixth fall in a row", 100, 600, {30, 29, 28, 27, 26, 25, 24, 23}, {2, 3, 3, 3, 3, 3, 4, 4}},
      {"steady and rising break the run", 100, 600, {30, 29, 29, 28, 27, 28, 27}, {2, 3, 1, 3, 3, 2, 3}},
      {"end of the video buffered", 590, 600, {30, 20}, {2, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BufferTrend trend;
    trend.setPosition(row.position);
    trend.setDuration(row.duration);
    for (size_t i = 0; i < row.buffers.size(); ++i) EXPECT_EQ(trend.update(row.buffers[i]), row.trends[i]) << i;
  }
  BufferTrend trend;
  trend.setDuration(100);
  // 10 only sets the start and 9 to 5 are five falls, so the 4 that follows is the sixth.
  for (int32_t b : {10, 9, 8, 7, 6, 5}) trend.update(b);
  EXPECT_EQ(trend.update(4), BufferTrend::TrendFallingLong);
  trend.reset();
  // reset clears the run but keeps the last value: 3 is compared with 4 and is a fall, where a
  // fresh trend would answer 2.
  EXPECT_EQ(trend.update(3), BufferTrend::TrendFalling);  // the first fall again
}

TEST(TaskLifecycleTest, TaskFactoryRefusesAndNamesTasks) {
  AbrLogSink sink;
  FakeAbrHost host;
  struct Row {
    const char* name;
    std::string config;
    const char* sources;
    int status;
    const char* line;
  };
  // enableAbr has to be a JSON boolean: the number 1 fails to parse and ends in the same -4 as
  // false, told apart only by the log line. One quality leaves nothing to switch to and has its
  // own code.
  const Row rows[] = {
      {"runs", kConfig, abrtest::kFourSources, 0, nullptr},
      {"disabled", R"({"enableAbr":false})", abrtest::kFourSources, -4, "abr is disabled for vid:4242"},
      {"no configuration", "", abrtest::kFourSources, -4, "abr is disabled for vid:4242"},
      {"bad configuration", R"({"enableAbr":1})", abrtest::kFourSources, -4, "invalid abr config json, e:"},
      {"one quality", kConfig, R"([{"definition":"2","filebitrate":"800"}])", -15,
       "vid:4242, quality count is 1, less than 2, disable abr"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row expects 99, so a factory that left status unset would be noticed.
    int status = 99;
    auto task = VXAbrTask::genTask(abrtest::taskPayload(nullptr, row.config, row.sources), &host, status);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(task != nullptr, row.status == 0);
    if (row.line) {
      EXPECT_TRUE(sink.waitFor(row.line));
    }
  }
  // Ids of one vid made in the same millisecond still differ.
  abrtest::FixedClockAndZone clock(1700000000000, "UTC");
  // The clock stands still and the payload is the same each time, so the ids must differ through
  // something else. The set drops duplicates, so 20 entries mean 20 different ids.
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string id = VXAbrTask::makeTaskId(abrtest::taskPayload(nullptr, kConfig));
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 20u);
}

TEST(TaskLifecycleTest, PropertiesChangeThePlayState) {
  AbrLogSink sink;
  FakeAbrHost host;
  SwitchRecorder recorder;
  auto task = abrtest::runningTask(host, &recorder, kConfig, 4);
  ASSERT_NE(task, nullptr);
  // A reference into the task's own record, so each later call shows its effect here without
  // fetching it again.
  VideoPlayInfo& info = *task->getVideoPlayInfo();

  // Checked in this order: null value, then the id.
  EXPECT_EQ(task->setProperty(8, nullptr, nullptr), -12);
  EXPECT_EQ(setInt(*task, 8, 1), -2);
  EXPECT_EQ(setInt(*task, 0, 1), -2);

  // Speed is passed as a float and the other properties here as int32_t, so setInt cannot be used
  // for it.
  const float speed = 1.5f;
  EXPECT_EQ(task->setProperty(PropPlaySpeed, &speed, nullptr), 0);
  EXPECT_EQ(setInt(*task, PropPlayPosition, 61), 0);
  EXPECT_EQ(setInt(*task, PropVideoDuration, 3600), 0);
  EXPECT_EQ(setInt(*task, PropPlayerBuffer, 24), 0);
  EXPECT_EQ(setInt(*task, PropExtraBuffer, 7), 0);
  EXPECT_EQ(info._playSpeed, 1.5f);
  EXPECT_EQ(info._playPoint, 61);
  EXPECT_EQ(info._totalDuration, 3600);
  EXPECT_EQ(info._playerBuffer, 24);
  EXPECT_EQ(info._extraBuffer, 7);
  EXPECT_TRUE(sink.waitFor("outer set playSpeed, old:1.00, new:1.50"));

  // The playing quality again, and an unknown one, change nothing.
  const int32_t level0 = 0;
  EXPECT_EQ(setInt(*task, PropQualityChanged, 4, &level0), 0);
  // An unknown quality is still answered with 0; only the log tells that it was ignored.
  EXPECT_EQ(setInt(*task, PropQualityChanged, 9, &level0), 0);
  EXPECT_EQ(info._playerBuffer, 24);
  EXPECT_EQ(info._currentQuality, 4);
  EXPECT_TRUE(sink.waitFor("outer set quality changed, but to==from, is 4_0"));
  EXPECT_TRUE(sink.waitFor("outer set quality change to 9_0, but get nullptr, ignore!!!"));
  // Another quality (level null counts as 0): position and buffers start again.
  EXPECT_EQ(setInt(*task, PropQualityChanged, 2), 0);
  EXPECT_EQ(info._currentQuality, 2);
  EXPECT_EQ(info._currentDescr->filebitrate, 800);
  EXPECT_EQ(info._playerBuffer, 0);
  EXPECT_EQ(info._extraBuffer, 0);
  EXPECT_EQ(info._playPoint, 0);
  EXPECT_TRUE(sink.waitFor("outer set quality changed, from 4_0 to 2_0"));

  // After stop the task still answers and records, and stop may come twice.
  EXPECT_EQ(task->stop(), 0);
  EXPECT_EQ(task->stop(), 0);
  EXPECT_EQ(setInt(*task, PropPlayPosition, 5), 0);
  EXPECT_EQ(info._playPoint, 5);
}

TEST(TaskLifecycleTest, BufferingAndSeekEpisodes) {
  AbrLogSink sink;
  abrtest::FixedClockAndZone clock(1700000000000, "UTC");
  FakeAbrHost host;
  auto task = abrtest::runningTask(host, nullptr, kConfig);
  ASSERT_NE(task, nullptr);
  VideoPlayInfo& info = *task->getVideoPlayInfo();
  const int32_t common = BufferingCommon, seek = BufferingSeek, speedType = BufferingSpeed;

  // Start of type 1 twice: one episode, one forced check.
  EXPECT_EQ(setInt(*task, PropPlayStatus, 3, &common), 0);
  EXPECT_EQ(setInt(*task, PropPlayStatus, 3, &common), 0);
  ASSERT_EQ(info._bufferings.size(), 1u);
  EXPECT_TRUE(sink.waitFor("trigger rule check by buffering, force:true"));
  // A seek buffering adds an episode and forces nothing.
  EXPECT_EQ(setInt(*task, PropPlayStatus, 3, &seek), 0);
  EXPECT_EQ(setInt(*task, PropPlayStatus, 3, &speedType), 0);
  ASSERT_EQ(info._bufferings.size(), 3u);
  // The end of type 1 closes the open episode of that type, from the newest back.
  abrtest::FixedClockAndZone::set(1700000000750);
  EXPECT_EQ(setInt(*task, PropPlayStatus, 4, &common), 0);
  // The open episodes are common, seek and speed, in that order. The search from the newest passes
  // over two other types and closes index 0, with 750 ms between the two clock settings as its
  // duration.
  EXPECT_EQ(info._bufferings[0]->end, 1700000000750);
  EXPECT_EQ(info._bufferings[0]->duration, 750);
  EXPECT_EQ(info._bufferings[1]->end, 0);
  EXPECT_EQ(setInt(*task, PropPlayStatus, 4, &common), 0);  // none open: nothing
  // Ten starts of alternating types keep the nine newest.
  for (int i = 0; i < 10; ++i) {
    // The types alternate because a start repeated straight after itself adds no episode.
    const int32_t type = i % 2 ? BufferingNetBroken : BufferingElse;
    setInt(*task, PropPlayStatus, 3, &type);
  }
  // 3 episodes and 10 more make 13, of which the four oldest are dropped; the last start, i = 9,
  // is odd and so of type BufferingNetBroken.
  EXPECT_EQ(info._bufferings.size(), 9u);
  EXPECT_EQ(info._bufferings.back()->type, BufferingNetBroken);

  // Two seek starts before the end: the first start's position, the second's target.
  setInt(*task, PropPlayPosition, 40);
  const int32_t target1 = 100, target2 = 200;
  EXPECT_EQ(setInt(*task, PropPlayStatus, 5, &target1), 0);
  // Moved between the two starts, so that a from of 40 can only have been taken at the first one.
  setInt(*task, PropPlayPosition, 90);
  EXPECT_EQ(setInt(*task, PropPlayStatus, 5, &target2), 0);
  EXPECT_EQ(setInt(*task, PropPlayStatus, 6), 0);
  EXPECT_EQ(info._seek.from, 40);
  EXPECT_EQ(info._seek.to, 200);
  EXPECT_EQ(info._seek.end, 1700000000750);
  EXPECT_TRUE(sink.waitFor("seeking end, from:40, to:200"));
  const PlaySeekInfo closed = info._seek;
  EXPECT_EQ(setInt(*task, PropPlayStatus, 6), 0);  // no open seek: nothing
  EXPECT_EQ(info._seek.end, closed.end);
  task->stop();
}

TEST(TaskLifecycleTest, AFallingBufferForcesOneCheck) {
  AbrLogSink sink;
  FakeAbrHost host;
  auto task = abrtest::runningTask(host, nullptr, kConfig);
  ASSERT_NE(task, nullptr);
  // Long enough that position plus buffer stays below the end; otherwise the falls would count as
  // the end of the video and force nothing.
  setInt(*task, PropVideoDuration, 100);
  // After the 10, the values 9 to 4 are six falls, and the sixth forces the check.
  for (int32_t buffer : {10, 9, 8, 7, 6, 5, 4}) EXPECT_EQ(setInt(*task, PropPlayerBuffer, buffer), 0);
  ASSERT_TRUE(sink.waitFor("trigger rule check by bufferReduce, force:true"));
  // The trend starts again: five more falls force nothing.
  for (int32_t buffer : {3, 2, 1, 0}) setInt(*task, PropPlayerBuffer, buffer);
  // Waiting for a line cannot show that a second one is absent, so the lines still queued are
  // brought in before counting.
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("trigger rule check by bufferReduce").size(), 1u);
  task->stop();
}
