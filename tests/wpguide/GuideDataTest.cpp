// The wallpaper guide's answers read into their records: lenient fields, missing members, wrong kinds.
#include <gtest/gtest.h>

#include <QStringList>

#include "framework/vexo/wpGuide/WallPaperGuideData.h"

namespace {

// A record as text: the result, then every field.
QString describe(bool ok, const WallPaperPreLoadConf& c) {
  // Flattens the record to one line, so a single comparison covers every field and a failure shows
  // them all. An empty text leaves nothing between two bars.
  return QStringList{ok ? "true" : "false", QString::number(c.code), c.msg, c.md5str, c.softName, c.softUrl}.join('|');
}

QString describe(const WallPaperData& w) {
  return QStringList{QString::number(w.id), QString::number(w.wallpaperId), w.wallpaperUrl,
                     QString::number(w.wallpaperSort)}
      .join(',');
}

// Fields are joined by commas, and the wallpapers follow in brackets, separated by semicolons. A
// tab with nothing set reads ",,0,,0,0,0,[]": empty texts, zero numbers and an empty list.
QString describe(const WallPaperGuideVodTabItem& t) {
  QStringList wallpapers;
  for (const WallPaperData& w : t.wallpapers) wallpapers << describe(w);
  return QStringList{t.id,
                     t.tabName,
                     QString::number(t.videoPointTime),
                     t.buttonTitle,
                     QString::number(t.displayDuration),
                     QString::number(t.promptToOpenApp),
                     QString::number(t.tabDimension),
                     "[" + wallpapers.join(';') + "]"}
      .join(',');
}

QString describe(bool ok, const WallPaperGuideVodTabData& d) {
  QStringList tabs;
  // Tabs are put in braces and joined without a separator, so their number and order can be read
  // from the text.
  for (const WallPaperGuideVodTabItem& t : d.data) tabs << "{" + describe(t) + "}";
  return QStringList{ok ? "true" : "false", QString::number(d.code), d.msg, d.spareText1, d.spareText2, tabs.join("")}
      .join('|');
}

// Every field holds a value that a fresh record would not have. That makes it visible whether
// parse kept a field, cleared it or wrote a new value.
WallPaperPreLoadConf oldConf() {
  WallPaperPreLoadConf c;
  c.code = 77;
  c.msg = "old-msg";
  c.md5str = "old-md5";
  c.softName = "old-name";
  c.softUrl = "old-url";
  return c;
}

// Includes one tab, which shows whether parse replaces the list, leaves it alone or appends to it.
WallPaperGuideVodTabData oldTabs() {
  WallPaperGuideVodTabData d;
  d.code = 77;
  d.msg = "old-msg";
  d.spareText1 = "spare1";
  d.spareText2 = "spare2";
  WallPaperGuideVodTabItem tab;
  tab.id = "old";
  d.data << tab;
  return d;
}

}  // namespace

