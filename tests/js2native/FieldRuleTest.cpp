/*
 * Fixes in two tables how JsonFieldRule reads a JSON member of an unexpected type. Each row is
 * parsed on its own and read through the member "v", so rows don't affect one another.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "framework/utils/JsonFieldRule.h"

namespace {

// Malformed text gives an empty object here, so a mistyped row would behave like "{}".
QJsonObject parse(const char* json) { return QJsonDocument::fromJson(json).object(); }

// A value counts only if it is whole and fits an int: 42.0 reads as 42, while 2147483648, one
// above the largest int, gives the default. Number 0 is kept, but text "0" gives the default.
TEST(JsonFieldRule, IntegerField) {
  const struct {
    const char* json;  // the member "v"
    int expected;      // read with the default 7
  } rows[] = {
      {"{}", 7},
      {R"({"v":null})", 7},
      {R"({"v":42})", 42},
      {R"({"v":42.0})", 42},
      {R"({"v":-3})", -3},
      {R"({"v":0})", 0},
      {R"({"v":3.5})", 7},
      {R"({"v":42.5})", 7},
      {R"({"v":1e20})", 7},
      {R"({"v":2147483648})", 7},
      {R"({"v":"42"})", 42},
      {R"({"v":"-5"})", -5},
      {R"({"v":"0"})", 7},
      {R"({"v":"abc"})", 7},
      {R"({"v":"0x10"})", 7},
      {R"({"v":"4.5"})", 7},
      {R"({"v":""})", 7},
      {R"({"v":true})", 7},
      {R"({"v":[1]})", 7},
      {R"({"v":{"a":1}})", 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(JsonFieldRule::intField(parse(row.json), "v", 7), row.expected);
  }
  // A second default shows that the fallback is the caller's value.
  EXPECT_EQ(JsonFieldRule::intField(parse(R"({"v":3.5})"), "v", 0), 0);
}

// Whole numbers in int range keep all their digits. Others get six significant digits, so
// 0.1234567 becomes 0.123457.
TEST(JsonFieldRule, TextField) {
  const struct {
    const char* json;
    const char* expected;
  } rows[] = {
      {"{}", ""},
      {R"({"v":null})", ""},
      {R"({"v":"text"})", "text"},
      {R"({"v":" 0 "})", " 0 "},
      {R"({"v":""})", ""},
      {R"({"v":7})", "7"},
      {R"({"v":-7})", "-7"},
      {R"({"v":1234567})", "1234567"},
      {R"({"v":2147483647})", "2147483647"},
      {R"({"v":2147483648})", "2.14748e+09"},
      {R"({"v":1.5})", "1.5"},
      {R"({"v":0.1234567})", "0.123457"},
      {R"({"v":1e20})", "1e+20"},
      {R"({"v":true})", ""},
      {R"({"v":[1]})", ""},
      {R"({"v":{"a":"b"}})", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(JsonFieldRule::textField(parse(row.json), "v"), QString::fromUtf8(row.expected));
  }
}

}  // namespace
