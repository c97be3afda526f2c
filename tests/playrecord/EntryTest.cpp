// The play-history facade against a test server: the sync and heartbeat as the server receives
// them, the reading of its answers, local and account mode, and records changed while a
// request is under way.
//
// The record and progress stores are the process's own, so every test here shares one data
// folder and starts by emptying the record list.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <spdlog/spdlog.h>

#include <memory>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordEntry.h"
#include "RecordTestData.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "win/shell.h"

namespace {

const QByteArray kSyncPath = "/playHistory/v3/syncRecords";
const QByteArray kHeartbeatPath = "/playHistory/v2/heartbeat";
const QString kUuid = QString::fromUtf8("u 1&x=2");
const QString kTicket = QString::fromUtf8("t+k/é?#%");

using playrecordtest::rec;

QString userInfo(const QString& uuid, const QString& ticket) {
  return QString::fromUtf8(
      QJsonDocument(QJsonObject{{"nickName", "n"}, {"uuid", uuid}, {"ticket", ticket}}).toJson(QJsonDocument::Compact));
}

// "k1=v1&k2=v2" as (key, decoded value) pairs in order.
QList<QPair<QString, QString>> formPairs(const QByteArray& text) {
  QList<QPair<QString, QString>> out;
  for (const QByteArray& part : text.split('&')) {
    const int eq = part.indexOf('=');
    out.append({QString::fromUtf8(part.left(eq)), QUrl::fromPercentEncoding(part.mid(eq + 1))});
  }
  return out;
}

QStringList keysOf(const QList<QPair<QString, QString>>& pairs) {
  QStringList keys;
  for (const auto& p : pairs) keys << p.first;
  return keys;
}

class EntryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t appData[MAX_PATH] = {0};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    QDir().mkpath(QString::fromWCharArray(appData) + "/VEXO");
    spdlog::drop_all();
    Log::getInstance().init("test", L"logs/playrecord.log");
    NetworkMgr::initialize();
    s_server = new vxtest::TestHttpServer();
    ASSERT_TRUE(s_server->start());
    VexoAppIniCfg::getInstance()->setSettingsValue("playHistoryHost", s_server->baseUrl() + "/");
    VexoAppStorage::getInstance()->init();
  }

  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
    NetworkMgr::unInitialize();
    spdlog::drop_all();
  }

  void SetUp() override {
    login();
    m_entry = std::make_unique<VexoPlayerRecordEntry>();
    m_entry->init();
    m_entry->clearAll();
    s_server->clearRoutes();
    s_server->setRoute(kSyncPath, accept());
    s_server->setRoute(kHeartbeatPath, accept());
    s_server->clearRequests();
  }

  void TearDown() override { m_entry.reset(); }

  static vxtest::HttpResponse accept() { return vxtest::HttpResponse::text(200, "{\"code\":200}", "application/json"); }

  static void login() { VexoAppStorage::getInstance()->setValue(QString("key_userinfo"), userInfo(kUuid, kTicket)); }
  static void logout() { VexoAppStorage::getInstance()->setValue(QString("key_userinfo"), QString()); }

  // Lines of the test log that end in `text`.
  static int logCount(const QByteArray& text) {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    QFile f(data + "logs/playrecord.log");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (QByteArray line : f.readAll().split('\n')) {
      if (line.endsWith('\r')) line.chop(1);
      if (line.endsWith("] " + text)) ++n;
    }
    return n;
  }

  // Runs the event loop until `text` has been logged `count` more times than `before`.
  static bool waitLog(const QByteArray& text, int before, int count = 1) {
    return vxtest::waitUntil([&] { return logCount(text) >= before + count; }, 10000);
  }

  static QList<vxtest::HttpRequest> requestsTo(const QByteArray& path) {
    QList<vxtest::HttpRequest> out;
    for (const auto& r : s_server->requests())
      if (r.path == path) out.append(r);
    return out;
  }

  static vxtest::TestHttpServer* s_server;
  std::unique_ptr<VexoPlayerRecordEntry> m_entry;
};

vxtest::TestHttpServer* EntryTest::s_server = nullptr;

}  // namespace