TEST(WallPaperPreLoadConf, AnswersReadIntoAnUsedRecord) {
  // Text that is no JSON object, and the empty object, change nothing. An object with any member
  // is accepted as a head, and a missing code then reads as 0.
  const QString untouched = "false|77|old-msg|old-md5|old-name|old-url";
  // The result depends on "data" being an array, not on the code: 1 and -5 still give true. Only
  // the first element is used, and an empty array keeps the old texts. Numbers may arrive as text,
  // so "200" gives 200, but 2.5, true and 3000000000 (too large for an int) give 0. Texts may
  // arrive as numbers, so 12 gives "12" and 1.5e10 gives "1.5e+10"; null, booleans, arrays and
  // objects give an empty text.
  struct Row {
    const char* text;
    QString expected;
  } rows[] = {
      {"", untouched},
      {"not json", untouched},
      {"[{\"code\":200}]", untouched},
      {"{}", untouched},
      {"5", untouched},
      // The head is written before "data" is looked at.
      {R"({"code":0})", "false|0||old-md5|old-name|old-url"},
      {R"({"code":200,"msg":"ok","data":{"md5str":"AB"}})", "false|200|ok|old-md5|old-name|old-url"},
      {R"({"code":200,"msg":"ok","data":[]})", "true|200|ok|old-md5|old-name|old-url"},
      {R"({"code":1,"msg":"m","data":[{"md5str":"AB","softName":"n","softUrl":"http://h/w.dll"},)"
       R"({"md5str":"CD","softName":"x","softUrl":"y"}]})",
       "true|1|m|AB|n|http://h/w.dll"},
      {R"({"data":[{"md5str":12,"softName":2.5,"softUrl":1.5e10}]})", "true|0||12|2.5|1.5e+10"},
      {R"({"code":"200","msg":1234567,"data":[{"md5str":null,"softName":true,"softUrl":[]}]})",
       "true|200|1234567|||"},
      {R"({"code":"0","msg":false,"data":[5]})", "true|0||||"},
      {R"({"code":"abc","msg":{},"data":[{}]})", "true|0||||"},
      {R"({"code":2.5,"data":[]})", "true|0||old-md5|old-name|old-url"},
      {R"({"code":true,"data":[]})", "true|0||old-md5|old-name|old-url"},
      {R"({"code":3000000000,"msg":12,"data":[]})", "true|0|12|old-md5|old-name|old-url"},
      {R"({"code":-5,"msg":"\u58c1\u7eb8","data":[[1,2]]})", "true|-5|\u58c1\u7eb8|||"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Filled anew for each row, so nothing from an earlier answer can pass for a kept value.
    WallPaperPreLoadConf conf = oldConf();
    const bool ok = WallPaperPreLoadConf::parse(QString::fromUtf8(row.text), &conf);
    EXPECT_EQ(row.expected, describe(ok, conf));
  }
  // A null target gives false even for an answer that would otherwise be accepted.
  EXPECT_FALSE(WallPaperPreLoadConf::parse(R"({"code":200,"data":[]})", nullptr));
}

TEST(WallPaperGuideVodTabData, AnswersReadIntoAnUsedRecord) {
  // The old tab stays only as long as "data" is not an array. The spare texts are in no answer, so
  // they survive every row.
  const QString untouched = "false|77|old-msg|spare1|spare2|{old,,0,,0,0,0,[]}";
  // What an element becomes when it is no object or has none of the known members.
  const QString zeroTab = "{,,0,,0,0,0,[]}";
  // An array replaces the old list, even when it is empty. Wallpapers that are no array give an
  // empty list, while a wrong element inside the array still takes a place: [3, {"id":"4", ...}]
  // gives two entries, the first all zero. Integers follow the same rules as in the record above:
  // "12" is 12 and -2147483648 just fits, but 2147483648, true and 1.5 become 0.
  struct Row {
    const char* text;
    QString expected;
  } rows[] = {
      {"", untouched},
      {"{]", untouched},
      {"[]", untouched},
      {"{}", untouched},
      {R"({"code":0})", "false|0||spare1|spare2|{old,,0,,0,0,0,[]}"},
      {R"({"code":200,"msg":"ok","data":{"id":"x"}})", "false|200|ok|spare1|spare2|{old,,0,,0,0,0,[]}"},
      {R"({"code":200,"data":[]})", "true|200||spare1|spare2|"},
      {R"({"code":200,"msg":"ok","data":[{"id":"t1","tabName":"Tab","videoPointTime":30,"buttonTitle":"Go",)"
       R"("displayDuration":5,"promptToOpenApp":1,"tabDimension":2,"wallpapers":[)"
       R"({"id":1,"wallpaperId":11,"wallpaperUrl":"http://w/1","wallpaperSort":2},)"
       R"({"id":2,"wallpaperId":12,"wallpaperUrl":"http://w/2","wallpaperSort":1}]},{"id":"t2"}]})",
       "true|200|ok|spare1|spare2|{t1,Tab,30,Go,5,1,2,[1,11,http://w/1,2;2,12,http://w/2,1]}{t2,,0,,0,0,0,[]}"},
      // Elements that are no objects still count, with every field at its default.
      {R"({"data":[7,"x",null,[]]})", "true|0||spare1|spare2|" + zeroTab + zeroTab + zeroTab + zeroTab},
      {R"({"data":[{"wallpapers":{"id":1}},{"wallpapers":"a"},{}]})",
       "true|0||spare1|spare2|" + zeroTab + zeroTab + zeroTab},
      {R"({"data":[{"wallpapers":[3,{"id":"4","wallpaperId":"0","wallpaperUrl":5,"wallpaperSort":null}]}]})",
       "true|0||spare1|spare2|{,,0,,0,0,0,[0,0,,0;4,0,5,0]}"},
      {R"({"data":[{"id":7,"tabName":2.5,"videoPointTime":"12","buttonTitle":false,"displayDuration":"0",)"
       R"("promptToOpenApp":true,"tabDimension":1.5}]})",
       "true|0||spare1|spare2|{7,2.5,12,,0,0,0,[]}"},
      {R"({"data":[{"videoPointTime":-2147483648,"displayDuration":2147483648,"tabDimension":"9"}]})",
       "true|0||spare1|spare2|{,,-2147483648,,0,0,9,[]}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    WallPaperGuideVodTabData data = oldTabs();
    const bool ok = WallPaperGuideVodTabData::parse(QString::fromUtf8(row.text), &data);
    EXPECT_EQ(row.expected, describe(ok, data));
  }
  EXPECT_FALSE(WallPaperGuideVodTabData::parse(R"({"data":[]})", nullptr));
}

TEST(WallPaperGuideVodTabData, CopiesOwnTheirTabs) {
  WallPaperGuideVodTabData data;
  ASSERT_TRUE(WallPaperGuideVodTabData::parse(
      R"({"code":200,"data":[{"id":"a","wallpapers":[{"wallpaperUrl":"u"}]}]})", &data));
  data.spareText1 = "s";
  WallPaperGuideVodTabData copy = data;
  // Changes the original at both levels after the copy was taken. The copy must keep "a" and "u",
  // so neither the tabs nor the wallpapers inside them may be shared for writing.
  data.data[0].wallpapers[0].wallpaperUrl = "changed";
  data.data[0].id = "changed";
  EXPECT_EQ("true|200||s||{a,,0,,0,0,0,[0,0,u,0]}", describe(true, copy));
  // Moving has to carry the nested lists along unchanged.
  WallPaperGuideVodTabData moved = std::move(copy);
  EXPECT_EQ("true|200||s||{a,,0,,0,0,0,[0,0,u,0]}", describe(true, moved));
}
