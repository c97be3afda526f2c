/*
 * Drives the collectOperation module with page arguments and checks both the favourites it leaves
 * and the replies it sends. Calls go through the registry to the delegate "page", except in the
 * last test, which calls a delegate directly. The favourites are one list for the whole process,
 * so they are emptied around each test.
 */
#include <gtest/gtest.h>

#include "BridgeTest.h"
#include "framework/vexo/collect/VexoPlayerCollectEntry.h"
#include "support/TestEnv.h"

namespace {

using namespace bridgetest;

// The process's favourites, opened once on the process's own root with nobody logged in (local mode).
class CollectOperationTest : public BridgeTest {
 protected:
  // Runs once for the suite, before the first SetUp, so the favourites are open by the time
  // clearAll() is called.
  static void SetUpTestSuite() {
    vxtest::openSettingsOnProcessRoot();
    VexoPlayerCollectEntry::getInstance()->init();
  }
  void SetUp() override {
    BridgeTest::SetUp();
    favourites->clearAll();
    page = add("page");
  }
  void TearDown() override {
    favourites->clearAll();
    BridgeTest::TearDown();
  }
  // The handled flag is dropped: these tests look at the list and the replies alone.
  void run(const QVariant& argument) { call("page", "collectOperation", {argument}); }

  VexoPlayerCollectEntry* favourites = VexoPlayerCollectEntry::getInstance();
  RecordingDelegate* page = nullptr;
};

TEST_F(CollectOperationTest, AddReadsEachEntryByTheFieldRules) {
  // Whole numbers and numeric texts are accepted for the ids and the type, so 1.0 gives 1 and "8"
  // gives 8. A fraction, other text or a missing field gives 0: vid 9.5 is stored as 0. createTime
  // becomes text, so 1.5 is kept as "1.5". An element that is no object still adds an entry, with
  // every field at its default.
  run(arg(R"({"action":"add","data":[
      {"vid":"123","pid":0,"vType":1.0,"createTime":"2024-05-01 10:00:00"},
      {"vid":7,"pid":"8","vType":"x","createTime":20240501},
      {"vid":9.5,"pid":4,"createTime":1.5},
      "not an object"]})"));
  EXPECT_EQ(favourites->getAllCollectInLocal(), R"([{"createTime":"2024-05-01 10:00:00","pid":0,"vType":1,"vid":123},)"
                                                R"({"createTime":"20240501","pid":8,"vType":0,"vid":7},)"
                                                R"({"createTime":"1.5","pid":4,"vType":0,"vid":0},)"
                                                R"({"createTime":"","pid":0,"vType":0,"vid":0}])");
  // Adding sends no reply.
  EXPECT_TRUE(page->events.isEmpty());

  // The same vid and pid refresh the entry instead of adding one.
  run(arg(R"({"action":"add","data":[{"vid":123,"pid":0,"vType":2,"createTime":"later"}]})"));
  // The refreshed entry keeps its place at the front, with the new type and time.
  EXPECT_TRUE(favourites->getAllCollectInLocal().startsWith(R"([{"createTime":"later","pid":0,"vType":2,"vid":123})"));

  // An object in place of the array adds nothing.
  const QString before = favourites->getAllCollectInLocal();
  run(arg(R"({"action":"add","data":{"vid":55,"pid":1}})"));
  EXPECT_EQ(favourites->getAllCollectInLocal(), before);
}

TEST_F(CollectOperationTest, ActionsAndTheirReplies) {
  run(arg(R"({"action":"getAll"})"));
  // An empty list is answered with an empty text, not with "[]".
  EXPECT_EQ(page->events, QList<Event>({{"collectOperation_getAll", body(200, ""), true}}));

  run(arg(
      R"({"action":"add","data":[{"vid":5,"pid":7,"vType":1,"createTime":"t1"},{"vid":6,"pid":8,"vType":1,"createTime":"t2"}]})"));
  // The rows depend on their order, since each one works on the list the rows before it left.
  // contains needs just one matching id, as number or text. A del that names no id does not empty
  // the list: after it and the del of vid "5", the entry with vid 6 is still there.
  const struct {
    const char* argument;
    QList<Event> reply;
  } rows[] = {
      {R"({"action":"contains","vid":5})", {{"collectOperation_contains", body(200, true), true}}},
      {R"({"action":"contains","pid":"8"})", {{"collectOperation_contains", body(200, true), true}}},
      {R"({"action":"contains","vid":9,"pid":9})", {{"collectOperation_contains", body(200, false), true}}},
      {R"({"action":"contains"})", {{"collectOperation_contains", body(200, false), true}}},
      {R"({"action":"getAll"})",
       {{"collectOperation_getAll",
         body(200, R"([{"createTime":"t1","pid":7,"vType":1,"vid":5},{"createTime":"t2","pid":8,"vType":1,"vid":6}])"),
         true}}},
      {R"({"action":"del"})", {}},
      {R"({"action":"del","vid":"5"})", {}},
      {R"({"action":"getAll"})",
       {{"collectOperation_getAll", body(200, R"([{"createTime":"t2","pid":8,"vType":1,"vid":6}])"), true}}},
      {R"({"action":"delAll"})", {}},
      {R"({"action":"getAll"})", {{"collectOperation_getAll", body(200, ""), true}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    // Each row compares the whole event list, so earlier replies must go first.
    page->events.clear();
    run(arg(row.argument));
    EXPECT_EQ(page->events, row.reply);
  }
}

TEST_F(CollectOperationTest, RepliesGoToTheCallingDelegateItself) {
  run(arg(R"({"action":"add","data":[{"vid":5,"pid":7}]})"));
  // Direct replies go to the calling delegate even when its key is not registered.
  RecordingDelegate unregistered("nobody");
  bool handled = false;
  // Called on the object itself, since the registry has no "nobody" to look up. It finds the entry
  // added through "page" because both work on the same favourites.
  unregistered.exec("collectOperation", {arg(R"({"action":"contains","vid":5})")}, handled);
  EXPECT_EQ(unregistered.events, QList<Event>({{"collectOperation_contains", body(200, true), true}}));
  EXPECT_TRUE(page->events.isEmpty());
}

}  // namespace
