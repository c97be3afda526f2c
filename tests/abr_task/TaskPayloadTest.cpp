/*
 * Pins down how VXAbrTask turns the raw texts of a TaskPayload, and later a segment report, into
 * its own records. The constructor reads two quality lists and a configuration, each given as
 * pointer and length; the tests read the results back through the task's getters and compare them
 * as compact strings. Rejected input shows up as a log line together with an empty list, a null
 * configuration or the return code -12. The tables record the exact conversion rules, so a change
 * in one expected string means a change in what callers may send.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VXABR/VXAbrTask/VXAbrTask.h"
#include "abr_runtime/AbrTestSupport.h"
#include "abr_task/FakeAbrHost.h"

using namespace VXABR;
using abrtest::AbrLogSink;
using abrtest::FakeAbrHost;

namespace {

const char kTaskId[] = "0123456789ABCDEF0123456789ABCDEF";

// A payload over texts that it owns.
struct OwnedPayload {
  // The payload gets pointers into the member strings, not into the arguments, so these must be
  // moved into the members before the body runs. The strings are const, which keeps the pointers
  // valid for the life of the object.
  OwnedPayload(std::string first, std::string second, std::string config)
      : sources(std::move(first)), extra(std::move(second)), abrConfig(std::move(config)) {
    payload = TaskPayload{};
    std::strcpy(payload.vid, "vid-1");
    payload.videoSourcesJson = sources.data();
    // size() counts NUL bytes inside the text as well, which the rows with an embedded NUL depend
    // on.
    payload.videoSourcesJsonLen = static_cast<uint32_t>(sources.size());
    payload.extraVideoSourcesJson = extra.data();
    payload.extraVideoSourcesJsonLen = static_cast<uint32_t>(extra.size());
    payload.abrConfigJson = abrConfig.data();
    payload.abrConfigJsonLen = static_cast<uint32_t>(abrConfig.size());
  }
  // A copy would carry a payload that still points into the strings of the object it was copied
  // from.
  OwnedPayload(const OwnedPayload&) = delete;
  OwnedPayload& operator=(const OwnedPayload&) = delete;

  const std::string sources;
  const std::string extra;
  const std::string abrConfig;
  TaskPayload payload;
};

// The quality list as "definition/bitrate/needPay/index/defLevel" entries.
std::string qualities(VXAbrTask& task) {
  // Entries are joined by one blank in list order, so a single comparison checks both the order
  // and the values; an empty list gives an empty string.
  std::string out;
  for (const auto& q : task.getVideoPlayInfo()->_qualities) {
    if (!out.empty()) out += " ";
    out += std::to_string(q->definition) + "/" + std::to_string(q->filebitrate) + "/" + std::to_string(q->needPay) +
           "/" + std::to_string(q->index) + "/" + std::to_string(q->defLevel);
  }
  return out;
}

// Writes the nine values in the order used by the "all nine members" row, so that one string
// comparison covers the whole record.
std::string segment(const SegmentDownloadInfo& s) {
  return std::to_string(s._def) + " " + std::to_string(s._seq) + " " + std::to_string(s._partSize) + " " +
         std::to_string(s._totalSize) + " " + std::to_string(s._startTimestamp) + " " +
         std::to_string(s._firstByteElapsed) + " " + std::to_string(s._totalElapsed) + " " +
         std::to_string(s._provider) + " " + std::to_string(s._defLevel);
}

}  // namespace

TEST(TaskPayloadTest, VideoSourcesTexts) {
  struct Row {
    const char* name;
    std::string first;
    std::string second;
    std::string list;
    int invalidLines;  // "invalid videoSources json" lines
  };
  // Expected values for numbers that do not fit: 99999999999 is clamped to the largest int32_t,
  // -99999999999 to the smallest.
  const std::string big = std::to_string(std::numeric_limits<int32_t>::max());
  const std::string small = std::to_string(std::numeric_limits<int32_t>::min());
  // Lists are sorted by bitrate, highest first, and the index is given after sorting: 800, 3000,
  // 1500 become 3000 with index 0, 1500 with 1 and 800 with 2. Equal bitrates keep their input
  // order, the first text before the second. A missing definition counts as 1 and other missing
  // numbers as 0. Integers and floating numbers that are too large differ: 4294967298 is 2^32 + 2
  // and leaves 2, while 1e300 is clamped.
  const Row rows[] = {
      {"sorted by bitrate, highest first",
       R"([{"filebitrate":"800","definition":"1"},{"filebitrate":"3000","definition":"4"},{"filebitrate":"1500","definition":"2","name":"hd"}])",
       "", "4/3000/0/0/0 2/1500/0/1/0 1/800/0/2/0", 0},
      {"equal bitrates keep their order",
       R"([{"filebitrate":"1000","definition":"7"},{"filebitrate":"2000","definition":"8"},{"filebitrate":"1000","definition":"9"}])",
       "", "8/2000/0/0/0 7/1000/0/1/0 9/1000/0/2/0", 0},
      {"the same qualities in both texts pair up, first text first",
       R"([{"filebitrate":"900","definition":"1","defLevel":1},{"filebitrate":"1800","definition":"2"}])",
       R"([{"filebitrate":"900","definition":"1","defLevel":2},{"filebitrate":"1800","definition":"2","needPay":1}])",
       "2/1800/0/0/0 2/1800/1/1/0 1/900/0/2/1 1/900/0/3/2", 0},
      {"only a definition", R"([{"definition":"5"}])", "", "5/0/0/0/0", 0},
      {"no definition", R"([{"filebitrate":"64"}])", "", "1/64/0/0/0", 0},
      {"texts read as atoi does", R"([{"filebitrate":" +1500k","definition":"x3"}])", "", "0/1500/0/0/0", 0},
      {"bitrate texts beyond 32 bits are clamped",
       R"([{"filebitrate":"99999999999"},{"filebitrate":"-99999999999"}])", "", "1/" + big + "/0/0/0 1/" + small + "/0/1/0", 0},
      {"needPay and defLevel: booleans and truncated numbers",
       R"([{"needPay":true,"defLevel":2.9},{"needPay":-2.9,"defLevel":4294967298},{"needPay":1e300,"defLevel":-1e300}])",
       "", "1/0/1/0/2 1/0/-2/1/2 1/0/" + big + "/2/" + small, 0},
      {"an element that is not an object has no keys", R"([7])", "", "1/0/0/0/0", 0},
      {"an empty array", "[]", "", "", 0},
      {"a number bitrate rejects the text", R"([{"definition":"1"},{"filebitrate":1500}])", "", "", 1},
      {"a string needPay rejects the text", R"([{"needPay":"1"}])", "", "", 1},
      {"a null key rejects the text", R"([{"name":null}])", "", "", 1},
      {"an object key rejects the text", R"([{"definition":{}}])", "", "", 1},
      {"not an array", R"({"filebitrate":"1"})", "", "", 1},
      {"not JSON", R"([{"filebitrate":"1"})", "", "", 1},
      {"a comment is not JSON", R"([/*c*/{"filebitrate":"1"}])", "", "", 1},
      {"a bad second text keeps the first", R"([{"filebitrate":"5"}])", R"([{"filebitrate":5}])", "1/5/0/0/0", 1},
      // The length counts: a NUL byte inside it is no end of the text.
      {"a NUL byte and more after a complete array",
       std::string(R"([{"filebitrate":"800"},{"filebitrate":"900"}])") + '\0' + " not JSON", "", "", 1},
      {"a NUL byte at the end of the length", std::string(R"([{"filebitrate":"800"}])") + '\0', "", "", 1},
      {"a NUL byte between the elements", std::string(R"([{"filebitrate":"800"},)") + '\0' + R"({"filebitrate":"9"}])",
       "", "", 1},
      {"a NUL byte in the second text", R"([{"filebitrate":"5"}])",
       std::string(R"([{"filebitrate":"6"}])") + '\0' + "[]", "1/5/0/0/0", 1},
  };
  FakeAbrHost host;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new sink per row, so that the number of "invalid" lines counts this row alone.
    AbrLogSink sink;
    // Must outlive the construction of the task, since the payload only points at these texts.
    const OwnedPayload owned(row.first, row.second, "");
    auto task = std::make_shared<VXAbrTask>(kTaskId, owned.payload, &host);
    EXPECT_EQ(qualities(*task), row.list);
    EXPECT_EQ(task->getVideoPlayInfo()->_vid, "vid-1");
    const int texts = (row.first.empty() ? 0 : 1) + (row.second.empty() ? 0 : 1);
    const size_t count = task->getVideoPlayInfo()->_qualities.size();
    // Fewer invalid lines than texts means that at least one text was accepted, and then a count
    // line is due. An empty array gives 0 < 1 and a count of 0; a good first text with a bad
    // second gives 1 < 2 and the count of the first.
    if (row.invalidLines < texts) {
      ASSERT_TRUE(sink.waitFor("01234567, usableQuality count:" + std::to_string(count)));
    }
    if (row.invalidLines > 0) {
      // Waits for as many lines as the row expects before the first of them is read by index.
      ASSERT_TRUE(sink.waitFor("invalid videoSources json, e:", row.invalidLines));
      EXPECT_NE(sink.linesWith("invalid videoSources json, e:")[0].find("!!!"), std::string::npos);
    }
  }
}

