#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "framework/base/CommonDefine.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/report/VxReportCore.h"
#include "support/LogCapture.h"
#include "support/PoolBlocker.h"
#include "support/TestHttpServer.h"
#include "win/registry.h"

namespace {

using vxtest::HttpResponse;
using vxtest::waitUntil;

const char kVersion[] = "8.1.0.12";

class ReportTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    // The client version that the User-Agent carries.
    HKEY key = nullptr;
    const std::wstring ver = L"8.1.0.12";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VEXOPCC", 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    RegSetValueExW(key, L"ver", 0, REG_SZ, reinterpret_cast<const BYTE*>(ver.c_str()),
                   static_cast<DWORD>((ver.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    MThreadManager::getInstance();
    NetworkMgr::initialize();
    ASSERT_TRUE(server.start());
    folder = root() + "/cache";
  }
  void TearDown() override {
    // Let the answers still under way arrive before the manager goes.
    waitUntil([] { return false; }, 50);
    NetworkMgr::unInitialize();
    server.stop();
    LoggedTest::TearDown();
  }

  static std::unique_ptr<VxReportCore> newCore() { return std::make_unique<VxReportCore>(); }

  static QString listText(const std::unique_ptr<VxReportCore>& core) { return core->getValue(LIST_KEY, QString()); }
  static QJsonArray list(const std::unique_ptr<VxReportCore>& core) {
    return QJsonDocument::fromJson(listText(core).toUtf8()).array();
  }
  QByteArray cacheFile(const QString& name) const {
    QFile f(folder + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A cache file holding these entries, as an earlier run left it.
  void seedCache(const QString& name, const QJsonArray& entries) {
    std::unique_ptr<VxReportCore> seed = newCore();
    seed->initPath(folder, name, 3, 3000, 3000);
    const QString text = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Indented));
    seed->setValue(LIST_KEY, text);
    ASSERT_TRUE(waitUntil([&] { return cacheFile(name).contains("&quot;data&quot;") || entries.isEmpty(); }));
    waitUntil([] { return false; }, 50);
  }
  static QJsonObject entry(const QString& data, const QString& url, bool isPost = false) {
    return QJsonObject{{"data", data}, {"isPost", isPost}, {"url", url}};
  }
  QString url(const QString& path) const { return server.url(path).toString(); }
  QList<QByteArray> targets() const {
    QList<QByteArray> out;
    for (const auto& r : server.requests()) out.append(r.target);
    return out;
  }

  vxtest::TestHttpServer server;
  QString folder;
};

TEST_F(ReportTest, RequestUrlAndHeaders) {
  server.setRoute("/pcc/pcc.gif", HttpResponse::text(200, "GIF89a"));
  std::unique_ptr<VxReportCore> core = newCore();
  core->initPath(folder, "report.dat", 3, 3000, 3000);

  struct Case {
    QString query, prefix;
    QByteArray target;
  } cases[] = {
      {"", "", "/pcc/pcc.gif"},
      {"b=2&c=x", "a=1&", "/pcc/pcc.gif?a=1&b=2&c=x"},
      {"name=a b&t=中文&h=x#y&m=1+1&p=50%&e=a%20b&eq=k=v", "",
       "/pcc/pcc.gif?name=a%20b&t=%E4%B8%AD%E6%96%87&h=x%23y&m=1%2B1&p=50%25&e=a%20b&eq=k%3Dv"},
      {"&flag&=v&x=", "", "/pcc/pcc.gif?&flag&=v&x="},
  };
  for (const auto& c : cases) {
    server.clearRequests();
    EXPECT_TRUE(core->report4Immediate(url("/pcc/pcc.gif"), c.query, "body is not sent", c.prefix));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; })) << c.target.toStdString();
    const vxtest::HttpRequest r = server.requests().first();
    EXPECT_EQ(QByteArray("GET"), r.method);
    EXPECT_EQ(c.target, r.target);
    EXPECT_EQ(QByteArray("application/json"), r.header("Content-Type"));
    EXPECT_EQ(QByteArray("Microsoft Windows 10.19045x32 ulmatv-pcclient-8.1.0.12_8.1.0.12"), r.header("User-Agent"));
    EXPECT_TRUE(r.body.isEmpty());
  }
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(QString(), listText(core));
}

TEST_F(ReportTest, RefusedReportIsNeitherSentNorCached) {
  std::unique_ptr<VxReportCore> core = newCore();
  core->initPath(folder, "report.dat", 3, 3000, 3000);
  EXPECT_TRUE(core->report4Immediate("", "a=1", "", ""));
  NetworkMgr::unInitialize();
  EXPECT_TRUE(core->report4Immediate(url("/pcc/pcc.gif"), "a=1", "", ""));
  waitUntil([] { return false; }, 100);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(QString(), listText(core));
}

