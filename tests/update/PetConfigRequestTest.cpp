// The desktop-pet configuration poll in this process: how answers are read and stored, the message to the player,
// the request's query and the request that a newer one or the stop replaces.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QStringList>
#include <QUrlQuery>
#include <atomic>

#include "PetConfigRequest.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "support/ServerTest.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "win/registry.h"

namespace {

struct Stored {
  bool switchOn = false;
  int loopTime = 0;
  bool entry = false;
  bool show = false;
  bool remove = false;
  QString url;
};

// Reads the settings, not the request, so it shows what was stored; loopTime() shows the interval
// in use, and the two can differ.
Stored readStored() {
  Stored s;
  VexoAppIniCfg::getInstance()->getDynConfigInfo(s.switchOn, s.loopTime, s.entry);
  VexoAppIniCfg::getInstance()->getChromeLockInfo(s.show, s.remove, s.url);
  return s;
}

class PetConfigRequestTest : public vxtest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // An ASSERT that fails in the base SetUp returns only from there, so the failure is checked
    // before the server is used.
    if (HasFatalFailure()) return;
    VexoAppIniCfg::getInstance()->setSettingsValue("petConfigHost", server.baseUrl());
    // Comes back as pluginManagerVersion in the message to the player.
    ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"3.2.1", L"Software\\VXLUMARO", HKEY_CURRENT_USER));
    request.setMessageSender([this](const QString& msg) { messages << msg; });
  }

  // Settings that no answer below writes as they are.
  void presetSettings() {
    VexoAppIniCfg::getInstance()->setDynConfigInfo(true, 777, true);
    VexoAppIniCfg::getInstance()->setChromeLockInfo(true, true, "http://before");
  }

  PetConfigRequest request;
  QStringList messages;
};

TEST_F(PetConfigRequestTest, AcceptedAnswersAreStoredAndAnnounced) {
  struct Case {
    const char* answer;
    bool switchOn;
    int loopTime;
    bool entry;
    bool show;
    bool remove;
    const char* url;
  };
  // Values are read by their JSON type. The interval may be a number or a text ("300" gives 300),
  // but 300.5, "abc", the text "0" or no value gives 600. The switch takes 1 or true, not the text
  // "1". A code that is missing, 0, a text such as "500" or a fraction such as 201.5 does not
  // refuse the answer, and data that is an array counts as empty. The outer homePageUrl is used,
  // not the one inside setHomePage.
  const Case cases[] = {
      {R"({"code":200,"data":{"pccSwitch":1,"loopTime":"300"}})", true, 300, false, false, false, ""},
      {R"({"data":{"pccSwitch":true}})", true, 600, false, false, false, ""},
      {R"({"code":0,"data":{"pccSwitch":"1","loopTime":300.5}})", false, 600, false, false, false, ""},
      {R"({"code":"500","data":{"loopTime":"0"}})", false, 600, false, false, false, ""},
      {R"({"code":200,"data":{"loopTime":"abc","dynamicIslandEntrance":1,"homePageUrl":"http://lock/?a=1",)"
       R"("showSetting":true,"removeLocal":1,"setHomePage":{"homePageUrl":"http://inner"}}})",
       false, 600, true, true, true, "http://lock/?a=1"},
      {R"({"code":200.0,"data":[1,2]})", false, 600, false, false, false, ""},
      {R"({"code":201.5,"data":{}})", false, 600, false, false, false, ""},
      // Intervals are held between one minute and one day; 0 is stored and leaves the timer alone.
      {R"({"code":200,"data":{"loopTime":1}})", false, 60, false, false, false, ""},
      {R"({"code":200,"data":{"loopTime":-5}})", false, 60, false, false, false, ""},
      {R"({"code":200,"data":{"loopTime":4294968}})", false, 86400, false, false, false, ""},
      {R"({"code":200,"data":{"loopTime":0}})", false, 0, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    presetSettings();
    messages.clear();
    request.handlePetConfigRes(QString::fromUtf8(c.answer));
    const Stored s = readStored();
    EXPECT_EQ(s.switchOn, c.switchOn);
    EXPECT_EQ(s.loopTime, c.loopTime);
    EXPECT_EQ(s.entry, c.entry);
    EXPECT_EQ(s.show, c.show);
    EXPECT_EQ(s.remove, c.remove);
    EXPECT_EQ(s.url, QString::fromUtf8(c.url));
    // One request runs through all cases, so its interval carries over: the last case stores 0 but
    // keeps the 86400 that 4294968 was cut to just before.
    EXPECT_EQ(request.loopTime(), c.loopTime == 0 ? 86400 : c.loopTime) << "0 keeps the previous interval";
    ASSERT_EQ(messages.size(), 1);
    // The same text for each case, also for the one that stores dynamicIslandEntrance as true.
    EXPECT_EQ(messages[0], R"({"act":"act_ipc_petConfig_change","data":{"code":2000,"dynamicIslandEntrance":false,)"
                           R"("pluginManagerVersion":"3.2.1"},"src":"source_ipc_update"})");
  }
}

TEST_F(PetConfigRequestTest, RefusedAnswersChangeNothing) {
  const char* answers[] = {
      R"({"code":500,"data":{"pccSwitch":true}})",
      R"({"code":200})",
      R"({"code":200,"data":null})",
      R"({"code":200,"data":)",
      "",
  };
  // Paired with the answers by index. A null data counts as missing, and cut JSON and an empty
  // answer both fail to parse.
  const char* lines[] = {
      "reqVexoPetConfigData : code is not equal 200", "reqVexoPetConfigData : not find data",
      "reqVexoPetConfigData : not find data",         "reqVexoPetConfigData : data parse failed",
      "reqVexoPetConfigData : data parse failed",
  };
  for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i) {
    SCOPED_TRACE(answers[i]);
    presetSettings();
    request.handlePetConfigRes(QString::fromUtf8(answers[i]));
    const Stored s = readStored();
    EXPECT_TRUE(s.switchOn);
    EXPECT_EQ(s.loopTime, 777);
    EXPECT_EQ(s.url, "http://before");
    // 600 is what the request holds before init() or an accepted answer sets another interval; the
    // stored 777 does not reach it here.
    EXPECT_EQ(request.loopTime(), 600);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(logText().contains(lines[i]));
  }
}