TEST(TaskPayloadTest, PayloadFieldsAndConfiguration) {
  FakeAbrHost host;
  const std::string sources = R"([{"filebitrate":"800"},{"filebitrate":"1600","definition":"2"}])";

  // A vid that fills its field without a terminator is read within the field.
  const OwnedPayload owned(sources, "", R"({"enableAbr":true,"checkInterval":10})");
  // A copy of the plain struct whose pointers still lead into owned, which therefore has to stay
  // alive while the copy is used.
  TaskPayload payload = owned.payload;
  // Overwrites the terminator too. The expected vid of exactly 64 characters shows that reading
  // stops at the end of the field.
  std::memset(payload.vid, 'v', sizeof(payload.vid));
  payload.extraVideoSourcesJson = nullptr;
  payload.extraVideoSourcesJsonLen = 99;  // a null text is absent whatever its length
  auto task = std::make_shared<VXAbrTask>(kTaskId, payload, &host);
  EXPECT_EQ(task->getVideoPlayInfo()->_vid, std::string(64, 'v'));
  EXPECT_EQ(task->getTaskId(), kTaskId);
  // The log tag is the first eight characters of the task id; the log lines awaited in this file
  // begin with it.
  EXPECT_EQ(task->getLogTag(), "01234567");
  EXPECT_EQ(qualities(*task), "2/1600/0/0/0 1/800/0/1/0");
  ASSERT_NE(task->getAbrConfig(), nullptr);
  EXPECT_TRUE(task->getAbrConfig()->enableAbr);
  EXPECT_EQ(task->getAbrConfig()->checkInterval, 10);
  EXPECT_NE(task->getNetWorker(), nullptr);
  EXPECT_NE(task->getReportHelper(), nullptr);

  // Only the given length of a text counts.
  const OwnedPayload padded(sources + "garbage", "", "");
  payload = padded.payload;
  // Cuts the length back to the valid part. The bytes of "garbage" follow directly in memory, so
  // reading past the length would spoil the JSON.
  payload.videoSourcesJsonLen = static_cast<uint32_t>(sources.size());
  EXPECT_EQ(qualities(*std::make_shared<VXAbrTask>(kTaskId, payload, &host)), "2/1600/0/0/0 1/800/0/1/0");

  struct Row {
    const char* name;
    std::string config;
    bool hasConfig;
    bool enabled;
  };
  // Three results are told apart: no configuration at all, a configuration with enableAbr off, and
  // one with it on. Valid JSON that lacks the key, or is no object, still gives a configuration; a
  // wrong type for enableAbr or broken JSON gives null.
  const Row rows[] = {
      {"absent", "", false, false},
      {"without enableAbr", R"({"algorithm":2})", true, false},
      {"not an object", "[true]", true, false},
      {"enabled", R"({"enableAbr":true})", true, true},
      {"enableAbr not a boolean", R"({"enableAbr":1})", false, false},
      {"not JSON", R"({"enableAbr":true)", false, false},
      {"a NUL byte inside the length", std::string(R"({"enableAbr":true})") + '\0' + R"({"enableAbr":false})", false,
       false},
      {"a NUL byte at the end of the length", std::string(R"({"enableAbr":true})") + '\0', false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    const OwnedPayload owned(sources, "", row.config);
    auto configured = std::make_shared<VXAbrTask>(kTaskId, owned.payload, &host);
    const std::shared_ptr<AbrConfig> config = configured->getAbrConfig();
    EXPECT_EQ(config != nullptr, row.hasConfig);
    // The rows without a configuration have nothing further to compare, and the pointer is null
    // for them.
    if (config) {
      EXPECT_EQ(config->enableAbr, row.enabled);
    }
    if (!row.config.empty()) {
      // The log line shows the text up to a NUL byte.
      EXPECT_TRUE(sink.waitFor("01234567, abrCfg:" + std::string(row.config.c_str())));
      if (!row.hasConfig) {
        EXPECT_TRUE(sink.waitFor("invalid abr config json, e:"));
      }
    }
  }
}

TEST(TaskPayloadTest, SegmentJson) {
  struct Row {
    const char* name;
    const char* text;
    const char* record;  // null when the text is rejected
  };
  // Missing members keep the values of the empty record: -1 for _def and _seq, 0 for the rest.
  // Floating numbers are truncated and then clamped to the field's range, so 1e30 for _partSize
  // gives 18446744073709551615 and -5.5 for _totalSize gives 0. An integer of 4294967296, which is
  // 2^32, leaves 0 in _firstByteElapsed instead. Booleans are taken by some members and rejected
  // by others, so both kinds have rows.
  const Row rows[] = {
      {"all nine members",
       R"({"_def":4,"_seq":17,"_partSize":1048576,"_totalSize":2097152,"_startTimestamp":1700000000123,)"
       R"("_firstByteElapsed":35,"_totalElapsed":800,"_provider":8,"_defLevel":1})",
       "4 17 1048576 2097152 1700000000123 35 800 8 1"},
      {"empty object", "{}", "-1 -1 0 0 0 0 0 0 0"},
      {"some members missing", R"({"_seq":3,"_totalElapsed":20})", "-1 3 0 0 0 0 20 0 0"},
      {"not an object", "[1,2]", "-1 -1 0 0 0 0 0 0 0"},
      {"floating numbers truncated", R"({"_def":2.9,"_partSize":10.7,"_provider":-3.9,"_totalElapsed":7.99})",
       "2 -1 10 0 0 0 7 -3 0"},
      {"booleans where they are taken", R"({"_def":true,"_seq":false,"_firstByteElapsed":true,"_defLevel":true})",
       "1 0 0 0 0 1 0 0 1"},
      {"floating numbers beyond the range are clamped",
       R"({"_partSize":1e30,"_totalSize":-5.5,"_totalElapsed":-1.0,"_def":1e10,"_provider":-1e10})",
       "2147483647 -1 18446744073709551615 0 0 0 0 -2147483648 0"},
      {"large unsigned integers", R"({"_startTimestamp":18446744073709551615,"_firstByteElapsed":4294967296})",
       "-1 -1 0 0 18446744073709551615 0 0 0 0"},
      {"a string _partSize", R"({"_partSize":"10"})", nullptr},
      {"a string _seq", R"({"_seq":"1"})", nullptr},
      {"a boolean _partSize", R"({"_partSize":true})", nullptr},
      {"a boolean _provider", R"({"_provider":false})", nullptr},
      {"a boolean _totalSize", R"({"_totalSize":true})", nullptr},
      {"a boolean _startTimestamp", R"({"_startTimestamp":true})", nullptr},
      {"a null member", R"({"_def":null})", nullptr},
      {"an array member", R"({"_totalElapsed":[1]})", nullptr},
      {"not JSON", R"({"_def":1,})", nullptr},
  };
  // A text with a NUL byte inside cannot come through the C interface (its end is the first NUL),
  // but the task's reader takes every byte it is given.
  {
    FakeAbrHost host;
    const OwnedPayload empty("", "", "");
    auto task = std::make_shared<VXAbrTask>(kTaskId, empty.payload, &host);
    AbrLogSink sink;
    // The text has four bytes: a complete empty object, a NUL and an x. Stopping at the NUL would
    // accept it; -12 shows that the bytes behind it are parsed too.
    EXPECT_EQ(task->setSegmentDownloadInfo(std::string("{}") + '\0' + "x"), -12);
    EXPECT_TRUE(sink.waitFor("01234567, invalid json, e:"));
  }
  FakeAbrHost host;
  const OwnedPayload empty("", "", "");
  auto task = std::make_shared<VXAbrTask>(kTaskId, empty.payload, &host);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrLogSink sink;
    // The reader fills in the members it finds, so the record has to start from the empty one for
    // the defaults to appear.
    SegmentDownloadInfo info = VXAbrTask::emptySegmentDownloadInfo();
    bool accepted = true;
    try {
      // Syntax errors from parse and type errors from the reader both derive from
      // nlohmann::json::exception, so one handler covers both kinds of rejection.
      VXAbrTask::readSegmentDownloadInfo(nlohmann::json::parse(row.text), info);
    } catch (const nlohmann::json::exception&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, row.record != nullptr);
    if (row.record) {
      EXPECT_EQ(segment(info), row.record);
    }
    // The task's text form: -12 for a rejected text; an accepted one goes on to the rule
    // controller, which has no throughput history before it starts.
    EXPECT_EQ(task->setSegmentDownloadInfo(std::string(row.text)), row.record ? -1 : -12);
    if (!row.record) {
      EXPECT_TRUE(sink.waitFor("01234567, invalid json, e:"));
    }
  }
}
