// The favourites store: merge and removal rules, the 1000-entry limit, the stored text and its
// lenient load, and changes made before the queued load has run.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <ostream>
#include <vector>

#include "framework/vexo/collect/VexoPlayerCollectStorage.h"
#include "support/PoolBlocker.h"
#include "support/LogCapture.h"

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// One favourite as the tests write it, used both as input to the store and as the result read back
// from its text. Equality covers all four fields, so a wrong type or time fails a comparison just
// like a wrong id.
struct Fav {
  int vid;
  int pid;
  QString createTime;
  int vType;
  bool operator==(const Fav& o) const {
    return vid == o.vid && pid == o.pid && createTime == o.createTime && vType == o.vType;
  }
};

// Being in the namespace of Fav, this operator is found by gtest, which then prints the favourites
// of two differing vectors as values instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Fav& f) {
  return os << "(" << f.vid << "," << f.pid << ",\"" << f.createTime.toStdString() << "\"," << f.vType << ")";
}

VexoPlayerCollectData data(const Fav& f) {
  VexoPlayerCollectData d;
  d.vid = f.vid;
  d.pid = f.pid;
  d.createTime = f.createTime;
  d.vType = f.vType;
  return d;
}

// The favourites that a list text holds, in order.
std::vector<Fav> parse(const QString& text) {
  // Text that is not a JSON array gives an empty vector, so the empty text of an empty list needs
  // no special case. A missing id reads as 0 and a missing time as the empty string.
  std::vector<Fav> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) {
    const QJsonObject o = v.toObject();
    out.push_back(Fav{o.value("vid").toInt(), o.value("pid").toInt(), o.value("createTime").toString(),
                      o.value("vType").toInt()});
  }
  return out;
}

class CollectStoreTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    // The folder is created before a test opens a store. mkpath() also succeeds when the folder is
    // already there.
    ASSERT_TRUE(QDir().mkpath(appDataFolder() + "/VEXO"));
  }
  QString datFile() { return appDataFolder() + "/VEXO/VEXOPCC/dat/collect.dat"; }

  // Leaves a stored text in "collect.dat" as an earlier run would have.
  static void writeStoredList(const QString& text) {
    // setValue() plants the text as it is, past the merge rules, so malformed lists can be stored
    // too. The store is gone when the function returns, and the test then reads the text through
    // another object.
    VexoPlayerCollectStorage store;
    store.init();
    store.setValue(QString("list"), text);
  }
  // The default "x" tells a missing key from a stored empty text: both would otherwise read as
  // empty.
  static QString storedList(VexoPlayerCollectStorage& store) { return store.getValue(QString("list"), QString("x")); }
};

}  // namespace