TEST_F(EntryTest, SyncBodyAsTheServerReceivesIt) {
  VexoPlayerRecordData d = rec(10, 30, 20, 120, 200);
  d.videoType = 1;
  d.updateTime = 5;  // replaced by the current time
  d.from = 3;
  const int synced = logCount("onSyncComplete,res = 1");
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  m_entry->update(d, true);
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(waitLog("onSyncComplete,res = 1", synced));

  const auto requests = requestsTo(kSyncPath);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "POST");
  const auto pairs = formPairs(requests[0].body);
  ASSERT_EQ(keysOf(pairs), QStringList({"uid", "version", "from", "ticket", "playList"})) << requests[0].body.constData();
  EXPECT_EQ(pairs[0].second, kUuid);
  EXPECT_EQ(pairs[1].second, QString::fromStdString(VexoAppUtil::getAppVersion()));
  EXPECT_EQ(pairs[2].second, "7");
  EXPECT_EQ(pairs[3].second, kTicket);
  const QJsonArray list = QJsonDocument::fromJson(pairs[4].second.toUtf8()).array();
  ASSERT_EQ(list.size(), 1) << qPrintable(pairs[4].second);
  const QJsonObject o = list[0].toObject();
  EXPECT_EQ(o.keys(), QStringList({"cid", "isEnd", "pid", "sid", "updateTime", "vid", "videoType", "watchTime"}));
  EXPECT_EQ(o["vid"].toInt(), 10);
  EXPECT_EQ(o["cid"].toInt(), 30);
  EXPECT_EQ(o["pid"].toInt(), 20);
  EXPECT_EQ(o["videoType"].toInt(), 1);
  EXPECT_EQ(o["watchTime"].toInt(), 120);
  EXPECT_FALSE(o["isEnd"].toBool());
  EXPECT_GE(o["updateTime"].toInt(), before);
  EXPECT_LE(o["updateTime"].toInt(), after);

  // Accepted: the record has left the list; its position stays with the progress store.
  EXPECT_EQ(m_entry->getReconrd(), QString());
  EXPECT_EQ(m_entry->getRecordTime(10), 120);
}

TEST_F(EntryTest, HeartbeatQueryAsTheServerReceivesIt) {
  VexoPlayerRecordData d = rec(11, 0, 0, -5, 100);
  d.from = 3;
  d.isEnd = true;  // sent as the caller gives it, stored as derived
  const int done = logCount("onUploadComplete,res = 1, vid=11,cid=0,pid=0");
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  m_entry->upload(d, false);
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  EXPECT_TRUE(m_entry->getReconrd().contains("\"isEnd\":false"));
  ASSERT_TRUE(waitLog("onUploadComplete,res = 1, vid=11,cid=0,pid=0", done));

  const auto requests = requestsTo(kHeartbeatPath);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "GET");
  const auto pairs = formPairs(requests[0].query);
  ASSERT_EQ(keysOf(pairs), QStringList({"uid", "version", "from", "ticket", "vid", "pid", "cid", "watchTime", "isEnd",
                                        "duration", "updateTime"}))
      << requests[0].query.constData();
  EXPECT_EQ(pairs[0].second, kUuid);
  EXPECT_EQ(pairs[3].second, kTicket);
  const QByteArray fixedPart = "&from=3&ticket=" + QUrl::toPercentEncoding(kTicket) +
                               "&vid=11&pid=0&cid=0&watchTime=-5&isEnd=1&duration=100&updateTime=";
  EXPECT_TRUE(requests[0].query.contains(fixedPart)) << requests[0].query.constData();
  EXPECT_TRUE(requests[0].query.startsWith("uid=" + QUrl::toPercentEncoding(kUuid) + "&version="));
  EXPECT_GE(pairs[10].second.toLongLong(), before);
  EXPECT_LE(pairs[10].second.toLongLong(), after);
  EXPECT_EQ(m_entry->getReconrd(), QString());
}

TEST_F(EntryTest, AnswerTable) {
  struct Row {
    int status;
    const char* body;
    bool accepted;
  } rows[] = {
      {200, R"({"code":200})", true},         {200, R"({"code":"200","msg":"ok"})", true},
      {200, R"({"code":200.0})", true},       {200, R"({"code":0})", false},
      {200, R"({"msg":"x"})", false},         {200, "plain text, not JSON", false},
      {200, "[200]", false},                  {200, R"({"code":"200x"})", false},
      {500, R"({"code":200})", false},
  };
  int vid = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    SCOPED_TRACE(row.status);
    m_entry->clearAll();
    s_server->setRoute(kSyncPath, vxtest::HttpResponse::text(row.status, row.body, "application/json"));
    m_entry->update(rec(++vid, 0, 0), false);  // stored only
    EXPECT_EQ(s_server->requestCount(kSyncPath), 0);
    const QByteArray line = row.accepted ? "onSyncComplete,res = 1" : "onSyncComplete,res = 0";
    const int before = logCount(line);
    m_entry->onUserInfoChange(userInfo(kUuid, kTicket));
    ASSERT_TRUE(waitLog(line, before));
    EXPECT_EQ(m_entry->getReconrd().isEmpty(), row.accepted) << qPrintable(m_entry->getReconrd());
    s_server->clearRequests();
  }
}

