/*
 * Checks the string, hash, URL, clock and thread helpers of Utils.h, mostly through tables of
 * inputs and expected results, with SCOPED_TRACE naming the row that fails. The helpers are free
 * functions, so the tests share no fixture. Time is the exception: FixedClockAndZone replaces the
 * clock and zone the helpers read for as long as it lives, so it is built in the narrowest scope
 * that needs it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "AbrTestSupport.h"
#include "Common/Utils/Utils.h"

using namespace VXABR;

using abrtest::FixedClockAndZone;

TEST(UtilsTest, Md5HexOfKnownTexts) {
  struct Row {
    const char* text;
    bool upper;
    const char* digest;
  } rows[] = {
      {"", false, "d41d8cd98f00b204e9800998ecf8427e"},
      {"", true, "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", false, "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", true, "9E107D9D372BB6826BD81D3542A419D6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(md5Hex(row.text, static_cast<uint32_t>(std::string(row.text).size()), row.upper), row.digest);
  }
  // Null text gives an empty string whatever the length, while empty non-null text is still
  // hashed, as the first two rows show.
  EXPECT_EQ(md5Hex(nullptr, 0, true), "");
  EXPECT_EQ(md5Hex(nullptr, 16, false), "");
}

TEST(UtilsTest, FormatString) {
  EXPECT_EQ(formatString("%s-%d-%lld", "a", 7, 1234567890123LL), "a-7-1234567890123");
  EXPECT_EQ(formatString("%s", ""), "");
  EXPECT_EQ(formatString(nullptr), "");
  // Long enough to outgrow a typical fixed formatting buffer, so a truncated result would show up
  // as a mismatch.
  const std::string big(5000, 'x');
  EXPECT_EQ(formatString("<%s>", big.c_str()), "<" + big + ">") << "no length limit";
}

TEST(UtilsTest, SplitTable) {
  struct Row {
    const char* text;
    const char* separator;
    bool removeSpaces;
    std::vector<std::string> pieces;
  } rows[] = {
      {"a\\b\\", "\\", false, {"a", "b", ""}},
      {"", "\\", false, {""}},
      {"a,,b", ",", false, {"a", "", "b"}},
      {" a b , c ", ",", true, {"ab", "c"}},
      {" a b , c ", ",", false, {" a b ", " c "}},
      {"x--y--", "--", false, {"x", "y", ""}},
      {"no separator", "/", false, {"no separator"}},
      // An empty separator returns at once with the whole text.
      {"a b", "", false, {"a b"}},
      {"a b", "", true, {"ab"}},
      {"", "", false, {""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.text + "] at [" + row.separator + "]");
    // A trailing separator yields a last empty piece: "x--y--" gives x, y and "". Removing spaces
    // also drops those inside a piece, so " a b " becomes "ab", not "a b".
    EXPECT_EQ(split(row.text, row.separator, row.removeSpaces), row.pieces);
  }
}

TEST(UtilsTest, RemoveAllTable) {
  struct Row {
    const char* text;
    const char* sub;
    const char* result;
  } rows[] = {
      {"a b  c", " ", "abc"},
      {"aabb", "ab", ""},  // removing one occurrence makes the next: searched again from the start
      {"ab", "abc", "ab"},
      {"abc", "", "abc"},  // an empty substring returns at once
      {"", "", ""},
      {"xyz", "q", "xyz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.text + "] without [" + row.sub + "]");
    std::string text = row.text;
    std::string& out = removeAll(text, row.sub);
    // The text is edited in place and the same object is returned, so the addresses must match.
    EXPECT_EQ(&out, &text);
    EXPECT_EQ(text, row.result);
  }
}

TEST(UtilsTest, UrlEncodeTable) {
  struct Row {
    // A std::string rather than a char pointer, because one row starts with a zero byte that would
    // otherwise end the text.
    std::string text;
    const char* encoded;
  } rows[] = {
      {"a b/\xC3\xBC", "a+b%2F%C3%BC"},
      {"AZaz09.-*_", "AZaz09.-*_"},
      {"~!{\"}=&", "%7E%21%7B%22%7D%3D%26"},
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoded);
    EXPECT_EQ(urlEncode(row.text), row.encoded);
  }
}

TEST(UtilsTest, ClockFollowsItsSourceAndIsSixtyFourBit) {
  using namespace std::chrono;
  const int64_t wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The two clock reads happen at different moments, so they are compared with a tolerance of 5000
  // ms.
  EXPECT_LE(std::llabs(nowMs() - wall), 5000);

  {
    FixedClockAndZone fixed(2208988800123LL, "UTC");  // 2040-01-01, past the 32-bit seconds
    EXPECT_EQ(nowMs(), 2208988800123LL);
    EXPECT_EQ(nowSeconds(), 2208988800LL);
    EXPECT_EQ(timestampText(), "2040-01-01 00:00:00.123");
  }
  EXPECT_LE(std::llabs(nowMs() - wall), 5000) << "the wall clock is back";
}

TEST(UtilsTest, TimestampTextPadsEveryField) {
  struct Row {
    int64_t ms;
    const char* zone;
    const char* text;
  } rows[] = {
      {1766142842007LL, "UTC", "2025-12-19 11:14:02.007"},
      {1735787045009LL, "UTC", "2025-01-02 03:04:05.009"},
      {1735787045009LL, "CET-1", "2025-01-02 04:04:05.009"},  // local time
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Rebuilt for each row. POSIX zone signs are reversed: CET-1 is one hour ahead of UTC, so
    // 03:04:05 reads 04:04:05.
    FixedClockAndZone fixed(row.ms, row.zone);
    EXPECT_EQ(timestampText(), row.text);
  }
}

TEST(UtilsTest, CurrentThreadIdDiffersBetweenThreads) {
  const uint32_t mine = currentThreadId();
  EXPECT_EQ(mine, currentThreadId());
  uint32_t other = 0;
  std::thread([&] { other = currentThreadId(); }).join();
  // Zero is the starting value, so this shows that the thread stored its id; join makes the read
  // safe from a race.
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}