TEST_F(CollectStoreTest, MergeAndRemovalTable) {
  using Op = std::function<void(VexoPlayerCollectStorage&)>;
  // The favourite is captured by value because the returned operation runs long after this call
  // has ended.
  auto add = [](Fav f) -> Op { return [f](VexoPlayerCollectStorage& s) { s.updateValue(data(f)); }; };
  auto clearOne = [](int vid, int pid) -> Op { return [=](VexoPlayerCollectStorage& s) { s.clearOne(vid, pid); }; };
  // An update needs both ids to match, and zero counts as an id there. A removal treats zero as
  // "not given" and drops the first favourite that matches either id: clearOne(6, 7) on (5,7),
  // (6,8) removes (5,7) through its pid, although the second one has vid 6.
  struct Row {
    const char* name;
    std::vector<Fav> before;
    Op op;
    std::vector<Fav> after;
  } rows[] = {
      {"same pair refreshes in place",
       {{5, 7, "a", 1}, {6, 1, "b", 0}},
       add({5, 7, "c", 2}),
       {{5, 7, "c", 2}, {6, 1, "b", 0}}},
      {"same vid, other pid adds", {{5, 7, "a", 1}}, add({5, 8, "b", 1}), {{5, 7, "a", 1}, {5, 8, "b", 1}}},
      {"same pid, other vid adds", {{5, 7, "a", 1}}, add({6, 7, "b", 1}), {{5, 7, "a", 1}, {6, 7, "b", 1}}},
      {"zero ids are compared like any other", {{0, 0, "a", 0}}, add({0, 0, "b", 4}), {{0, 0, "b", 4}}},
      {"removal by vid takes the older", {{5, 7, "a", 0}, {5, 8, "b", 0}}, clearOne(5, 0), {{5, 8, "b", 0}}},
      {"removal by pid", {{5, 7, "a", 0}, {6, 8, "b", 0}}, clearOne(0, 8), {{5, 7, "a", 0}}},
      {"removal by either id, first in order", {{5, 7, "a", 0}, {6, 8, "b", 0}}, clearOne(6, 7), {{6, 8, "b", 0}}},
      {"zero ids remove nothing", {{0, 0, "a", 0}, {5, 0, "b", 0}}, clearOne(0, 0), {{0, 0, "a", 0}, {5, 0, "b", 0}}},
      {"no match removes nothing", {{5, 7, "a", 0}}, clearOne(9, 9), {{5, 7, "a", 0}}},
      {"remove all", {{5, 7, "a", 0}, {6, 8, "b", 0}}, [](VexoPlayerCollectStorage& s) { s.clearAll(); }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VexoPlayerCollectStorage store;
    store.init();
    // The rows share one "collect.dat", so the list left by the row before has to go first.
    store.clearAll();
    for (const Fav& f : row.before) store.updateValue(data(f));
    // This changes the stored text but not the list in memory. An operation that skipped the write
    // when nothing matched would leave "stale" behind and fail the last check.
    store.setValue(QString("list"), QString("stale"));
    row.op(store);
    EXPECT_EQ(parse(store.getPull2ServerData()), row.after);
    // Every operation rewrites the stored text, also when nothing changed.
    EXPECT_EQ(storedList(store), store.getPull2ServerData());
  }
}

// A match on one id is enough: (9,7) is found through pid 7 and (6,9) through vid 6. (0,0) is not
// found even though a favourite with pid 0 exists, and (0,6) is not, because 6 is there only as a
// vid.
TEST_F(CollectStoreTest, ContainsMatchesAnyNonZeroId) {
  VexoPlayerCollectStorage store;
  store.init();
  store.updateValue(data({5, 7, "", 0}));
  store.updateValue(data({6, 0, "", 0}));
  struct Row {
    int vid, pid;
    bool expected;
  } rows[] = {{5, 0, true}, {0, 7, true}, {9, 7, true}, {6, 9, true}, {0, 0, false}, {9, 9, false}, {0, 6, false}};
  for (const Row& row : rows)
    EXPECT_EQ(store.isContainsCollect(row.vid, row.pid), row.expected) << row.vid << "," << row.pid;
}

TEST_F(CollectStoreTest, StoredTextAndRestart) {
  {
    VexoPlayerCollectStorage store;
    store.init();
    // A store without favourites gives the empty text, not "[]".
    EXPECT_EQ(store.getPull2ServerData(), QString());
    store.updateValue(data({5, 7, "2024-05-01 \"noon\"\\ \xC3\xA9", 2}));
    store.updateValue(data({-1, 8, "", 0}));
    // The keys stand in alphabetical order, as QJsonObject sorts them. Quotes and the backslash
    // are escaped, while the accented letter stays as its two UTF-8 bytes; these sit in an
    // ordinary literal because a raw one would not read the \x escapes.
    EXPECT_EQ(storedList(store), R"([{"createTime":"2024-05-01 \"noon\"\\ )"
                                 "\xC3\xA9"
                                 R"(","pid":7,"vType":2,"vid":5},)"
                                 R"({"createTime":"","pid":8,"vType":0,"vid":-1}])");
  }
  // The first store has been destroyed by now, so what follows depends on the file alone, as after
  // a restart.
  ASSERT_TRUE(QFile::exists(datFile()));
  {
    VexoPlayerCollectStorage again;
    again.init();
    EXPECT_EQ(parse(again.getPull2ServerData()),
              (std::vector<Fav>{{5, 7, "2024-05-01 \"noon\"\\ \xC3\xA9", 2}, {-1, 8, "", 0}}));
    // An empty list is stored as the empty text, which loads as an empty list.
    again.clearOne(5, 0);
    // The remaining favourite has vid -1 and is reached by its pid. This empties the list.
    again.clearOne(0, 8);
    EXPECT_EQ(storedList(again), QString());
  }
  VexoPlayerCollectStorage third;
  third.init();
  EXPECT_EQ(third.getPull2ServerData(), QString());
}

TEST_F(CollectStoreTest, LenientLoad) {
  // No element is skipped: six go in and six favourites come out. The texts "12" and "3" read as
  // numbers, 2.0 reads as 2, and 1.5, "7a", true, arrays and objects read as 0. Elements that are
  // not objects become all-zero favourites.
  writeStoredList(R"([{"vid":"12","pid":7,"vType":"3","createTime":1700000000},)"
                  R"({"vid":1.5,"pid":"7a","vType":2.0,"createTime":"2024-01-01 10:00:00"},)"
                  R"(3,"x",null,{"vid":true,"pid":[1],"vType":{},"createTime":null}])");
  VexoPlayerCollectStorage store;
  store.init();
  const Fav zero{0, 0, "", 0};
  EXPECT_EQ(parse(store.getPull2ServerData()),
            (std::vector<Fav>{{12, 7, "1.7e+09", 3}, {0, 0, "2024-01-01 10:00:00", 2}, zero, zero, zero, zero}));

  // A value that is not an array loads nothing, and says nothing about it.
  for (const char* text : {"", "{}", "[1,", "5", "\"[]\""}) {
    SCOPED_TRACE(text);
    writeStoredList(text);
    VexoPlayerCollectStorage other;
    other.init();
    EXPECT_EQ(other.getPull2ServerData(), QString());
  }
  // Six stores read a list here, one above and five in the loop. writeStoredList() calls init() as
  // well, so the count may be higher and only the lower bound is checked.
  int loads = 0;
  for (const QByteArray& line : logLines()) {
    EXPECT_FALSE(line.contains("] [error] [VexoPlayerCollectStorage::")) << line.constData();
    // The log lines still carry the carriage return of their line ending, so the match has to
    // include it.
    loads += line.endsWith("] initList4CollectData\r") ? 1 : 0;
  }
  EXPECT_GE(loads, 6);
}

