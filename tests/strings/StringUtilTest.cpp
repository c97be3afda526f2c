/*
 * Pins down the results of the string helpers: code page conversions, formatting, replacing,
 * splitting, trimming, encoding and version comparison, mostly through tables of input and
 * expected output. Many tables serve the narrow and the wide overloads alike, the wide values
 * being made from the narrow ones. The ANSI code page outlives the call that sets it, so the
 * fixture resets it around each test and a test that changes it need not restore it. Outputs are
 * often filled with "old" beforehand to show that a call replaces them.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <atomic>
#include <thread>
#include <vector>

#include "framework/utils/StringUtil.h"
#include "vxplatform/testing/control.h"

namespace {

using Tokens = std::list<std::string>;

// Each test starts and ends with the default ANSI code page (UTF-8).
class StringUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { vxplatform::setAnsiCodePage(0); }
  void TearDown() override { vxplatform::setAnsiCodePage(0); }
};

// Takes UTF-8 written as byte escapes, so the expected text does not depend on the encoding of the
// source. It ends at the first NUL; strings with an embedded NUL are built with an explicit length
// instead.
std::string u8(const char* s) { return std::string(s); }

}  // namespace

TEST_F(StringUtilTest, AnsiConversionsFollowTheCodePage) {
  struct Case {
    unsigned codePage;
    std::wstring wide;
    std::string ansi;      // wstringToString of wide
    std::wstring back;     // stringToWstring of ansi
  };
  // The way back starts from ansi, not from wide, so back differs from wide where a character was
  // lost: under 1252 U+4E2D becomes '?' and stays '?', while U+20AC fits in the single byte 0x80
  // and returns.
  const std::vector<Case> cases = {
      {0, L"abc", "abc", L"abc"},
      {0, L"\u00e9\u4e2d\U0001F600", u8("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), L"\u00e9\u4e2d\U0001F600"},
      // 1252 holds e-acute but no Chinese character: that one is lost.
      {1252, L"a\u00e9\u4e2d", "a\xE9?", L"a\u00e9?"},
      {1252, L"\u20ac", "\x80", L"\u20ac"},
      {0, L"", "", L""},
  };
  for (const Case& c : cases) {
    vxplatform::setAnsiCodePage(c.codePage);
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(StringUtil::wstringToString(c.wide), c.ansi);
    EXPECT_EQ(StringUtil::stringToWstring(c.ansi), c.back);
  }
}

TEST_F(StringUtilTest, QtAndAtlConversions) {
  // The ATL string's full length, embedded NUL included; a character beyond the BMP takes two UTF-16 units.
  const wchar_t raw[] = {L'a', L'\0', static_cast<wchar_t>(0x1F600)};
  // The length 3 is given because a read up to the terminator would stop after 'a'. A wchar_t
  // holds U+1F600 in one unit here, so three units become four in the QString: 'a', NUL and a
  // surrogate pair.
  QString q = StringUtil::cs2qs(CStringT<wchar_t>(raw, 3));
  ASSERT_EQ(q.size(), 4);
  EXPECT_EQ(q.at(1), QChar(0));
  EXPECT_EQ(q.mid(2), QString::fromUcs4(U"\U0001F600"));

  EXPECT_EQ(StringUtil::str2qs(u8("\xC3\xA9t\xC3\xA9")), QString::fromUtf8("\xC3\xA9t\xC3\xA9"));

  // Through UTF-8 nothing is lost; the text ends at its first NUL.
  EXPECT_EQ(StringUtil::qs2cs(QString::fromUtf8("\xE4\xB8\xAD\xC3\xA9")), CStringW(L"\u4e2d\u00e9"));
  // The length 5 keeps the NUL and "cd" in the QString, so it is qs2cs that cuts the text to "ab".
  EXPECT_EQ(StringUtil::qs2cs(QString::fromWCharArray(L"ab\0cd", 5)), CStringW(L"ab"));

  // Lossy under 1252: the replacement character stays after the round trip.
  vxplatform::setAnsiCodePage(1252);
  const QString original = QString::fromWCharArray(L"\u00e9\u4e2d");
  CStringW narrowed = StringUtil::qs2cs(original);
  EXPECT_EQ(narrowed, CStringW(L"\u00e9?"));
  EXPECT_NE(StringUtil::cs2qs(narrowed), original);
}

TEST_F(StringUtilTest, CodePageConversionsWithExplicitPages) {
  // The std::string form converts every byte; the ANSI form stops at the first NUL.
  const std::string withNul("ab\0cd", 5);
  std::wstring wide = L"old";
  EXPECT_TRUE(StringUtil::MBCSToUnicode(withNul, wide, CP_UTF8));
  EXPECT_EQ(wide, std::wstring(L"ab\0cd", 5));
  EXPECT_EQ(StringUtil::stringToWstring(withNul), L"ab");

  // The pointer form reads up to its terminator and nothing beyond it.
  const wchar_t chinese[] = L"\u4e2d\u6587\0XYZ";
  std::string bytes = "old";
  EXPECT_TRUE(StringUtil::UnicodeToMBCS(chinese, bytes, CP_UTF8));
  EXPECT_EQ(bytes, u8("\xE4\xB8\xAD\xE6\x96\x87"));
  EXPECT_TRUE(StringUtil::MBCSToUnicode(bytes.c_str(), wide, CP_UTF8));
  EXPECT_EQ(wide, L"\u4e2d\u6587");

  // Page 1252 gives one byte per character, so the three units become E9 00 E8, with the NUL
  // converted like the others.
  EXPECT_TRUE(StringUtil::UnicodeToMBCS(std::wstring(L"\u00e9\0\u00e8", 3), bytes, 1252));
  EXPECT_EQ(bytes, std::string("\xE9\0\xE8", 3));
  EXPECT_TRUE(StringUtil::MBCSToUnicode(std::string("\xE9"), wide, 1252));
  EXPECT_EQ(wide, L"\u00e9");

  // Empty input and an empty C string succeed with empty output.
  wide = L"old";
  EXPECT_TRUE(StringUtil::MBCSToUnicode(std::string(), wide, CP_UTF8));
  EXPECT_TRUE(wide.empty());
  bytes = "old";
  EXPECT_TRUE(StringUtil::UnicodeToMBCS(L"", bytes, CP_UTF8));
  EXPECT_TRUE(bytes.empty());

  // A code page that cannot be used: the pointer forms fail, the string forms give empty output.
  const int unknownPage = 59999;
  // The outputs are filled again before each call, since a conversion that fails must clear them
  // and not leave stale text behind.
  wide = L"old";
  EXPECT_FALSE(StringUtil::MBCSToUnicode("abc", wide, unknownPage));
  EXPECT_TRUE(wide.empty());
  bytes = "old";
  EXPECT_FALSE(StringUtil::UnicodeToMBCS(L"abc", bytes, unknownPage));
  EXPECT_TRUE(bytes.empty());
  wide = L"old";
  // The string form returns true here where the pointer form returned false, so a caller of this
  // overload sees the unusable page only in the empty output.
  EXPECT_TRUE(StringUtil::MBCSToUnicode(std::string("abc"), wide, unknownPage));
  EXPECT_TRUE(wide.empty());
  bytes = "old";
  // A null pointer counts as a failure, while the empty C string above counts as a success. The
  // cast selects the pointer overload.
  EXPECT_FALSE(StringUtil::UnicodeToMBCS(static_cast<const wchar_t*>(nullptr), bytes, CP_UTF8));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(StringUtilTest, FormattingGrowsBeyondTheStackBuffer) {
  // 1023 characters and their terminator take exactly 1024 units, and 1024 characters take 1025,
  // so these two lengths lie on either side of a 1024-unit buffer; the other two lie far beyond
  // it.
  for (size_t length : {size_t(1023), size_t(1024), size_t(5000), size_t(70000)}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'n');
    std::string out = "old";
    EXPECT_EQ(StringUtil::StringPrintf(out, "%s", text.c_str()), text);
    // Comparing addresses shows that the call returns the destination itself and not a copy.
    EXPECT_EQ(&StringUtil::StringPrintf(out, "%s", text.c_str()), &out);

    const std::wstring wtext(length, L'w');
    std::wstring wout = L"old";
    EXPECT_EQ(StringUtil::StringPrintf(wout, L"%ls", wtext.c_str()), wtext);
    EXPECT_EQ(StringUtil::Printf(L"%ls", wtext.c_str()), wtext);
  }
}

TEST_F(StringUtilTest, FormattingPassesTheArgumentsAgainOnEveryPass) {
  // Arguments after a long one must survive the second and later passes.
  const std::string big(3000, 'x');
  const std::wstring wbig(9000, L'y');
  std::string out;
  // A va_list cannot be read a second time from where it ended, so a formatter that tries again
  // with a larger buffer must start the arguments anew. Otherwise the number, the text and the
  // double after the long string would come out wrong.
  StringUtil::StringPrintf(out, "%s|%d|%s|%.2f", big.c_str(), 42, "tail", 1.5);
  EXPECT_EQ(out, big + "|42|tail|1.50");
  std::wstring wout;
  // In the wide format %ls takes wide text and %s takes narrow text, as standard C has it; the
  // wide printf functions of Windows read %s as wide.
  StringUtil::StringPrintf(wout, L"%ls|%d|%ls|%s", wbig.c_str(), -7, L"\u00e9nd", "narrow");
  EXPECT_EQ(wout, wbig + L"|-7|\u00e9nd|narrow");
  EXPECT_EQ(StringUtil::Printf(L"\"%ls\" %ls", L"a b", L"c"), L"\"a b\" c");
}

TEST_F(StringUtilTest, FormattingFailureLeavesTheDestinationEmpty) {
  std::wstring wout = L"old";
  // A lone % is no complete conversion, so the formatting itself fails whatever the arguments.
  EXPECT_TRUE(StringUtil::StringPrintf(wout, L"%").empty());
  EXPECT_TRUE(StringUtil::Printf(L"%").empty());
  // More than 32 Mi characters do not fit.
  const std::string huge(33554432 + 10, 'h');
  std::string out = "old";
  EXPECT_TRUE(StringUtil::StringPrintf(out, "%s", huge.c_str()).empty());
  out = "old";
  EXPECT_TRUE(StringUtil::StringPrintf(out, nullptr).empty());
}

TEST_F(StringUtilTest, ReplaceAll) {
  struct Case {
    std::string find, replacement, target, expected;
    size_t count;
  };
  // The search goes on behind the inserted text and matches do not overlap: replacing "a" by "aa"
  // in "aa" gives "aaaa" with a count of 2 and then ends, and "aa" in "aaa" is found once, giving
  // "ba". An empty search text matches nothing.
  const std::vector<Case> cases = {
      {"aa", "b", "aaa", "ba", 1},
      {"a", "aa", "aa", "aaaa", 2},
      {"", "x", "abc", "abc", 0},
      {"a", "x", "", "", 0},
      {"q", "xyz", "abc", "abc", 0},
      {"ab", "", "abcab", "c", 2},
      {"/", "\\", "a/b//c", "a\\b\\\\c", 3},
      {"ab", "abab", "xabyab", "xababyabab", 2},
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    EXPECT_EQ(StringUtil::ReplaceAll(c.find, c.replacement, target), c.count) << c.target;
    EXPECT_EQ(target, c.expected);
    // The table holds only ASCII, so the wide overload must give the same texts and the same
    // counts.
    std::wstring wtarget = QString::fromStdString(c.target).toStdWString();
    EXPECT_EQ(StringUtil::ReplaceAll(QString::fromStdString(c.find).toStdWString(),
                                     QString::fromStdString(c.replacement).toStdWString(), wtarget),
              c.count);
    EXPECT_EQ(wtarget, QString::fromStdString(c.expected).toStdWString());
  }
}

TEST_F(StringUtilTest, SplitAndTokenize) {
  struct Case {
    std::string text, delimiters;
    Tokens tokens;
  };
  // The delimiters are a set of single characters, not one separator text: ",;" cuts "a,b;c" at
  // both marks. Runs of delimiters and those at either end give no empty tokens, and with an empty
  // set the whole text is one token.
  const std::vector<Case> cases = {
      {"a,,b", ",", {"a", "b"}},
      {"", ",", {}},
      {"a,b;c", ",;", {"a", "b", "c"}},
      {",a,b,", ",", {"a", "b"}},
      {",,,", ",", {}},
      {"abc", "", {"abc"}},
      {"1.2.3", ".", {"1", "2", "3"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::Split(c.text, c.delimiters), c.tokens) << c.text;
    // The earlier entries must be gone afterwards, and the return value is the number of tokens
    // now in the list.
    Tokens out = {"old", "entries"};
    EXPECT_EQ(StringUtil::StringTokenize(c.text, c.delimiters, out), static_cast<int>(c.tokens.size())) << c.text;
    EXPECT_EQ(out, c.tokens) << c.text;
  }
  // Split ends at an embedded NUL; the tokenizer reads the whole string.
  const std::string withNul("a,b\0c,d", 7);
  EXPECT_EQ(StringUtil::Split(withNul, ","), Tokens({"a", "b"}));
  Tokens out;
  // The tokens are "a", then 'b', NUL and 'c' together, then "d": the NUL is an ordinary character
  // here.
  EXPECT_EQ(StringUtil::StringTokenize(withNul, ",", out), 3);
  EXPECT_EQ(out.back(), "d");
  EXPECT_EQ(StringUtil::Split(std::wstring(L"x\u00e9;;y"), std::wstring(L";")),
            std::list<std::wstring>({L"x\u00e9", L"y"}));
}

TEST_F(StringUtilTest, SplitIsSafeOnSeveralThreads) {
  // Each thread splits a text of its own: for t = 2 it is "2,22,,222", which gives 2, 22 and 222.
  // If the position were kept in state shared between calls, as strtok does, one thread's calls
  // would disturb another's tokens.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. The threads only
    // count mismatches in the atomic, and the one check is made after all of them are joined.
    threads.emplace_back([t, &wrong] {
      const std::string tag = std::to_string(t);
      const std::string text = tag + "," + tag + tag + ",," + tag + tag + tag;
      const Tokens expected = {tag, tag + tag, tag + tag + tag};
      const std::wstring wtext = QString::fromStdString(text).toStdWString();
      for (int i = 0; i < 3000; ++i) {
        if (StringUtil::Split(text, ",") != expected) ++wrong;
        if (StringUtil::Split(wtext, L",").size() != 3) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(StringUtilTest, Trim) {
  struct Case {
    std::string text, both, left, right;
  };
  // Space, tab, CR, LF and control characters such as 0x01 and 0x1D are trimmed; 0x1E and the
  // bytes of a no-break space stay. The literal after \x1E is split because 'a' is a hex digit and
  // would be read as part of the escape.
  const std::vector<Case> cases = {
      {" \tx \r\n", "x", "x \r\n", " \tx"},
      {"\x1E" "a ", "\x1E" "a", "\x1E" "a ", "\x1E" "a"},
      {"a\xC2\xA0", "a\xC2\xA0", "a\xC2\xA0", "a\xC2\xA0"},
      {" \x01\x1D \t", "", "", ""},
      {"", "", "", ""},
      {"a b", "a b", "a b", "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::Trim(c.text.c_str()), c.both) << c.text;
    EXPECT_EQ(StringUtil::TrimLeft(c.text.c_str()), c.left) << c.text;
    EXPECT_EQ(StringUtil::TrimRight(c.text.c_str()), c.right) << c.text;
    std::string inPlace = c.text;
    EXPECT_EQ(&StringUtil::Trim(inPlace), &inPlace);
    EXPECT_EQ(inPlace, c.both);
    inPlace = c.text;
    EXPECT_EQ(StringUtil::TrimLeft(inPlace), c.left);
    inPlace = c.text;
    EXPECT_EQ(StringUtil::TrimRight(inPlace), c.right);

    // Latin-1 turns each byte into the character of the same value, so C2 A0 becomes U+00C2 and
    // U+00A0 and the byte table holds for the wide overloads too. Reading it as UTF-8 would merge
    // the two into one character.
    const std::wstring w = QString::fromLatin1(c.text.data(), static_cast<int>(c.text.size())).toStdWString();
    auto wideOf = [](const std::string& s) {
      return QString::fromLatin1(s.data(), static_cast<int>(s.size())).toStdWString();
    };
    EXPECT_EQ(StringUtil::Trim(w.c_str()), wideOf(c.both));
    EXPECT_EQ(StringUtil::TrimLeft(w.c_str()), wideOf(c.left));
    EXPECT_EQ(StringUtil::TrimRight(w.c_str()), wideOf(c.right));
    std::wstring wInPlace = w;
    EXPECT_EQ(StringUtil::Trim(wInPlace), wideOf(c.both));
    wInPlace = w;
    EXPECT_EQ(StringUtil::TrimLeft(wInPlace), wideOf(c.left));
    wInPlace = w;
    EXPECT_EQ(StringUtil::TrimRight(wInPlace), wideOf(c.right));
  }
  EXPECT_EQ(StringUtil::Trim(static_cast<const char*>(nullptr)), "");
  // The wide form does not trim Unicode spaces either: the ideographic space and the no-break
  // space both stay.
  EXPECT_EQ(StringUtil::Trim(L"\u3000x\u00a0"), L"\u3000x\u00a0");
}

TEST_F(StringUtilTest, AsciiCaseChanges) {
  // Only ASCII letters change, so U+00C4 stays although it has a lower-case form. The signs '@',
  // '[', '`' and '{' are the direct neighbours of the letter ranges and would reveal a bound that
  // is off by one.
  EXPECT_EQ(StringUtil::MakeLowerString(std::wstring(L"AbZ\u00c4@[")), L"abz\u00c4@[");
  EXPECT_EQ(StringUtil::MakeUpperString(std::wstring(L"azB\u00e4`{")), L"AZB\u00e4`{");
  std::string narrow = "AbZ\xC3\x84";
  StringUtil::MakeLowerString(narrow);
  EXPECT_EQ(narrow, "abz\xC3\x84");
}

TEST_F(StringUtilTest, Base64RoundTrips) {
  // Lengths of one, two and three bytes end in two, one and no padding signs, so each kind of
  // ending is covered.
  const QStringList texts = {"", "f", "fo", "foo", QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80")};
  for (const QString& text : texts) EXPECT_EQ(StringUtil::Base64ToQStr(StringUtil::QStrToBase64(text)), text);
  EXPECT_EQ(StringUtil::QStrToBase64("fo"), "Zm8=");
  // 100 bytes encode to 136 characters, well over the 76 at which MIME encoders break lines, so a
  // line break put into the output would show.
  EXPECT_EQ(StringUtil::QStrToBase64(QString(100, 'a')).indexOf('\n'), -1);
  // Characters outside the alphabet are skipped; the text ends at its first NUL.
  EXPECT_EQ(StringUtil::Base64ToQStr("Zm9v\nYmFy"), "foobar");
  EXPECT_EQ(StringUtil::Base64ToQStr(QString::fromWCharArray(L"Zm9v\0YmFy", 9)), "foo");
}

TEST_F(StringUtilTest, UrlEncodeRoundTrips) {
  // A space becomes '+', as in form data, and a non-ASCII character is escaped byte by byte from
  // its UTF-8 form with upper-case digits.
  EXPECT_EQ(StringUtil::QUrlEncode(QString::fromUtf8("a b&\xC3\xA9")), "a+b%26%C3%A9");
  EXPECT_EQ(StringUtil::QUrlEncode("-_.~AZaz09"), "-_.~AZaz09");
  EXPECT_EQ(StringUtil::QUrlEncode("+%#=/?"), "%2B%25%23%3D%2F%3F");
  const QStringList texts = {"", "plain", "a b+c", "50% #1 & =", QString::fromUtf8("\xE4\xB8\xAD\xF0\x9F\x98\x80\n")};
  for (const QString& text : texts) {
    QByteArray encoded = StringUtil::QUrlEncode(text).toLatin1();
    // fromPercentEncoding leaves '+' alone, so the pluses that stand for spaces are turned back
    // first. A plus from the text is not affected, since it was encoded as %2B.
    encoded.replace('+', ' ');
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)), text);
  }
}

TEST_F(StringUtilTest, QueryStringKeepsEveryValueIntact) {
  QJsonObject object;
  object["space"] = "a b";
  object["plus"] = "1+2";
  object["hash"] = "x#frag";
  // If the percent sign were left as it is, a reader would decode %41 and get "50A"; as %2541 the
  // value survives.
  object["percent"] = "50%41";
  object["amp"] = "k=v&z=1";
  object["accent"] = QString::fromUtf8("\xC3\xA9");
  object["flag"] = true;
  object["num"] = 1;
  object["empty"] = "";
  object["nested"] = QJsonObject{{"a", 1}};
  object["list"] = QJsonArray{1, 2};
  const QString query = StringUtil::jsonObjectToQueryString(object);

  EXPECT_FALSE(query.contains('#'));
  EXPECT_FALSE(query.contains(' '));
  // Spaces are written as %20 here, unlike in QUrlEncode, because QUrlQuery does not read '+' as a
  // space.
  EXPECT_FALSE(query.contains('+'));
  // QJsonObject keeps its keys sorted, so the query begins with accent however the values were
  // inserted. The checks below rely on that order: flag follows empty, hash follows flag, and num,
  // percent, plus and space end the query.
  EXPECT_TRUE(query.startsWith("accent=")) << query.toStdString();
  EXPECT_TRUE(query.contains("&empty=&")) << query.toStdString();
  EXPECT_TRUE(query.contains("flag=true&hash=x%23frag&")) << query.toStdString();
  EXPECT_TRUE(query.contains("&num=1&percent=50%2541&plus=1%2B2&space=a%20b")) << query.toStdString();

  // Read back by a standard parser, every text value comes out as it went in.
  QUrlQuery parsed(query);
  const QStringList keys = object.keys();
  QStringList parsedKeys;
  for (const auto& item : parsed.queryItems(QUrl::FullyDecoded)) parsedKeys << item.first;
  EXPECT_EQ(parsedKeys, keys);
  for (const QString& key : QStringList{"space", "plus", "hash", "percent", "amp", "accent", "empty"}) {
    EXPECT_EQ(parsed.queryItemValue(key, QUrl::FullyDecoded), object.value(key).toString()) << key.toStdString();
  }
  // The nested object keeps its key, as the comparison of the key lists shows, but its value is
  // empty.
  EXPECT_TRUE(parsed.queryItemValue("nested").isEmpty());
  EXPECT_TRUE(StringUtil::jsonObjectToQueryString(QJsonObject()).isEmpty());
}

TEST_F(StringUtilTest, ReparsePathUsesOneSeparator) {
  struct Case {
    std::wstring in, out;
  };
  // Each pair of separators becomes one slash in a single pass, so three backslashes in a row
  // leave two slashes. The leading pair of a network path shrinks in the same way.
  const std::vector<Case> cases = {
      {L"C:\\a\\\\b", L"C:/a/b"},
      {L"C:/a//b", L"C:/a/b"},
      {L"\\\\server\\share", L"/server/share"},
      {L"a\\\\\\b", L"a//b"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtil::ReparsePath(c.in), c.out);
}

TEST_F(StringUtilTest, CompareVersion) {
  struct Case {
    const char *version, *other;
    bool newer;
  };
  // Parts compare as numbers, so 1.10 is newer than 1.9, and equal versions are not newer. The
  // table also fixes results that numeric order alone does not give: "2" is not newer than "1.9",
  // and "1.02" is newer than "1.2". A part too large for 32 bits still counts as larger than 1.
  const std::vector<Case> cases = {
      {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.2", "1.2", false},    {"1.2.0", "1.2", false},
      {"1.02", "1.2", true},   {"2", "1.9", false},    {"2.0.0.1", "2.0.0.0", true}, {"1..2", "1.3", false},
      {" 3.x", "2.9", true},   {"-1.0", "0.0", false}, {"", "", false},          {"99999999999.0", "1.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::compareVersion(c.version, c.other), c.newer) << c.version << " vs " << c.other;
  }
}
