// The play records and progress stores on disk: the stored text, the load, and changes made
// before the queued load has run.
#include <gtest/gtest.h>

#include <QDir>

#include "framework/vexo/collect/VexoPlayerCollectStorage.h"
#include "framework/vexo/playerRecord/VexoPlayerProgressStorage.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordStorage.h"
#include "RecordTestData.h"
#include "support/LogCapture.h"
#include "support/PoolBlocker.h"
#include "support/TestEnv.h"

namespace {

using playrecordtest::rec;

class StoreTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(appDataFolder() + "/VEXO"));
  }
  QString datFile(const char* name) { return appDataFolder() + "/VEXO/VEXOPCC/dat/" + name; }

  // Writes the stored text of a store's file as another program would have left it.
  template <class Store>
  void writeStoredList(const QString& text) {
    Store store;
    store.init();
    store.setValue(QString("list"), text);
  }  // the store saves what is pending when it goes
};

}  // namespace

TEST_F(StoreTest, RecordsSurviveARestart) {
  {
    VexoPlayerRecordStorage store;
    store.init();
    store.updateValue(rec(10, 30, 20, 120, 200));
    store.updateValue(rec(11, 0, 0, 60, 60));
    store.updateValue(rec(12, 0, 0));
    store.clearByVid(12);
    EXPECT_EQ(store.getRecordTime(10, 30, 20), 120);
    EXPECT_EQ(store.getRecordTime(10, 0, 0), 0);  // exact ids only
  }
  EXPECT_TRUE(QFile::exists(datFile("record.dat")));

  VexoPlayerRecordStorage again;
  again.init();
  EXPECT_EQ(again.getPull2ServerData(),
            R"([{"cid":30,"isEnd":false,"pid":20,"sid":0,"updateTime":0,"vid":10,"videoType":0,"watchTime":120},)"
            R"({"cid":0,"isEnd":true,"pid":0,"sid":0,"updateTime":0,"vid":11,"videoType":0,"watchTime":60}])");
  EXPECT_EQ(again.getValue(QString("list"), QString("x")), again.getPull2ServerData());

  // Marks are not stored; the next change writes the text without the marked record.
  again.resetStatus(10, 30, 20);
  EXPECT_EQ(again.getValue(QString("list"), QString()).count("\"vid\""), 2);
  again.updateValue(rec(13, 0, 0));
  EXPECT_EQ(again.getValue(QString("list"), QString()).count("\"vid\""), 2);
  again.resetAllStatus();
  EXPECT_EQ(again.getPull2ServerData(), "[]");

  // An empty list is stored as the empty text and loads as an empty list.
  again.clearAll();
  EXPECT_EQ(again.getValue(QString("list"), QString("x")), QString());
  EXPECT_EQ(again.getPull2ServerData(), QString());
}

TEST_F(StoreTest, RemovalsTakeTheFirstExactMatch) {
  // Records with the same vid only exist when they came from the file.
  writeStoredList<VexoPlayerRecordStorage>(R"([{"vid":5,"watchTime":1},{"vid":5,"watchTime":2},{"vid":6}])");
  VexoPlayerRecordStorage loaded;
  loaded.init();
  EXPECT_EQ(loaded.getRecordTime(5, 0, 0), 1);
  loaded.clearByVid(5);
  EXPECT_EQ(loaded.getRecordTime(5, 0, 0), 2);
  loaded.clear(6, 0, 1);  // no exact match: nothing goes
  loaded.clear(6, 0, 0);
  EXPECT_EQ(loaded.getPull2ServerData().count("\"vid\""), 1);
}

TEST_F(StoreTest, ChangesBeforeTheLoadKeepStoredRecords) {
  {
    VexoPlayerRecordStorage store;
    store.init();
    store.updateValue(rec(1, 0, 0, 10));
    store.updateValue(rec(2, 0, 0, 20));
    VexoPlayerProgressStorage progress;
    progress.init();
    progress.updateValue(1, 10);
    progress.updateValue(2, 20);
  }

  VexoPlayerRecordStorage store;
  VexoPlayerProgressStorage progress;
  {
    vxtest::PoolBlocker blocker;  // the queued loads wait behind every task thread
    store.init();
    progress.init();
    store.updateValue(rec(2, 0, 0, 25));
    store.updateValue(rec(3, 0, 0, 30));
    progress.updateValue(2, 25);
    progress.updateValue(3, 30);
  }
  const QString text = store.getPull2ServerData();
  EXPECT_EQ(text.count("\"vid\""), 3) << qPrintable(text);
  EXPECT_EQ(store.getRecordTime(1, 0, 0), 10);
  EXPECT_EQ(store.getRecordTime(2, 0, 0), 25);
  EXPECT_EQ(progress.getProgressTime(1), 10);
  EXPECT_EQ(progress.getProgressTime(2), 25);
  EXPECT_EQ(progress.getProgressTime(3), 30);
  EXPECT_EQ(progress.getValue(QString("list"), QString()),
            R"([{"vid":1,"watchTime":10},{"vid":2,"watchTime":25},{"vid":3,"watchTime":30}])");
  // The queued load finds nothing left to do once the pool runs again.
  EXPECT_TRUE(vxtest::waitUntil([&] { return store.getPull2ServerData() == text; }, 200));
}

