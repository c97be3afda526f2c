// The favourites facade: local mode, the sync request as the favourites service receives it,
// and what its answer removes.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>
#include <ostream>
#include <vector>

#include "framework/base/CommonDefine.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/collect/VexoPlayerCollectEntry.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "win/windows.h"

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const char kSyncPath[] = "/collect/syncList";

VexoPlayerCollectData fav(int vid, int pid, const QString& createTime = QString(), int vType = 0) {
  VexoPlayerCollectData d;
  d.vid = vid;
  d.pid = pid;
  d.createTime = createTime;
  d.vType = vType;
  return d;
}

// The form fields of a body, decoded.
QMap<QString, QString> formFields(const QByteArray& body) {
  QMap<QString, QString> out;
  for (const QByteArray& pair : body.split('&')) {
    const int eq = pair.indexOf('=');
    out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
               QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
  }
  return out;
}

// An answer that waits until the test lets it go.
struct HeldAnswer {
  std::atomic<bool> released{false};
  vxtest::HttpResponse response;
};

class CollectEntryTest : public vxtest::LoggedTest {
 protected:
  static void SetUpTestSuite() {
    // The settings file is opened once per process: on the process's own root, which outlives the tests.
    wchar_t buf[MAX_PATH] = {0};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
    QDir().mkpath(QString::fromWCharArray(buf) + "/VEXO");
    VexoAppIniCfg::getInstance();
  }

  void SetUp() override {
    LoggedTest::SetUp();
    MThreadManager::getInstance();
    NetworkMgr::initialize();
    ASSERT_TRUE(server.start());
    VexoAppIniCfg::getInstance()->setSettingsValue("collectHost", server.baseUrl());
    VexoAppStorage::getInstance()->init();
    logIn(false);
  }

  void TearDown() override {
    for (const auto& held : m_held) held->released = true;
    NetworkMgr::unInitialize();
    server.stop();
    LoggedTest::TearDown();
  }

  static void logIn(bool in, const QString& uuid = "u1", const QString& ticket = "t1") {
    const QString info =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"uuid", uuid}, {"ticket", ticket}, {"nickName", "n"}})
                              .toJson(QJsonDocument::Compact));
    VexoAppStorage::getInstance()->setValue(key_userinfo, in ? info : QString());
  }
  // Logs in and hands the facade the change, as the player does.
  static void userLogsIn(VexoPlayerCollectEntry& entry) {
    logIn(true);
    entry.onUserInfoChange(QString("{\"uuid\":\"u1\"}"));
  }

  // Lines of the sync's completion that the log holds so far.
  int completionLines() const {
    int n = 0;
    for (const QByteArray& line : logLines()) {
      if (line.contains("] request  onSuccess : ") || line.contains("] request failed, error = ")) ++n;
    }
    return n;
  }
  bool waitForCompletions(int n) {
    return vxtest::waitUntil([&] { return completionLines() >= n; }, 8000);
  }

  std::shared_ptr<HeldAnswer> holdAnswers(const vxtest::HttpResponse& response) {
    auto held = std::make_shared<HeldAnswer>();
    held->response = response;
    m_held.push_back(held);
    server.setHandler(kSyncPath, [held](const vxtest::HttpRequest&) {
      while (!held->released.load()) QThread::msleep(5);
      return held->response;
    });
    return held;
  }

  vxtest::TestHttpServer server;

 private:
  std::vector<std::shared_ptr<HeldAnswer>> m_held;
};

const vxtest::HttpResponse kAccepted =
    vxtest::HttpResponse::text(200, R"({"code":200,"msg":"ok","data":[]})", "application/json");

}  // namespace

TEST_F(CollectEntryTest, LocalModeStoresAndLoggedInModeDrops) {
  {
    VexoPlayerCollectEntry entry;
    entry.init();  // nobody logged in: local mode
    entry.update(fav(5, 7, "2024-05-01", 1), false);
    EXPECT_EQ(entry.getAllCollectInLocal(), R"([{"createTime":"2024-05-01","pid":7,"vType":1,"vid":5}])");
    EXPECT_TRUE(entry.isContainsCollect(5, 0));
    entry.onUserInfoChange(QString());  // a logout sends nothing
  }
  logIn(true);
  VexoPlayerCollectEntry entry;
  entry.init();  // logged in: nothing is stored, the local list stays until a sync is accepted
  entry.update(fav(6, 8), false);
  EXPECT_EQ(entry.getAllCollectInLocal(), R"([{"createTime":"2024-05-01","pid":7,"vType":1,"vid":5}])");
  // Removals act on the local list in either mode and never reach the service.
  entry.clearOne(0, 7);
  EXPECT_EQ(entry.getAllCollectInLocal(), QString());
  entry.clearAll();
  vxtest::waitUntil([] { return false; }, 100);
  EXPECT_EQ(server.requestCount(kSyncPath), 0);
}

