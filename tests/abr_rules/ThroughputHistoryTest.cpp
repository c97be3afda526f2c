#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../abr_runtime/AbrTestSupport.h"
#include "VXABR/AbrRule/ThroughputHistory/ThroughputHistory.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FixedClockAndZone;

namespace {

constexpr int64_t kStart = 1700000000000LL;

// One segment as the averages see it.
struct Segment {
  int64_t atMs;  // clock when pushed, from kStart
  uint64_t bytes;
  uint32_t elapsedMs;
  uint32_t firstByteMs;
};

void push(ThroughputHistory& history, const Segment& s) {
  FixedClockAndZone::set(kStart + s.atMs);
  SegmentDownloadInfo info = VXAbrTask::emptySegmentDownloadInfo();
  info._partSize = s.bytes;
  info._totalElapsed = s.elapsedMs;
  info._firstByteElapsed = s.firstByteMs;
  EXPECT_EQ(history.pushSegmentDownloadInfo(info), 0);
}

}  // namespace

// Averages: speed sample = bytes x 8 / 1024 / elapsed x 1000 (kbit/s); each sum = sample x 0.2 +
// sum x 0.8 over the records of the last 180000 ms; result = sum / (1 - 0.8^n), truncated.
TEST(ThroughputHistoryTest, AveragesOverWindowsThatFillSlideAndHoldOutliers) {
  struct Row {
    const char* name;
    std::vector<Segment> segments;
    int records;  // kept in the list
    int32_t throughput;
    int32_t latency;
  };
  const Row rows[] = {
      {"no push yet", {}, 0, 0, 0},
      // 128000 x 8 / 1024 / 1000 x 1000 = 1000; 200 ms.
      {"one record", {{0, 128000, 1000, 200}}, 1, 1000, 200},
      // Two equal samples: 1000 and 200 again, less the single-precision error.
      {"two equal records", {{0, 128000, 1000, 200}, {1000, 128000, 1000, 200}}, 2, 999, 199},
      // 7812.5 then 3906.25: (0.16 x 7812.5 + 0.2 x 3906.25) / 0.36 = 5642.36; (16 + 60) / 0.36 = 211.1.
      {"two different records", {{0, 1000000, 1000, 100}, {1000, 500000, 1000, 300}}, 2, 5642, 211},
      // 1000 and 2000: (160 + 400) / 0.36 = 1555.6; latency (16 + 80) / 0.36 = 266.7.
      {"window fills", {{0, 128000, 1000, 100}, {90000, 256000, 1000, 400}}, 2, 1555, 266},
      // The first is 180001 ms old at the third push: 2000 and 4000 give (320 + 800) / 0.36 = 3111.1.
      {"window slides", {{0, 128000, 1000, 100}, {90000, 256000, 1000, 100}, {180001, 512000, 1000, 100}}, 2, 3111, 99},
      // Exactly 180000 ms old still counts: (0.16 x 1000 + 0.2 x 3000) / 0.36 = 2111.1.
      {"record exactly at the window's end", {{0, 128000, 1000, 0}, {180000, 384000, 1000, 0}}, 2, 2111, 0},
      // One sample of 3000 comes out one below, single-precision error before the truncation.
      {"everything older than the window", {{0, 128000, 1000, 0}, {500000, 384000, 1000, 50}}, 1, 2999, 50},
      // Clock set back: the older record's age is huge as an unsigned number.
      {"clock set back", {{100000, 128000, 1000, 0}, {0, 256000, 1000, 0}}, 1, 2000, 0},
      // An outlier of 10 x 1000 among 1000s pulls the newest-weighted average up:
      // samples 1000, 10000, 1000: (0.128 x 1000 + 0.16 x 10000 + 0.2 x 1000) / 0.488 = 3950.8.
      {"outlier held", {{0, 128000, 1000, 0}, {1, 1280000, 1000, 0}, {2, 128000, 1000, 0}}, 3, 3950, 0},
  };
  FixedClockAndZone clock(kStart, "UTC");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ThroughputHistory history;
    for (const Segment& s : row.segments) push(history, s);
    EXPECT_EQ(history.summary(), "downloadListCount:" + std::to_string(row.records) +
                                     ", throughput:" + std::to_string(row.throughput) +
                                     "kbps, latency:" + std::to_string(row.latency) + "ms");
    EXPECT_EQ(history.getLatency(), row.latency);
    EXPECT_EQ(history.getSafeThroughput(), static_cast<int32_t>(static_cast<float>(row.throughput) * 0.9f));
  }
}

TEST(ThroughputHistoryTest, SafeThroughputAndReadsKeepTheLastPush) {
  FixedClockAndZone clock(kStart, "UTC");
  ThroughputHistory history;
  push(history, {0, 128000, 1000, 200});
  EXPECT_EQ(history.getSafeThroughput(), 900);
  push(history, {1, 128000, 1000, 200});
  EXPECT_EQ(history.getSafeThroughput(), 899);  // 999 x 0.9
  // No push for ten minutes: the old records and the last averages stay.
  FixedClockAndZone::set(kStart + 600000);
  EXPECT_EQ(history.summary(), "downloadListCount:2, throughput:999kbps, latency:199ms");
}

TEST(ThroughputHistoryTest, ZeroElapsedAndAbsurdSizesNeitherDivideByZeroNorOverflow) {
  FixedClockAndZone clock(kStart, "UTC");
  AbrLogSink sink;
  const size_t since = sink.mark();
  ThroughputHistory history;
  push(history, {0, 128000, 1000, 200});
  // No download time: left out, named in the log, the averages unchanged.
  push(history, {1, 128000, 0, 50});
  EXPECT_EQ(history.summary(), "downloadListCount:1, throughput:1000kbps, latency:200ms");
  // 2^64 - 1 bytes in 1 ms and a first byte after 2^32 - 1 ms: the speed counts as
  // ThroughputHistory::kMaxSpeedKbps; the results stay inside int32.
  push(history, {2, UINT64_MAX, 1, UINT32_MAX});
  EXPECT_GT(history.getSafeThroughput(), 0);
  EXPECT_LE(history.getSafeThroughput(), static_cast<int32_t>(ThroughputHistory::kMaxSpeedKbps));
  EXPECT_EQ(history.getLatency(), INT32_MAX);
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("pushSegmentDownloadInfo, no download time, left out of the averages:", since).size(), 1u);
  EXPECT_EQ(
      sink.linesWith("pushSegmentDownloadInfo, speed above 1073741824kbps, counted as 1073741824kbps:", since).size(),
      1u);
}

TEST(ThroughputHistoryTest, RecordTextAndLogLines) {
  FixedClockAndZone clock(kStart, "UTC");
  AbrLogSink sink;
  const size_t since = sink.mark();
  InternalSegmentDownloadInfo record;
  static_cast<SegmentDownloadInfo&>(record) = SegmentDownloadInfo{3, -1, 10, 20, 30, 40, 50, 2, 1};
  record._receiveTime = 99;
  EXPECT_EQ(record.toString(),
            R"({"_def":3,"_defLevel":1,"_firstByteElapsed":40,"_partSize":10,"_provider":2,"_seq":-1,)"
            R"("_startTimestamp":30,"_totalElapsed":50,"_totalSize":20})");
  ThroughputHistory history;
  push(history, {0, 128000, 1000, 200});
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(sink.linesWith("test>>>>>>>>speedWma:1000kbps, latencyWma:200ms", since).size(), 1u);
  EXPECT_EQ(sink.linesWith("pushSegmentDownloadInfo:{\"_def\":-1,", since).size(), 1u);
}