TEST_F(PetConfigRequestTest, QueryValuesAreEncodedAndStoredIntervalIsBounded) {
  // Left unencoded, & and # would end the value and %1A would decode to another character; %1 is
  // also a place marker of QString::arg.
  ASSERT_TRUE(CommonUtil::setAppReg(L"SystemProductName", L"Book & Co=5 %1A#x", L"HARDWARE\\DESCRIPTION\\System\\BIOS",
                                    HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(CommonUtil::setAppReg(L"SystemManufacturer", L"Mäker+Söhne", L"HARDWARE\\DESCRIPTION\\System\\BIOS",
                                    HKEY_LOCAL_MACHINE));
  server.setRoute("/online/pcc/config", vxtest::HttpResponse::text(200, R"({"code":200,"data":{}})"));
  struct Case {
    int stored;
    int loopTime;
  };
  // Stored intervals of 0 or below become 600, unlike the -5 of an answer, which becomes 60; the
  // others are held between 60 and 86400.
  for (const Case c : {Case{0, 600}, Case{-3, 600}, Case{5, 60}, Case{2147483, 86400}, Case{900, 900}}) {
    SCOPED_TRACE(c.stored);
    VexoAppIniCfg::getInstance()->setDynConfigInfo(true, c.stored, false);
    server.clearRequests();
    messages.clear();
    PetConfigRequest poll;
    poll.setMessageSender([this](const QString& msg) { messages << msg; });
    poll.init();
    // Must come before the wait: the answer has no loopTime, so handling it sets the interval to
    // 600 whatever was stored.
    EXPECT_EQ(poll.loopTime(), c.loopTime);
    ASSERT_TRUE(vxtest::waitUntil([this] { return messages.size() == 1; }));
    ASSERT_EQ(server.requestCount("/online/pcc/config"), 1);
    const QUrlQuery query(QString::fromLatin1(server.requests().first().query));
    EXPECT_EQ(query.queryItemValue("mod", QUrl::FullyDecoded), "Book & Co=5 %1A#x");
    EXPECT_EQ(query.queryItemValue("mf", QUrl::FullyDecoded), QString::fromUtf8("Mäker+Söhne"));
    EXPECT_EQ(query.queryItemValue("osType"), "windows");
    EXPECT_EQ(query.queryItemValue("insBrowsers"), "0");
    EXPECT_EQ(query.queryItems().size(), 16);
    poll.stop();
  }
}

TEST_F(PetConfigRequestTest, NewerRequestOrStopReplacesRunningOne) {
  // Atomic because the server may call the handler on a thread of its own while the test reads the
  // count.
  std::atomic<int> served{0};
  server.setHandler("/online/pcc/config", [&served](const vxtest::HttpRequest&) {
    // The first answer comes late and would set 300; the second one sets 400.
    return ++served == 1 ? vxtest::HttpResponse::text(200, R"({"data":{"loopTime":300}})").withDelay(800)
                         : vxtest::HttpResponse::text(200, R"({"data":{"loopTime":400}})");
  });
  request.init();
  // The first request must have reached the server before the second is sent, or the second could
  // get the late answer meant for the first.
  ASSERT_TRUE(vxtest::waitUntil([&] { return served.load() == 1; }));
  QMetaObject::invokeMethod(&request, "reqPetConfigData");
  ASSERT_TRUE(vxtest::waitUntil([this] { return messages.size() == 1; }));
  // 1500 ms outlast the 800 ms delay, so the answer of the replaced request would have shown up as
  // a second message by then.
  EXPECT_FALSE(vxtest::waitUntil([this] { return messages.size() > 1; }, 1500));
  EXPECT_EQ(request.loopTime(), 400);
  EXPECT_EQ(readStored().loopTime, 400);

  // A request still running when the poll stops gives nothing either.
  served = 0;
  messages.clear();
  // With served back at 0 this request gets the late answer again, the one that would store 300.
  QMetaObject::invokeMethod(&request, "reqPetConfigData");
  ASSERT_TRUE(vxtest::waitUntil([&] { return served.load() == 1; }));
  request.stop();
  EXPECT_FALSE(vxtest::waitUntil([this] { return !messages.isEmpty(); }, 1500));
  EXPECT_EQ(readStored().loopTime, 400);
}

}  // namespace