TEST_F(CollectEntryTest, SyncBodyAsTheServiceReceivesIt) {
  server.setRoute(kSyncPath, kAccepted);
  VexoPlayerCollectEntry entry;
  entry.init();
  entry.update(fav(5, 7, "2024-05-01 10:00:00", 1), false);
  entry.update(fav(6, 8, "a&b=c+d%e \xC3\xA9", 2), false);
  const QString list = entry.getAllCollectInLocal();

  logIn(true, "u 1&x=y", "t+/=?%");
  entry.onUserInfoChange(QString("{\"uuid\":\"u 1&x=y\"}"));
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kSyncPath) == 1; }));
  const vxtest::HttpRequest request = server.requests().last();
  EXPECT_EQ(request.method, "POST");
  EXPECT_TRUE(request.header("Content-Type").startsWith("application/x-www-form-urlencoded"));
  const QByteArray did = QUrl::toPercentEncoding(QString::fromStdString(SystemUtil::getDid()));
  EXPECT_EQ(request.body,
            "uuid=u%201%26x%3Dy&ticket=t%2B%2F%3D%3F%25&did=" + did + "&collectData=" + QUrl::toPercentEncoding(list));
  const auto fields = formFields(request.body);
  EXPECT_EQ(fields.keys(), (QStringList{"collectData", "did", "ticket", "uuid"}));
  EXPECT_EQ(fields.value("collectData"), list);
  EXPECT_EQ(fields.value("uuid"), "u 1&x=y");

  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(entry.getAllCollectInLocal(), QString());

  // With nothing left the login still sends, with nothing after "collectData=".
  entry.onUserInfoChange(QString("{\"uuid\":\"u 1&x=y\"}"));
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kSyncPath) == 2; }));
  EXPECT_TRUE(server.requests().last().body.endsWith("&did=" + did + "&collectData="));
  ASSERT_TRUE(waitForCompletions(2));
}

TEST_F(CollectEntryTest, OnlyAnAcceptedAnswerClearsTheList) {
  struct Row {
    const char* name;
    vxtest::HttpResponse answer;
    bool cleared;
  } rows[] = {
      {"code 200", kAccepted, true},
      {"code as text", vxtest::HttpResponse::text(200, R"({"code":"200","msg":"ok"})"), true},
      {"code 200.0", vxtest::HttpResponse::text(200, R"({"code":200.0})"), true},
      {"code 200.5", vxtest::HttpResponse::text(200, R"({"code":200.5})"), false},
      {"code 0", vxtest::HttpResponse::text(200, R"({"code":0})"), false},
      {"no code", vxtest::HttpResponse::text(200, R"({"msg":"x"})"), false},
      {"not JSON", vxtest::HttpResponse::text(200, "ok"), false},
      {"an array", vxtest::HttpResponse::text(200, R"([{"code":200}])"), false},
      {"HTTP failure", vxtest::HttpResponse::text(500, R"({"code":200})"), false},
  };
  int completions = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.setRoute(kSyncPath, row.answer);
    logIn(false);
    QString expected;
    {
      VexoPlayerCollectEntry entry;
      entry.init();
      entry.clearAll();
      entry.update(fav(5, 7, "a"), false);
      entry.update(fav(6, 8, "b"), false);
      expected = row.cleared ? QString() : entry.getAllCollectInLocal();
      userLogsIn(entry);
      ASSERT_TRUE(waitForCompletions(++completions));
      EXPECT_EQ(entry.getAllCollectInLocal(), expected);
    }
    // The file holds what the list held.
    VexoPlayerCollectStorage stored;
    stored.init();
    EXPECT_EQ(stored.getPull2ServerData(), expected);
  }
  int failedLines = 0;
  for (const QByteArray& line : logLines()) failedLines += line.endsWith("] request failed, error = 500\r") ? 1 : 0;
  EXPECT_EQ(failedLines, 1);
}

TEST_F(CollectEntryTest, ChangesMadeWhileTheSyncRunsStay) {
  server.setRoute(kSyncPath, kAccepted);  // the answer is handled when this thread next runs its loop
  VexoPlayerCollectEntry entry;
  entry.init();
  entry.update(fav(1, 1, "a"), false);
  entry.update(fav(2, 2, "b"), false);
  entry.update(fav(3, 3, "c"), false);
  userLogsIn(entry);

  // While the answer is on its way the user logs out again and changes the favourites.
  logIn(false);
  entry.onUserInfoChange(QString());
  entry.update(fav(2, 2, "b2"), false);  // sent, then refreshed
  entry.clearOne(3, 0);
  entry.update(fav(3, 3, "c"), false);  // sent, removed and added again
  entry.update(fav(4, 4, "d"), false);  // not sent
  ASSERT_TRUE(waitForCompletions(1));

  EXPECT_EQ(entry.getAllCollectInLocal(),
            R"([{"createTime":"b2","pid":2,"vType":0,"vid":2},{"createTime":"c","pid":3,"vType":0,"vid":3},)"
            R"({"createTime":"d","pid":4,"vType":0,"vid":4}])");
}

TEST_F(CollectEntryTest, NoRequestWithAnEmptyServiceHost) {
  VexoAppIniCfg::getInstance()->setSettingsValue("collectHost", QString());
  VexoPlayerCollectEntry entry;
  entry.init();
  entry.update(fav(5, 7), false);
  userLogsIn(entry);
  vxtest::waitUntil([] { return false; }, 100);
  EXPECT_EQ(server.requests().size(), 0);
  EXPECT_TRUE(entry.isContainsCollect(5, 7));
}

TEST_F(CollectEntryTest, DestroyedFacadeStopsItsSync) {
  auto held = holdAnswers(kAccepted);
  {
    VexoPlayerCollectEntry entry;
    entry.init();
    entry.update(fav(5, 7), false);
    userLogsIn(entry);
    ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kSyncPath) == 1; }));
  }
  held->released = true;
  vxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(completionLines(), 0);
}

TEST(CollectEntryInstance, FirstCallsOnManyThreadsMakeOneFacade) {
  // Nothing else in this program asks for the instance, so these calls race to make it.
  constexpr int kThreads = 16;
  std::vector<VexoPlayerCollectEntry*> seen(kThreads, nullptr);
  vxtest::runTogether(kThreads, [&](int i) { seen[i] = VexoPlayerCollectEntry::getInstance(); });
  ASSERT_NE(seen[0], nullptr);
  for (VexoPlayerCollectEntry* entry : seen) EXPECT_EQ(entry, seen[0]);
  EXPECT_EQ(VexoPlayerCollectEntry::getInstance(), seen[0]);
}