TEST_F(StoreTest, ProgressStore) {
  {
    VexoPlayerProgressStorage progress;
    progress.init();
    EXPECT_EQ(progress.getProgressTime(10), 0);
    progress.updateValue(10, 120);
    EXPECT_EQ(progress.getValue(QString("list"), QString()), R"([{"vid":10,"watchTime":120}])");
  }
  writeStoredList<VexoPlayerProgressStorage>(R"([{"vid":"4","watchTime":"75"},{"vid":5,"watchTime":75.5}])");
  VexoPlayerProgressStorage loaded;
  loaded.init();
  EXPECT_EQ(loaded.getProgressTime(4), 75);
  EXPECT_EQ(loaded.getProgressTime(5), 0);
}

TEST_F(StoreTest, WithoutDataFolderTheListStillWorks) {
  ASSERT_TRUE(QDir(appDataFolder() + "/VEXO").removeRecursively());
  VexoPlayerRecordStorage store;
  store.init();
  store.updateValue(rec(1, 0, 0, 5));
  EXPECT_EQ(store.getRecordTime(1, 0, 0), 5);
  EXPECT_EQ(store.getValue(QString("list"), QString("x")), QString());
  EXPECT_FALSE(QDir(appDataFolder() + "/VEXO").exists());
}

// Each list store keeps its own file, and its load writes the lines its own class writes.
bool isEmpty(VexoPlayerProgressStorage& store) { return store.getProgressTime(0) == 0; }
template <class Store>
bool isEmpty(Store& store) {
  return store.getPull2ServerData().isEmpty();
}

class ListStoreTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(appDataFolder() + "/VEXO"));
  }

  // Stores a text that is not a list, then loads it in a fresh store; the new lines of that load.
  // Public: the test names it through this class in a table of member pointers.
 public:
  template <class Store>
  void loadNotAList(const char* store, const char* loadName) {
    {
      Store writer;
      writer.init();
      writer.setValue(QString("list"), QString("{}"));
    }
    const int infoBefore = countLines("info", (std::string(store) + "::init").c_str(), loadName);
    const int errorBefore = countLines("error", (std::string(store) + "::" + loadName).c_str(), "doc error");
    Store reader;
    reader.init();
    EXPECT_TRUE(isEmpty(reader));  // runs the load when it is still queued
    m_infoLines = countLines("info", (std::string(store) + "::init").c_str(), loadName) - infoBefore;
    m_errorLines = countLines("error", (std::string(store) + "::" + loadName).c_str(), "doc error") - errorBefore;
  }

  int m_infoLines = 0;
  int m_errorLines = 0;
};

TEST_F(ListStoreTest, FileAndLoadLinesOfEachStore) {
  struct Case {
    const char* file;
    const char* store;
    const char* loadName;
    void (ListStoreTest::*load)(const char*, const char*);
    int errorLines;
  } cases[] = {
      {"record.dat", "VexoPlayerRecordStorage", "initList4RecordData",
       &ListStoreTest::loadNotAList<VexoPlayerRecordStorage>, 1},
      {"progress.dat", "VexoPlayerProgressStorage", "initList4ProgressData",
       &ListStoreTest::loadNotAList<VexoPlayerProgressStorage>, 1},
      {"collect.dat", "VexoPlayerCollectStorage", "initList4CollectData",
       &ListStoreTest::loadNotAList<VexoPlayerCollectStorage>, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    const QString file = appDataFolder() + "/VEXO/VEXOPCC/dat/" + c.file;
    EXPECT_FALSE(QFile::exists(file));
    (this->*c.load)(c.store, c.loadName);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(m_infoLines, 1);
    EXPECT_EQ(m_errorLines, c.errorLines);
  }
}