TEST_F(ReportTest, FailedReportIsCachedAndLeavesWhenResent) {
  server.setRoute("/fail", HttpResponse::text(500, "down"));
  std::unique_ptr<VxReportCore> first = newCore();
  {
    // The start-up resend pass runs only after this report has failed; it must not send it again.
    vxtest::PoolBlocker hold;
    first->initPath(folder, "report.dat", 3, 3000, 3000);
    first->report4Immediate(url("/fail"), "x=1 2", "", "p=0&");
    ASSERT_TRUE(waitUntil([&] { return !listText(first).isEmpty(); }));
  }
  EXPECT_FALSE(waitUntil([&] { return server.requests().size() > 1; }, 300));
  const QString expected = "[\n    {\n        \"data\": \"p=0&x=1 2\",\n        \"isPost\": false,\n        \"url\": \"" +
                           url("/fail") + "\"\n    }\n]\n";
  EXPECT_EQ(expected, listText(first));
  EXPECT_EQ(1, countLines("error", "VxReportCore::report", "Report fail : write to storage , data: p=0&x=1 2"));
  ASSERT_TRUE(waitUntil([&] { return cacheFile("report.dat").contains("p=0&amp;x=1 2"); }));

  // The next start sends it again; the server is back.
  server.setRoute("/fail", HttpResponse::text(200, "ok"));
  server.clearRequests();
  std::unique_ptr<VxReportCore> next = newCore();
  next->initPath(folder, "report.dat", 3, 3000, 3000);
  ASSERT_TRUE(waitUntil([&] { return listText(next).isEmpty(); }));
  ASSERT_EQ(1, server.requests().size());
  EXPECT_EQ(QByteArray("/fail?p=0&x=1%202"), server.requests().first().target);
  EXPECT_EQ(1, countLines("info", "VxReportCore::report", "Report local cache success! data: p=0&x=1 2"));
  ASSERT_TRUE(waitUntil([&] { return cacheFile("report.dat").contains("list=\"\""); }));
}

TEST_F(ReportTest, CacheKeepsAtMostAThousandNewEntries) {
  server.setRoute("/fail", HttpResponse::text(503, ""));
  for (int loaded : {1000, 1002}) {
    const QString name = QString("limit%1.dat").arg(loaded);
    QJsonArray entries;
    for (int i = 0; i < loaded; ++i) entries.append(entry(QString("n=%1").arg(i), "http://127.0.0.1:9/post", true));
    seedCache(name, entries);

    std::unique_ptr<VxReportCore> core = newCore();
    core->initPath(folder, name, 3, 3000, 3000);
    EXPECT_EQ(loaded, list(core).size());
    core->report4Immediate(url("/fail"), "new=1", "", "");
    ASSERT_TRUE(waitUntil([&] { return listText(core).contains("new=1"); }));
    const QJsonArray after = list(core);
    EXPECT_EQ(loaded, after.size());
    EXPECT_EQ(QString("n=1"), after.first().toObject().value("data").toString());
    EXPECT_EQ(entry("new=1", url("/fail")), after.last().toObject());
  }
  // Entries marked as posts are never sent again.
  EXPECT_EQ(2, server.requests().size());
}

TEST_F(ReportTest, ResendClearsTheFirstEntryWithTheSameQuery) {
  server.setRoute("/a", HttpResponse::text(500, ""));
  server.setRoute("/b", HttpResponse::text(200, ""));
  server.setRoute("/c", HttpResponse::text(200, ""));
  QJsonArray entries{entry("q=1", url("/a")), entry("q=1", url("/b")), entry("q=2", url("/c"), true), 5};
  seedCache("report.dat", entries);

  std::unique_ptr<VxReportCore> core = newCore();
  core->initPath(folder, "report.dat", 3, 3000, 3000);
  ASSERT_TRUE(waitUntil([&] { return list(core).size() == 3; }));
  waitUntil([&] { return server.requests().size() >= 2; });
  waitUntil([] { return false; }, 100);
  // /b succeeded and took the first "q=1" entry with it; /a failed and its twin stays; the post
  // entry is not sent; the entry without a URL is refused and stays.
  const QJsonArray after = list(core);
  ASSERT_EQ(3, after.size());
  EXPECT_EQ(entry("q=1", url("/b")), after[0].toObject());
  EXPECT_EQ(entry("q=2", url("/c"), true), after[1].toObject());
  EXPECT_EQ(entry("", ""), after[2].toObject());
  QList<QByteArray> sent = targets();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ((QList<QByteArray>{"/a?q=1", "/b?q=1"}), sent);
}

