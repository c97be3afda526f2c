/*
 * Checks the functions that turn integer codes into names or request codes, and the one that finds
 * a platform name from the number at the start of a text. Tables of rows cover known values and
 * values outside them, so a changed fallback fails as surely as a changed entry.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VXABR/Define/EnumNames.h"

using namespace VXABR;

// Values outside a table fall back in one of two ways: algorithmName and netTypeName give the
// number itself as text, so 7 becomes "7", while the other three give a fixed word.
TEST(EnumNamesTest, TextTables) {
  struct Row {
    const char* table;
    std::function<std::string(int32_t)> name;
    int32_t value;
    const char* text;
  } rows[] = {
      {"algorithm", algorithmName, 0, "undefined"},
      {"algorithm", algorithmName, 1, "throughput"},
      {"algorithm", algorithmName, 2, "bola"},
      {"algorithm", algorithmName, 3, "online"},
      {"algorithm", algorithmName, 4, "switchHistory"},
      {"algorithm", algorithmName, 5, "reduceCost"},
      {"algorithm", algorithmName, 7, "7"},
      {"algorithm", algorithmName, -1, "-1"},
      {"bufferingType", bufferingTypeName, 1, "common"},
      {"bufferingType", bufferingTypeName, 2, "seek"},
      {"bufferingType", bufferingTypeName, 3, "speed"},
      {"bufferingType", bufferingTypeName, 4, "switch"},
      {"bufferingType", bufferingTypeName, 5, "netBroken"},
      {"bufferingType", bufferingTypeName, 6, "else"},
      {"bufferingType", bufferingTypeName, 0, "unknown"},
      {"bufferingType", bufferingTypeName, 7, "unknown"},
      {"netType", netTypeName, 0, "unknown"},
      {"netType", netTypeName, 1, "wifi"},
      {"netType", netTypeName, 2, "cable"},
      {"netType", netTypeName, 3, "2G"},
      {"netType", netTypeName, 4, "3G"},
      {"netType", netTypeName, 5, "4G"},
      {"netType", netTypeName, 6, "5G"},
      {"netType", netTypeName, 9, "9"},
      {"netType", netTypeName, -3, "-3"},
      {"region", regionName, 1, "inland"},
      {"region", regionName, 2, "intl"},
      {"region", regionName, 0, "unknow"},
      {"region", regionName, 3, "unknow"},
      {"checkTrigger", checkTriggerName, 1, "timing"},
      {"checkTrigger", checkTriggerName, 2, "buffering"},
      {"checkTrigger", checkTriggerName, 3, "bufferReduce"},
      {"checkTrigger", checkTriggerName, 0, "unknown"},
      {"checkTrigger", checkTriggerName, 4, "unknown"},
  };
  for (const Row& row : rows) {
    // All rows fail at the same line, so the trace has to say which table and value it was.
    SCOPED_TRACE(std::string(row.table) + " " + std::to_string(row.value));
    EXPECT_EQ(row.name(row.value), row.text);
  }
}

// Each function has a catch-all code. bufferTypeCode maps 1 to 2 and 2 to 3, and the other tested
// values to 4. downloadSourceCode knows 2, 4, 8 and 64, and answers 5 for 0, 1 and 16.
TEST(EnumNamesTest, RequestCodeTables) {
  struct Row {
    const char* table;
    std::function<int32_t(int32_t)> code;
    int32_t value;
    int32_t expected;
  } rows[] = {
      {"bufferType", bufferTypeCode, 1, 2},          {"bufferType", bufferTypeCode, 2, 3},
      {"bufferType", bufferTypeCode, 3, 4},          {"bufferType", bufferTypeCode, 4, 4},
      {"bufferType", bufferTypeCode, 5, 4},          {"bufferType", bufferTypeCode, 0, 4},
      {"bufferType", bufferTypeCode, 6, 4},          {"downloadSource", downloadSourceCode, 2, 0},
      {"downloadSource", downloadSourceCode, 4, 1},  {"downloadSource", downloadSourceCode, 8, 2},
      {"downloadSource", downloadSourceCode, 64, 3}, {"downloadSource", downloadSourceCode, 0, 5},
      {"downloadSource", downloadSourceCode, 1, 5},  {"downloadSource", downloadSourceCode, 16, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.table) + " " + std::to_string(row.value));
    EXPECT_EQ(row.code(row.value), row.expected);
  }
}

TEST(EnumNamesTest, TerminalNameReadsTheLeadingNumber) {
  // Every id of the table has its own platform name.
  for (int id = 1; id <= 16; ++id) {
    SCOPED_TRACE(id);
    const std::string name = terminalName(std::to_string(id));
    // An id without an entry comes back as its own text, so a name equal to the id would mean that
    // the entry is missing.
    EXPECT_NE(name, std::to_string(id));
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(terminalName("  " + std::to_string(id) + "xyz"), name) << "read as atoi does";
  }
  // Text without a known id comes back whole, not as the parsed number: " 99 tail" keeps its blank
  // and its tail. 0 and 17 lie just outside the ids 1 to 16, and the twenty-digit number exceeds
  // 64 bits, so it must not wrap round to a known id.
  struct Row {
    const char* text;
    const char* name;
  } unchanged[] = {
      {"", ""},
      {"abc", "abc"},
      {"0", "0"},
      {"17", "17"},
      {" 99 tail", " 99 tail"},
      {"-1", "-1"},
      {"99999999999999999999", "99999999999999999999"},
  };
  for (const Row& row : unchanged) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(terminalName(row.text), row.name);
  }
  // A leading plus sign is accepted. The loop above has shown that 7 has a name, so this compares
  // two names and not two fallbacks.
  EXPECT_EQ(terminalName("+7"), terminalName("7"));
}