TEST(CollectTraits, NumericCreateTimeReadsLikePrintfG) {
  struct Row {
    const char* json;
    const char* expected;
  } rows[] = {
      {"1700000000", "1.7e+09"},
      {"1234567", "1.23457e+06"},
      {"123456", "123456"},
      {"100", "100"},
      {"0", "0"},
      {"1.5", "1.5"},
      {"-0.5", "-0.5"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"3.14159265", "3.14159"},
      {"-2.5e-7", "-2.5e-07"},
  };
  for (const Row& row : rows) {
    // The number is spliced in as JSON text, so it passes through the parser just as a stored
    // value does.
    const QJsonValue element =
        QJsonDocument::fromJson(QByteArray(R"([{"createTime":)") + row.json + "}]").array().at(0);
    EXPECT_EQ(VexoPlayerCollectTraits::fromJson(element).createTime, QString(row.expected)) << row.json;
  }
}

TEST_F(CollectStoreTest, FullListDropsTheOldestForANewFavouriteOnly) {
  VexoPlayerCollectStorage store;
  store.init();
  // Equal vid and pid make each favourite distinct, so the list is exactly full and favourite i
  // sits at index i - 1.
  for (int i = 1; i <= 1000; ++i) store.updateValue(data({i, i, "", 0}));
  store.updateValue(data({500, 500, "again", 1}));  // a refresh removes nothing
  std::vector<Fav> list = parse(store.getPull2ServerData());
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.front().vid, 1);
  EXPECT_EQ(list[499], (Fav{500, 500, "again", 1}));
  // The new pair finds no match in the full list, so vid 1 leaves at the front and 1001 joins at
  // the back.
  store.updateValue(data({1001, 1001, "", 0}));
  list = parse(store.getPull2ServerData());
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.front().vid, 2);
  EXPECT_EQ(list.back().vid, 1001);
}

// The limit is not applied on loading, and an addition to an overlong list removes just one entry:
// 1002 - 1 + 1 = 1002. The list therefore never shrinks to 1000 by additions alone.
TEST_F(CollectStoreTest, LongerStoredListLoadsWholeAndShrinksByOne) {
  QJsonArray array;
  for (int i = 1; i <= 1002; ++i) array.append(QJsonObject{{"vid", i}, {"pid", i}});
  writeStoredList(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
  VexoPlayerCollectStorage store;
  store.init();
  EXPECT_EQ(parse(store.getPull2ServerData()).size(), 1002u);
  store.updateValue(data({2000, 2000, "", 0}));
  const std::vector<Fav> list = parse(store.getPull2ServerData());
  ASSERT_EQ(list.size(), 1002u);
  EXPECT_EQ(list.front().vid, 2);
}

TEST_F(CollectStoreTest, ChangesBeforeTheLoadKeepStoredFavourites) {
  writeStoredList(R"([{"createTime":"a","pid":1,"vType":0,"vid":1},{"createTime":"b","pid":2,"vType":0,"vid":2}])");
  VexoPlayerCollectStorage store;
  {
    // The blocker has to exist before init() queues the load; otherwise the load could finish
    // before the updates, and the test would prove nothing.
    vxtest::PoolBlocker blocker;  // the queued load waits behind every task thread
    store.init();
    store.updateValue(data({2, 2, "b2", 1}));
    store.updateValue(data({3, 3, "c", 0}));
    // The stored favourite 1 is already visible, although the queued load cannot have run.
    EXPECT_TRUE(store.isContainsCollect(1, 0));
  }
  const std::vector<Fav> expected{{1, 1, "a", 0}, {2, 2, "b2", 1}, {3, 3, "c", 0}};
  EXPECT_EQ(parse(store.getPull2ServerData()), expected);
  EXPECT_EQ(parse(storedList(store)), expected);
  // The queued load finds nothing left to do once the pool runs again.
  vxtest::waitUntil([] { return false; }, 100);
  // The wait above has a condition that never holds, so it lasts its full time and gives the load
  // a chance to run. A second load into the list would show here as duplicates or as "b2" turned
  // back into "b".
  EXPECT_EQ(parse(store.getPull2ServerData()), expected);
}
