// The settings file is opened once per process, on the process's own root: the test that needs it
// empty runs first.
#include <gtest/gtest.h>

#include "BridgeTest.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"

namespace {

using namespace bridgetest;

// Settings are kept by a singleton on a file opened once, so a value stored by one test is still
// there for the tests after it.
class UserSettingTest : public BridgeTest {
 protected:
  // Runs once before the first test of the suite, not before each test.
  static void SetUpTestSuite() { vxtest::openSettingsOnProcessRoot(); }
  void SetUp() override {
    BridgeTest::SetUp();
    page = add("page");
  }
  // The one answer to a "get", split into the reply's own members and the parsed settings.
  void answer(QJsonObject& reply, QJsonObject& settings) {
    // Both results leave through references because ASSERT needs a void function. If one fails,
    // the objects may stay empty and the caller's comparisons fail as well.
    ASSERT_EQ(page->events.size(), 1);
    EXPECT_EQ(page->events[0].event, "userSetting_get");
    EXPECT_TRUE(page->events[0].flag);
    reply = page->events[0].body;
    // The settings travel as JSON text inside the reply, so they need a second parse. The check
    // comes first because a nested object would read as an empty string.
    ASSERT_TRUE(reply.value("data").isString());
    settings = QJsonDocument::fromJson(reply.value("data").toString().toUtf8()).object();
  }
  static VexoAppIniCfg* cfg() { return VexoAppIniCfg::getInstance(); }

  RecordingDelegate* page = nullptr;
};

TEST_F(UserSettingTest, EmptyFileGivesTheDefaults) {
  call("page", "userSetting", {arg(R"({"action":"get"})")});
  QJsonObject reply, settings;
  answer(reply, settings);
  // QJsonObject returns its keys sorted, so this list is fixed, and it also shows that the reply
  // has no further members.
  EXPECT_EQ(reply.keys(), QStringList({"ac", "allowedRC", "code", "data"}));
  EXPECT_EQ(reply.value("code"), QJsonValue(200));
  EXPECT_EQ(reply.value("allowedRC"), QJsonValue(1));
  EXPECT_EQ(reply.value("ac"), QJsonValue(1));
  // The order in this list is free, since QJsonObject sorts its keys. The download path and the
  // device list depend on the machine, so they are asked for here in place of fixed values.
  const QJsonObject expected{
      {"disableHardwareAcceleration", false},
      {"pushSwitch", true},
      {"quitType", 0},
      {"fileDownloadPath", VexoAppUtil::getDefaultDownloadPath()},
      {"autoDownloadContinueFlag", true},
      {"remainAfterDownloadFlag", false},
      {"playType", 0},
      {"outDeviceList", SystemUtil::ulmaGetOutDeviceList()},
      {"defOutDevice", ""},
      {"associateMp4", true},
      {"startup", 1},
      {"subscribeswitch", 1},
      {"switchpet", 0},
      {"showpet", 0},
      {"showBrowserChange", false},
      {"browserChange", true},
      {"pcdnSettingVisible", true},
      {"pcdnSwitch", true},
      {"dynamicIslandEnable", true},
      {"dynamicIslandAutoStart", true},
      {"screenSaverVisible", true},
      {"screenSaver", true},
      {"screenSaverEnterTime", 0},
  };
  // Compares whole objects, so a setting added to the reply fails this test until it is listed
  // above.
  EXPECT_EQ(settings, expected);
  // Compact, keys in the serialiser's order.
  EXPECT_EQ(reply.value("data").toString(), QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)));
}

// Settings are stored as text and converted on reading. In these rows a switch is on for "1" and
// off for "0", "2" or "on", and a number that can't be read, such as "x", gives 0. The stored key
// often differs from the member's name: "localplaybyvexo" is read as "associateMp4".
TEST_F(UserSettingTest, StoredValuesAreRead) {
  const struct {
    const char* key;
    const char* value;
    const char* member;
    QJsonValue read;
  } rows[] = {
      {"pushswitch", "2", "pushSwitch", false},
      {"pushswitch", "1", "pushSwitch", true},
      {"quittype", "2", "quitType", 2},
      {"quittype", "x", "quitType", 0},
      {"playtype", "3", "playType", 3},
      {"keepfinishtask", "0", "autoDownloadContinueFlag", false},
      {"localplaybyvexo", "0", "associateMp4", false},
      {"autostart", "0", "startup", 0},
      {"pcdnSwitch", "on", "pcdnSwitch", false},
      {"dynAutostart", "0", "dynamicIslandAutoStart", false},
      {"defoutdevice", "{guid-1}", "defOutDevice", "{guid-1}"},
      {"downloadpath", "/videos/here", "fileDownloadPath", "/videos/here"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    // Values pile up from row to row, so only the member named in the row is compared; a repeated
    // key such as "pushswitch" overwrites the earlier value.
    cfg()->setSettingsValue(row.key, row.value);
    page->events.clear();
    call("page", "userSetting", {arg(R"({"action":"get"})")});
    QJsonObject reply, settings;
    answer(reply, settings);
    EXPECT_EQ(settings.value(row.member), row.read);
  }

  // These two are members of the reply itself, beside "data"; the check further down makes sure
  // that allowedRC does not also turn up among the settings.
  cfg()->setSettingsValue("allowedrc", "0");
  cfg()->setSettingsValue("allowedac", "5");
  // The first argument shows up as showBrowserChange, which is false by default.
  cfg()->setChromeLockInfo(true, false, "");
  cfg()->setDynislandShow(false);
  page->events.clear();
  call("page", "userSetting", {arg(R"({"action":"get"})")});
  QJsonObject reply, settings;
  answer(reply, settings);
  EXPECT_EQ(reply.value("allowedRC"), QJsonValue(0));
  EXPECT_EQ(reply.value("ac"), QJsonValue(5));
  EXPECT_FALSE(settings.contains("allowedRC"));
  EXPECT_EQ(settings.value("showBrowserChange"), QJsonValue(true));
  EXPECT_EQ(settings.value("dynamicIslandEnable"), QJsonValue(false));
}

// An unknown action and an action that is not text are skipped without an answer; the first "get"
// is answered and the second is not.
TEST_F(UserSettingTest, OnlyTheFirstGetIsAnswered) {
  call("page", "userSetting",
       {arg(R"({"action":"set"})"), arg(R"({"action":1})"), arg(R"({"action":"get"})"), arg(R"({"action":"get"})")});
  EXPECT_EQ(page->events.size(), 1);
  page->events.clear();
  // Action names are case-sensitive, so "GET" gets no answer.
  call("page", "userSetting", {arg(R"({"action":"GET"})")});
  EXPECT_TRUE(page->events.isEmpty());
}

}  // namespace
