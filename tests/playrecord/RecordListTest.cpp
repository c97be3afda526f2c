// Pure rules of the play records and progress lists: the lenient integer read, the merge, the
// list text and the load of stored text.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <climits>
#include <vector>

#include "framework/vexo/playerRecord/VexoPlayerRecordTraits.h"
#include "RecordTestData.h"

namespace {

using playrecordtest::rec;

QJsonValue jsonOf(const char* text) {
  // Wrapped in an array so that scalars parse too.
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

}  // namespace

TEST(ReadJsonInt, Table) {
  struct Row {
    const char* json;
    int expected;
  } rows[] = {
      {"12", 12},          {"-7", -7},          {"0", 0},           {"12.0", 12},       {"12.5", 0},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", 0}, {"3000000000", 0}, {"-2147483649", 0},
      {"1e300", 0},        {"\"12\"", 12},      {"\"-12\"", -12},   {"\"12a\"", 0},     {"\"x\"", 0},
      {"\"\"", 0},         {"\"2147483648\"", 0}, {"\"12.5\"", 0},  {"null", 0},        {"true", 0},
      {"false", 0},        {"[1]", 0},          {"{\"a\":1}", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(readJsonInt(jsonOf(row.json)), row.expected) << row.json;
  EXPECT_EQ(readJsonInt(QJsonValue(QJsonValue::Undefined)), 0);
  EXPECT_EQ(readJsonInt(QJsonObject().value("missing")), 0);
}

TEST(RecordMerge, Table) {
  // Each case: the stored list (vid, cid, pid), one incoming record, and which stored records it
  // overwrites (by index) or -1 when it is appended.
  struct Row {
    const char* name;
    std::vector<VexoPlayerRecordData> stored;
    VexoPlayerRecordData incoming;
    std::vector<int> overwritten;
  } rows[] = {
      {"vid match", {rec(10, 1, 2)}, rec(10, 5, 6), {0}},
      {"cid match", {rec(10, 1, 2)}, rec(11, 1, 6), {0}},
      {"pid match", {rec(10, 1, 2)}, rec(11, 5, 2), {0}},
      {"no shared id", {rec(10, 1, 2)}, rec(11, 5, 6), {}},
      {"all-zero ids never match", {rec(0, 0, 0)}, rec(0, 0, 0), {}},
      {"zero vid does not match a zero vid", {rec(0, 1, 2)}, rec(0, 5, 6), {}},
      {"zero ids in stored record only", {rec(10, 0, 0)}, rec(10, 5, 6), {0}},
      {"two records, one by vid and one by cid", {rec(10, 1, 2), rec(20, 3, 4), rec(30, 5, 6)}, rec(10, 3, 9), {0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VexoPlayerRecordList list;
    for (const auto& d : row.stored) list.merge(d);
    ASSERT_EQ(list.size(), static_cast<int>(row.stored.size()));
    VexoPlayerRecordData in = row.incoming;
    in.sid = 77;
    in.updateTime = 1700000000;
    in.from = 3;
    in.isSynced = true;
    list.merge(in);
    const int expectedSize = static_cast<int>(row.stored.size()) + (row.overwritten.empty() ? 1 : 0);
    ASSERT_EQ(list.size(), expectedSize);
    std::vector<int> changed;
    for (int i = 0; i < list.size(); ++i) {
      const VexoPlayerRecordData& d = list.at(i).data;
      EXPECT_EQ(d.from, 7);  // the caller's from is never taken
      EXPECT_FALSE(d.isSynced);
      if (d.sid == 77) {
        changed.push_back(i);
        EXPECT_EQ(d.vid, in.vid);
        EXPECT_EQ(d.cid, in.cid);
        EXPECT_EQ(d.pid, in.pid);
        EXPECT_EQ(d.updateTime, in.updateTime);
      }
    }
    if (row.overwritten.empty()) {
      EXPECT_EQ(changed, std::vector<int>{expectedSize - 1});  // appended last
    } else {
      EXPECT_EQ(changed, row.overwritten);  // in place
    }
  }
}

TEST(RecordMerge, EndFlagIsDerived) {
  struct Row {
    int watchTime, duration;
    bool isEnd;
  } rows[] = {{0, 0, true}, {59, 60, false}, {60, 60, true}, {61, 60, true}, {-1, 0, false}, {5, -3, true}};
  for (const Row& row : rows) {
    VexoPlayerRecordList list;
    VexoPlayerRecordData d = rec(1, 0, 0, row.watchTime, row.duration);
    d.isEnd = !row.isEnd;  // the caller's flag is ignored
    list.merge(d);
    EXPECT_EQ(list.at(0).data.isEnd, row.isEnd) << row.watchTime << "/" << row.duration;
    list.merge(d);  // and again through the in-place path
    EXPECT_EQ(list.at(0).data.isEnd, row.isEnd);
  }
}

TEST(RecordMerge, FullListDropsTheOldestOnly) {
  VexoPlayerRecordList list;
  for (int i = 1; i <= 1000; ++i) list.merge(rec(i, 0, 0));
  ASSERT_EQ(list.size(), 1000);

  list.merge(rec(500, 0, 0, 42));  // a match changes in place
  EXPECT_EQ(list.size(), 1000);
  EXPECT_EQ(list.at(0).data.vid, 1);
  EXPECT_EQ(list.at(499).data.watchTime, 42);

  list.merge(rec(5000, 0, 0));  // a new one pushes out the first
  EXPECT_EQ(list.size(), 1000);
  EXPECT_EQ(list.at(0).data.vid, 2);
  EXPECT_EQ(list.at(999).data.vid, 5000);

  // A longer list as loaded from a file keeps its length: one drop per new record.
  QJsonArray big;
  for (int i = 0; i < 1005; ++i) big.append(QJsonObject{{"vid", 100000 + i}});
  VexoPlayerRecordList loaded;
  ASSERT_TRUE(loaded.appendFromText(QString::fromUtf8(QJsonDocument(big).toJson())));
  EXPECT_EQ(loaded.size(), 1005);
  loaded.merge(rec(1, 0, 0));
  EXPECT_EQ(loaded.size(), 1005);
  EXPECT_EQ(loaded.at(0).data.vid, 100001);
}

TEST(ProgressMerge, OnePositionPerVid) {
  VexoPlayerProgressList list;
  list.merge({0, 10});
  list.merge({0, 20});  // vid 0 is an ordinary key here
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.at(0).data.watchTime, 20);

  // A stored list holding one vid twice: both change.
  VexoPlayerProgressList dup;
  ASSERT_TRUE(dup.appendFromText(R"([{"vid":7,"watchTime":1},{"vid":8,"watchTime":2},{"vid":7,"watchTime":3}])"));
  dup.merge({7, 99});
  EXPECT_EQ(dup.toText(), R"([{"vid":7,"watchTime":99},{"vid":8,"watchTime":2},{"vid":7,"watchTime":99}])");

  VexoPlayerProgressList full;
  for (int i = 0; i < 1000; ++i) full.merge({i, i});
  full.merge({500, -1});
  EXPECT_EQ(full.size(), 1000);
  EXPECT_EQ(full.at(500).data.watchTime, -1);
  full.merge({1000, 5});
  EXPECT_EQ(full.size(), 1000);
  EXPECT_EQ(full.at(0).data.vid, 1);
  EXPECT_EQ(full.at(999).data.vid, 1000);
}

TEST(RecordListText, EmptySyncedAndFormat) {
  VexoPlayerRecordList list;
  EXPECT_EQ(list.toText(), QString());  // an empty list is the empty text, not "[]"

  VexoPlayerRecordData d = rec(10, 30, 20, 120, 200);
  d.videoType = 1;
  d.updateTime = 1700000000;
  d.fstlvlType = 4;
  d.from = 3;
  list.merge(d);
  EXPECT_EQ(list.toText(),
            R"([{"cid":30,"isEnd":false,"pid":20,"sid":0,"updateTime":1700000000,"vid":10,"videoType":1,"watchTime":120}])");

  list.merge(rec(-5, 0, 0, -3, 0));
  list.forEach([](VexoPlayerRecordData& r) { r.isSynced = r.vid == 10; });
  std::vector<quint64> written;
  EXPECT_EQ(list.toText(&written),
            R"([{"cid":0,"isEnd":false,"pid":0,"sid":0,"updateTime":0,"vid":-5,"videoType":0,"watchTime":-3}])");
  EXPECT_EQ(written, std::vector<quint64>{list.at(1).revision});

  list.forEach([](VexoPlayerRecordData& r) { r.isSynced = true; });
  EXPECT_EQ(list.toText(&written), "[]");  // all synced: an empty array
  EXPECT_TRUE(written.empty());

  VexoPlayerProgressList progress;
  EXPECT_EQ(progress.toText(), QString());
  progress.merge({10, 120});
  EXPECT_EQ(progress.toText(), R"([{"vid":10,"watchTime":120}])");
}

TEST(RecordListText, LoadIsLenient) {
  VexoPlayerRecordList list;
  EXPECT_FALSE(list.appendFromText(QString()));
  EXPECT_FALSE(list.appendFromText("{\"vid\":1}"));
  EXPECT_FALSE(list.appendFromText("[{\"vid\":1}"));  // broken
  EXPECT_TRUE(list.appendFromText("[]"));
  EXPECT_EQ(list.size(), 0);

  ASSERT_TRUE(list.appendFromText(
      R"([{"vid":"12","cid":12.5,"pid":"x","duration":"90","fstlvlType":3,"watchTime":90,"isEnd":true,"from":3,"isSynced":true},)"
      R"(7,{"vid":2,"isEnd":false},{"vid":3,"isEnd":1}])"));
  ASSERT_EQ(list.size(), 4);
  const VexoPlayerRecordData& a = list.at(0).data;
  EXPECT_EQ(a.vid, 12);
  EXPECT_EQ(a.cid, 0);
  EXPECT_EQ(a.pid, 0);
  EXPECT_EQ(a.duration, 90);
  EXPECT_EQ(a.fstlvlType, 3);
  EXPECT_TRUE(a.isEnd);
  EXPECT_FALSE(a.isSynced);
  EXPECT_EQ(a.from, 7);
  EXPECT_EQ(list.at(1).data.vid, 0);  // not an object: every field 0
  EXPECT_FALSE(list.at(2).data.isEnd);
  EXPECT_TRUE(list.at(3).data.isEnd);

  // Loaded records come behind the ones already held; each change gets a newer revision.
  VexoPlayerProgressList progress;
  progress.merge({1, 1});
  ASSERT_TRUE(progress.appendFromText(R"([{"vid":2,"watchTime":"75"},{"vid":3,"watchTime":75.5}])"));
  EXPECT_EQ(progress.toText(), R"([{"vid":1,"watchTime":1},{"vid":2,"watchTime":75},{"vid":3,"watchTime":0}])");
  EXPECT_LT(progress.at(0).revision, progress.at(2).revision);
}

TEST(RecordListText, RevisionsNameOneState) {
  VexoPlayerRecordList list;
  list.merge(rec(1, 0, 0));
  list.merge(rec(2, 0, 0));
  std::vector<quint64> sent;
  list.toText(&sent);
  list.merge(rec(2, 0, 0, 50));  // changed after it was sent
  list.merge(rec(3, 0, 0));      // stored after the text was taken
  EXPECT_EQ(list.removeRevisions(sent), 1);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).data.vid, 2);
  EXPECT_EQ(list.at(0).data.watchTime, 50);
  EXPECT_EQ(list.at(1).data.vid, 3);
}

TEST(RecordListText, WriterEscapesTexts) {
  QByteArray out;
  VexoJsonObjectWriter(out).add("a", QString::fromUtf8("q\"b\\n\n\x01 é")).add("b", -1).add("c", true);
  EXPECT_EQ(out, QByteArray("{\"a\":\"q\\\"b\\\\n\\u000a\\u0001 \xc3\xa9\",\"b\":-1,\"c\":true}"));
  // Qt's reader gives back the same text.
  const QJsonDocument doc = QJsonDocument::fromJson(out);
  ASSERT_TRUE(doc.isObject());
  EXPECT_EQ(doc.object().value("a").toString(), QString::fromUtf8("q\"b\\n\n\x01 é"));
}