TEST_F(ReportTest, ResendSendsAFewAtATime) {
  ASSERT_TRUE(NetworkMgr::getInstance()->setMaxThreadCount(16));
  server.setRoute("/slow", HttpResponse::text(200, "").withDelay(1000));
  QJsonArray entries;
  for (int i = 0; i < 7; ++i) entries.append(entry(QString("i=%1").arg(i), url("/slow")));
  seedCache("report.dat", entries);

  std::unique_ptr<VxReportCore> core = newCore();
  core->initPath(folder, "report.dat", 3, 3000, 3000);
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 3; }));
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(3, server.requests().size());
  ASSERT_TRUE(waitUntil([&] { return listText(core).isEmpty(); }, 15000));
  EXPECT_EQ(7, server.requests().size());
}

TEST_F(ReportTest, FailureBeforeSetUpJoinsTheLoadedCache) {
  server.setRoute("/fail", HttpResponse::text(500, ""));
  seedCache("report.dat", QJsonArray{entry("old=1", "http://127.0.0.1:9/p", true)});

  std::unique_ptr<VxReportCore> core = newCore();
  core->report4Immediate(url("/fail"), "early=1", "", "");
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
  waitUntil([] { return false; }, 100);
  EXPECT_GE(countLines("error", "StorageBase::setValue", "LumaroAppStorage is not init, can't be used!"), 1);

  core->initPath(folder, "report.dat", 3, 3000, 3000);
  const QJsonArray after = list(core);
  ASSERT_EQ(2, after.size());
  EXPECT_EQ(QString("old=1"), after[0].toObject().value("data").toString());
  EXPECT_EQ(QString("early=1"), after[1].toObject().value("data").toString());
  ASSERT_TRUE(waitUntil([&] { return cacheFile("report.dat").contains("early=1"); }));
}

TEST_F(ReportTest, EmptyFileNameUsesTheDefaultName) {
  std::unique_ptr<VxReportCore> core = newCore();
  core->initPath(folder, "", 1, 2, 3);
  EXPECT_EQ(1, countLines("error", "VxReportCore::initPath", "strCacheFileName is empty"));
  EXPECT_TRUE(QFile::exists(folder + "/report4Pet.dat"));
}

TEST_F(ReportTest, DestroyedCoreLeavesItsWorkUndone) {
  ASSERT_TRUE(NetworkMgr::getInstance()->setMaxThreadCount(16));
  server.setRoute("/slow", HttpResponse::text(200, "").withDelay(300));
  server.setRoute("/fail", HttpResponse::text(500, "").withDelay(300));
  seedCache("report.dat", QJsonArray{entry("i=1", url("/slow")), entry("i=2", url("/slow"))});
  {
    // The resend pass is still queued when its core goes: nothing is sent.
    vxtest::PoolBlocker hold;
    std::unique_ptr<VxReportCore> core = newCore();
    core->initPath(folder, "report.dat", 3, 3000, 3000);
  }
  EXPECT_FALSE(waitUntil([&] { return !server.requests().isEmpty(); }, 300));

  // The core goes while its resent and new reports are under way: their answers find no core.
  std::unique_ptr<VxReportCore> core = newCore();
  core->initPath(folder, "report.dat", 3, 3000, 3000);
  core->report4Immediate(url("/fail"), "new=1", "", "");
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 3; }));
  core.reset();
  waitUntil([] { return false; }, 600);
  EXPECT_EQ(0, countLines("info", "VxReportCore::report", "Report local cache success! data: i=1"));
  EXPECT_EQ(0, countLines("error", "VxReportCore::report", "Report fail : write to storage , data: new=1"));
  EXPECT_TRUE(cacheFile("report.dat").contains("i=1") && cacheFile("report.dat").contains("i=2"));
}

TEST_F(ReportTest, GuidsAreMadeOnceByTheInstance) {
  VxReportCore* core = VxReportCore::getInstance();
  EXPECT_EQ(core, VxReportCore::getInstance());
  const std::string app = core->getAppStartGuid();
  const std::string page = core->getPageStartGuid();
  EXPECT_EQ(36u, app.size());
  EXPECT_EQ(36u, page.size());
  EXPECT_NE(app, page);
  EXPECT_EQ(app, VxReportCore::getInstance()->getAppStartGuid());
  EXPECT_EQ(page, VxReportCore::getInstance()->getPageStartGuid());
}

}  // namespace