TEST_F(EntryTest, LocalModeKeepsRecordsLocal) {
  logout();
  m_entry->init();  // the stored login decides the mode
  const int jumps = logCount("m_bRecordInLocal is true,jump");
  m_entry->update(rec(20, 0, 0, 7), true);
  m_entry->onUserInfoChange(QString());
  EXPECT_EQ(logCount("m_bRecordInLocal is true,jump"), jumps + 2);

  // The heartbeat still goes, without a user; accepted, the record leaves the local list.
  const int done = logCount("onUploadComplete,res = 1, vid=21,cid=0,pid=0");
  m_entry->upload(rec(21, 0, 0), false);
  ASSERT_TRUE(waitLog("onUploadComplete,res = 1, vid=21,cid=0,pid=0", done));
  EXPECT_EQ(s_server->requestCount(kSyncPath), 0);
  ASSERT_EQ(requestsTo(kHeartbeatPath).size(), 1);
  EXPECT_TRUE(requestsTo(kHeartbeatPath)[0].query.startsWith("uid=&version="));
  EXPECT_TRUE(requestsTo(kHeartbeatPath)[0].query.contains("&ticket=&vid=21&"));
  const QString local = m_entry->getReconrd();
  EXPECT_TRUE(local.contains("\"vid\":20"));
  EXPECT_FALSE(local.contains("\"vid\":21"));

  // A login pushes the local list under the new user; the list then empties.
  login();
  const int synced = logCount("onSyncComplete,res = 1");
  m_entry->onUserInfoChange(userInfo(kUuid, kTicket));
  ASSERT_TRUE(waitLog("onSyncComplete,res = 1", synced));
  EXPECT_TRUE(formPairs(requestsTo(kSyncPath)[0].body)[4].second.contains("\"vid\":20"));
  EXPECT_EQ(m_entry->getReconrd(), QString());

  // Logged in with an empty list, the sync is still sent, ending in "playList=".
  m_entry->onUserInfoChange(userInfo(kUuid, kTicket));
  ASSERT_TRUE(waitLog("onSyncComplete,res = 1", synced, 2));
  EXPECT_TRUE(requestsTo(kSyncPath).last().body.endsWith("&playList="));
}

TEST_F(EntryTest, RecordsChangedDuringARequestSurvive) {
  m_entry->update(rec(30, 0, 0, 1), false);
  m_entry->update(rec(31, 0, 0, 1), false);

  // The answer can only arrive once the event loop runs again, after these changes.
  const int synced = logCount("onSyncComplete,res = 1");
  m_entry->onUserInfoChange(userInfo(kUuid, kTicket));
  m_entry->update(rec(31, 0, 0, 50), false);  // changed after the list was sent
  m_entry->update(rec(32, 0, 0, 1), false);   // stored after the list was sent
  ASSERT_TRUE(waitLog("onSyncComplete,res = 1", synced));
  QString left = m_entry->getReconrd();
  EXPECT_FALSE(left.contains("\"vid\":30")) << qPrintable(left);
  EXPECT_TRUE(left.contains("\"vid\":31")) << qPrintable(left);
  EXPECT_TRUE(left.contains("\"watchTime\":50")) << qPrintable(left);
  EXPECT_TRUE(left.contains("\"vid\":32")) << qPrintable(left);

  // The same for a heartbeat: a newer position of the record stays.
  const int beats = logCount("onUploadComplete,res = 1, vid=32,cid=0,pid=0");
  m_entry->upload(rec(32, 0, 0, 10), false);
  m_entry->update(rec(32, 0, 0, 20), false);
  ASSERT_TRUE(waitLog("onUploadComplete,res = 1, vid=32,cid=0,pid=0", beats));
  left = m_entry->getReconrd();
  EXPECT_TRUE(left.contains("\"vid\":32,\"videoType\":0,\"watchTime\":20")) << qPrintable(left);

  // Unchanged since its heartbeat, it goes.
  m_entry->upload(rec(32, 0, 0, 30), false);
  ASSERT_TRUE(waitLog("onUploadComplete,res = 1, vid=32,cid=0,pid=0", beats, 2));
  EXPECT_FALSE(m_entry->getReconrd().contains("\"vid\":32"));
}

TEST_F(EntryTest, OneStorePerFile) {
  // The player's own instances are the facade's stores: one list per file in the process.
  VexoPlayerRecordStorage::getInstance()->init();
  VexoPlayerProgressStorage::getInstance()->init();
  m_entry->update(rec(50, 0, 0, 9), false);
  EXPECT_EQ(VexoPlayerRecordStorage::getInstance()->getRecordTime(50, 0, 0), 9);
  EXPECT_EQ(VexoPlayerProgressStorage::getInstance()->getProgressTime(50), 9);
  VexoPlayerRecordStorage::getInstance()->clearByVid(50);
  EXPECT_FALSE(m_entry->getReconrd().contains("\"vid\":50"));
}

TEST_F(EntryTest, NoHandlerRunsAfterTheFacadeIsGone) {
  s_server->setRoute(kHeartbeatPath, accept().withDelay(200));
  m_entry->upload(rec(40, 0, 0), false);
  m_entry->upload(rec(41, 0, 0), false);  // the last one is stopped, the first is not
  m_entry.reset();
  ASSERT_TRUE(vxtest::waitUntil([] { return s_server->requestCount(kHeartbeatPath) >= 1; }));
  // Let the first answer come back and be delivered.
  vxtest::waitUntil([] { return false; }, 600);
  EXPECT_EQ(logCount("onUploadComplete,res = 1, vid=40,cid=0,pid=0"), 0);
  EXPECT_EQ(logCount("onUploadComplete,res = 1, vid=41,cid=0,pid=0"), 0);
}
