/*
 * Checks how a JSON document is laid over a default AbrConfig, and how quality limits become
 * bitrate limits. The reading tests go through read, which turns a JSON exception into text, and
 * compare whole configurations as strings made by dump, so a field changed by mistake shows up as
 * well as one left unset. The last test skips JSON: it fills the fields directly, derives the
 * bitrates from a quality list and then probes the busy window at its edges.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VXABR/Config/AbrConfig.h"

using namespace VXABR;

namespace {

// The fields of a configuration as one text.
std::string dump(const AbrConfig& c) {
  // Derived bitrates are not part of this text, so a comparison through dump says nothing about
  // them; the last test checks them one by one.
  return "enable=" + std::to_string(c.enableAbr) + " fts=" + c.fts + " alg=" + std::to_string(c.algorithm) +
         " check=" + std::to_string(c.checkInterval) + "/" + std::to_string(c.minCheckInterval) + " api=" +
         c.enhanceAPI + " idle=" + std::to_string(c.maxIdleQuality) + "/" + std::to_string(c.minIdleQuality) +
         " busy=" + std::to_string(c.busyPeriod.startTs) + "-" + std::to_string(c.busyPeriod.endTs) + ":" +
         std::to_string(c.busyPeriod.maxQuality) + "/" + std::to_string(c.busyPeriod.minQuality) +
         " limit=" + std::to_string(c.switchLimit.up) + "/" + std::to_string(c.switchLimit.down);
}

// The defaults with some fields replaced, as dump writes them.
std::string defaultsWith(const std::function<void(AbrConfig&)>& change) {
  // Starting from a fresh default means that a row names just the fields its text should change.
  AbrConfig config;
  change(config);
  return dump(config);
}

// Reads text into a default configuration; the read's failure message, or empty.
std::string read(const char* text, AbrConfig& config) {
  try {
    // Parsing and reading share one try block, so malformed text and a member of the wrong kind
    // both come back as a message. Exceptions of other types pass through to the test.
    readAbrConfig(nlohmann::json::parse(text), config);
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace

TEST(AbrConfigTest, DefaultsAndOverrides) {
  const std::string api = AbrConfig::defaultEnhanceAPI();
  EXPECT_EQ(api.rfind("https://", 0), 0u);
  // "/abr/playing" is 12 characters long, so this compares the end of the address.
  EXPECT_EQ(api.substr(api.size() - 12), "/abr/playing");
  EXPECT_EQ(dump(AbrConfig()), "enable=0 fts=unknown alg=0 check=60/30 api=" + api +
                                   " idle=-999/-999 busy=0-0:-999/-999 limit=-999/-999");
  struct Row {
    const char* name;
    const char* text;
    // Applies the expected changes to a default configuration; an empty body means the text must
    // change nothing.
    std::function<void(AbrConfig&)> expect;
  };
  const int32_t maxInt = std::numeric_limits<int32_t>::max();
  const int32_t minInt = std::numeric_limits<int32_t>::min();
  const Row rows[] = {
      {"empty object", "{}", [](AbrConfig&) {}},
      {"not an object", "[1,2]", [](AbrConfig&) {}},
      {"every key",
       R"({"enableAbr":true,"fts":"f1","algorithm":3,"checkInterval":20,"minCheckInterval":5,)"
       R"("enhanceAPI":"http://127.0.0.1:5/abr/playing","maxIdleQuality":4,"minIdleQuality":1,)"
       R"("busyPeriod":{"startTs":100,"endTs":200,"maxQuality":3,"minQuality":2},"switchLimit":{"up":2,"down":5},)"
       R"("unknown":[null]})",
       [](AbrConfig& c) {
         c.enableAbr = true;
         c.fts = "f1";
         c.algorithm = 3;
         c.checkInterval = 20;
         c.minCheckInterval = 5;
         c.enhanceAPI = "http://127.0.0.1:5/abr/playing";
         c.maxIdleQuality = 4;
         c.minIdleQuality = 1;
         c.busyPeriod.startTs = 100;
         c.busyPeriod.endTs = 200;
         c.busyPeriod.maxQuality = 3;
         c.busyPeriod.minQuality = 2;
         c.switchLimit.up = 2;
         c.switchLimit.down = 5;
       }},
      {"floating number truncated", R"({"checkInterval":12.9,"minCheckInterval":-2.9})",
       [](AbrConfig& c) {
         // Fractions are cut toward zero, not rounded down: 12.9 gives 12 and -2.9 gives -2.
         c.checkInterval = 12;
         c.minCheckInterval = -2;
       }},
      {"booleans as numbers", R"({"checkInterval":true,"algorithm":false})", [](AbrConfig& c) { c.checkInterval = 1; c.algorithm = 0; }},
      {"huge floating numbers clamped", R"({"checkInterval":1e300,"minCheckInterval":-1e300,"busyPeriod":{"startTs":-5.5,"endTs":1e20}})",
       [=](AbrConfig& c) {
         // Floating values outside the target range stop at its nearest end. For the unsigned
         // timestamps that end is 0 for -5.5 and 4294967295 for 1e20.
         c.checkInterval = maxInt;
         c.minCheckInterval = minInt;
         c.busyPeriod.startTs = 0;
         c.busyPeriod.endTs = std::numeric_limits<uint32_t>::max();
       }},
      {"integers cut to 32 bits", R"({"algorithm":4294967297,"busyPeriod":{"startTs":-1}})",
       [](AbrConfig& c) {
         // Integers wrap instead of being clamped: 4294967297 is 2^32 + 1, whose low 32 bits are
         // 1. In the same way the integer -1 becomes 4294967295 in startTs, although the floating
         // -5.5 above becomes 0.
         c.algorithm = 1;
         c.busyPeriod.startTs = std::numeric_limits<uint32_t>::max();
       }},
      {"busyPeriod and switchLimit of another kind are skipped", R"({"busyPeriod":[],"switchLimit":3,"algorithm":2})",
       [](AbrConfig& c) { c.algorithm = 2; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AbrConfig config;
    // An empty message means that no JSON exception was raised, so it must hold before the fields
    // mean anything.
    EXPECT_EQ(read(row.text, config), "");
    EXPECT_EQ(dump(config), defaultsWith(row.expect));
  }
}

TEST(AbrConfigTest, AMemberOfTheWrongKindRejectsTheText) {
  // The conversion is one-sided: a boolean is accepted for a number in the test above, but the
  // number 1 is refused for enableAbr. Null and quoted numbers are refused too, also inside the
  // nested objects.
  const char* const texts[] = {
      R"({"checkInterval":"12"})",  R"({"enableAbr":1})",        R"({"enableAbr":null})",
      R"({"fts":5})",               R"({"enhanceAPI":false})",   R"({"algorithm":null})",
      R"({"busyPeriod":{"endTs":"1"}})", R"({"switchLimit":{"up":[]}})", R"({"maxIdleQuality":{}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    AbrConfig config;
    // The JSON library puts the exception's kind in its message, so this tells a wrong member type
    // from a syntax error in the test text.
    EXPECT_NE(read(text, config).find("type_error"), std::string::npos);
  }
}

TEST(AbrConfigTest, DerivedBitratesAndTheBusyWindow) {
  // Builds a list entry from the three values that matter here, leaving the two between bitrate
  // and level at zero.
  auto q = [](int32_t definition, int32_t bitrate, int32_t level) {
    return std::make_shared<InternalVideoDefDescr>(InternalVideoDefDescr{definition, bitrate, 0, 0, level});
  };
  // Highest bitrate first, as the task keeps them.
  const std::vector<std::shared_ptr<InternalVideoDefDescr>> list = {q(4, 3000, 1), q(4, 2500, 0), q(2, 1200, 0),
                                                                     q(1, 500, 0)};
  AbrConfig config;
  config.maxIdleQuality = 4;  // two qualities share it: the higher bitrate
  config.minIdleQuality = 1;
  config.busyPeriod.maxQuality = 3;  // no such quality
  // Quality 4 matches the entries of 3000 and 2500 and takes 3000; quality 1 takes 500. The busy
  // maximum of 3 matches no entry and the busy minimum was left at its default, so both end as
  // kNoBitrate.
  config.deriveBitrates(list);
  EXPECT_EQ(config.maxIdleBitrate, 3000);
  EXPECT_EQ(config.minIdleBitrate, 500);
  EXPECT_EQ(config.busyPeriod.maxBitrate, kNoBitrate);
  EXPECT_EQ(config.busyPeriod.minBitrate, kNoBitrate);

  BusyPeriod busy;
  busy.maxBitrate = 1200;
  // With no minimum bitrate the lower limit must stay inactive even at times inside the window.
  busy.minBitrate = kNoBitrate;
  struct Row {
    uint32_t start, end;
    int64_t now;
    bool active;
  };
  // Both ends belong to the window: with 100-200 the limit holds at 100 and at 200 but not at 99
  // or 201. A start or end of 0 switches it off, so 0-500 is inactive at 100.
  const Row rows[] = {{0, 500, 100, false}, {100, 0, 100, false}, {100, 200, 99, false},
                      {100, 200, 100, true}, {100, 200, 200, true}, {100, 200, 201, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.start) + "-" + std::to_string(row.end) + " at " + std::to_string(row.now));
    busy.startTs = row.start;
    busy.endTs = row.end;
    EXPECT_EQ(busy.maxLimitActive(row.now), row.active);
    EXPECT_FALSE(busy.minLimitActive(row.now));
  }
}
