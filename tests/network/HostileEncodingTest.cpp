// What a server sends is bounded in memory and checked to its last byte, and no address's secret reaches a log:
// every request kind against answers coded past their limit, lengths that do not read, secrets in URLs, backup
// hosts on plain http and the system's proxy.
#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include "NetworkTestUtil.h"
#include "framework/base/Log.h"
#include "framework/vexo/VexoAppProxy.h"
#include "support/HostileHttpServer.h"

using namespace vxtest;

namespace {

// The process's peak resident memory in KiB since the last resetPeak (VmHWM).
qint64 peakKb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

qint64 residentKb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Sets the peak back to what the process holds now; false where the system does not allow it.
bool resetPeak() {
  QFile f("/proc/self/clear_refs");
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

class HostileEncodingTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    spdlog::drop_all();
    Log::getInstance().init("test", L"logs/test.log");
    ASSERT_TRUE(hostile.start());
    upload = root() + "/upload/feedback.zip";
    QDir().mkpath(root() + "/upload");
    QFile f(upload);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK uploaded body");
    folder = root() + "/downloads";
  }
  void TearDown() override {
    spdlog::drop_all();
    NetworkTest::TearDown();
  }

  RequestTask kindTask(const QString& kind, const QUrl& url) const {
    static const QMap<QString, int> types = {{"GET", Get},       {"POST", Post},     {"PUT", Put},
                                             {"DELETE", Delete}, {"HEAD", Head},     {"upload", Upload},
                                             {"download", Download}, {"multi-part download", MTDownload}};
    RequestTask t = makeTask(types.value(kind), url, 20);
    t.bUseBackupHosts = false;
    t.strRequestArg = t.nType == Upload ? upload : t.nType == Download || t.nType == MTDownload ? folder : "body";
    t.strFileName = "file.bin";
    t.nPartCount = 3;
    return t;
  }

  static QStringList plainKinds() { return {"GET", "POST", "PUT", "DELETE", "upload"}; }

  QStringList downloadEntries() const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  HostileHttpServer hostile;
  QString upload;
  QString folder;
};

// The platform is never left to decode: every kind asks for the bytes as stored.
TEST_F(HostileEncodingTest, EveryKindAsksForTheBytesAsStored) {
  hostile.setFallback(TestHttpServer::rangedFile(QByteArray(3000, 'r')));
  for (const QString& kind : plainKinds() + QStringList{"HEAD", "download", "multi-part download"}) {
    SCOPED_TRACE(kind.toStdString());
    hostile.clearRequests();
    QDir(folder).removeRecursively();
    const RequestTask r = run(kindTask(kind, hostile.url("/f/file.bin")), 20000);
    EXPECT_TRUE(r.bSuccess) << r.strError.toStdString();
    const QList<HttpRequest> seen = hostile.requests();
    ASSERT_FALSE(seen.isEmpty());
    for (const HttpRequest& req : seen) EXPECT_EQ(req.header("Accept-Encoding"), QByteArray("identity")) << req.method.constData();
  }
}

// A coded answer that the caller's own header asked for is decoded within the limit: the body as stored.
TEST_F(HostileEncodingTest, CodedAnswersOfThePlainKindsAreDecoded) {
  const QByteArray plain = QByteArray(R"({"code":200,"msg":"success"})").repeated(200);
  for (HostileHttpServer::Coding coding :
       {HostileHttpServer::Coding::Gzip, HostileHttpServer::Coding::Deflate, HostileHttpServer::Coding::RawDeflate}) {
    hostile.encodedAnswer("/coded", HostileHttpServer::coded(plain, coding), coding, "application/json");
    for (const QString& kind : plainKinds()) {
      SCOPED_TRACE(kind.toStdString() + " " + HostileHttpServer::encodingName(coding).toStdString());
      RequestTask t = kindTask(kind, hostile.url("/coded"));
      t.mapRawHeaders.insert("Accept-Encoding", "gzip,deflate");
      const RequestTask r = run(t);
      EXPECT_TRUE(r.bSuccess) << r.strError.toStdString();
      EXPECT_EQ(r.baContent, plain);
    }
  }
}

// Bombs: the plain kinds stop at their limit, the downloads refuse a coded answer; memory stays near the limit
// whatever the ratio (1 GiB from 1 MB here, 4 GiB from 4 MB: past what one byte array can hold).
TEST_F(HostileEncodingTest, BombsFailWithMemoryBounded) {
  const bool measured = resetPeak();
  for (qint64 size : {qint64(1) << 30, qint64(4) << 30}) {
    hostile.encodedAnswer("/bomb/file.bin", HostileHttpServer::codedZeros(size, HostileHttpServer::Coding::Gzip),
                          HostileHttpServer::Coding::Gzip);
    for (const QString& kind : plainKinds() + QStringList{"download", "multi-part download"}) {
      SCOPED_TRACE(kind.toStdString() + " " + std::to_string(size));
      QDir(folder).removeRecursively();
      resetPeak();
      const qint64 before = residentKb();
      const RequestTask r = run(kindTask(kind, hostile.url("/bomb/file.bin")), 30000);
      EXPECT_FALSE(r.bSuccess);
      EXPECT_FALSE(r.strError.isEmpty());
      EXPECT_NE(r.strError, QStringLiteral("no result"));
      if (kind.contains("download")) EXPECT_TRUE(downloadEntries().isEmpty()) << downloadEntries().join(",").toStdString();
      else EXPECT_TRUE(r.baContent.isEmpty());
      // The limit is 64 MiB; the platform held 1.4 GB for the 1 GiB bomb.
      if (measured) EXPECT_LT(peakKb() - before, 320 * 1024) << "peak " << peakKb() << " KiB, before " << before;
    }
  }
}

// A Content-Length that does not read as one number fails every kind; the body that follows is not kept.
TEST_F(HostileEncodingTest, UnreadableLengthFailsTheRequest) {
  const QList<QByteArray> lengths = {"99999999999999999999", "10x", "-10", "10, 11", ""};
  for (const QByteArray& length : lengths) {
    hostile.badLength("/bad/file.bin", length, "0123456789");
    for (const QString& kind : plainKinds() + QStringList{"download", "multi-part download"}) {
      SCOPED_TRACE(kind.toStdString() + " Content-Length: " + length.toStdString());
      QDir(folder).removeRecursively();
      const RequestTask r = run(kindTask(kind, hostile.url("/bad/file.bin")));
      EXPECT_FALSE(r.bSuccess);
      EXPECT_TRUE(r.baContent.isEmpty() || kind.contains("download"));
      EXPECT_TRUE(downloadEntries().isEmpty()) << downloadEntries().join(",").toStdString();
    }
  }
}

// No secret of an address reaches a log: not from our own lines, nor from the platform's error texts that name
// the address (a part's error, a failed status, a refused redirect, a time limit).
TEST_F(HostileEncodingTest, SecretsOfAddressesStayOutOfTheLog) {
  hostile.setRoute("/missing/file.bin", HttpResponse::text(404, "not here"));
  hostile.setHandler("/parts/file.bin", TestHttpServer::rangedFile(QByteArray(3000, 'p'), RangeFault::NotFound, 1000));
  hostile.redirect("/to-http", "http://127.0.0.1:1/x?token=tok-" + HostileHttpServer::secret());
  hostile.setRoute("/slow", HttpResponse::text(200, "late").withDelay(3000));
  hostile.encodedAnswer("/coded/file.bin", HostileHttpServer::coded("abc", HostileHttpServer::Coding::Gzip),
                        HostileHttpServer::Coding::Gzip);
  struct Case {
    QString kind;
    QString path;
  };
  const QList<Case> cases = {{"GET", "/missing/file.bin"},      {"download", "/missing/file.bin"},
                             {"multi-part download", "/parts/file.bin"}, {"multi-part download", "/missing/file.bin"},
                             {"upload", "/missing/file.bin"},  {"GET", "/to-http"},
                             {"download", "/coded/file.bin"},  {"GET", "/nothing-listens"}};
  for (const Case& c : cases) {
    SCOPED_TRACE((c.kind + " " + c.path).toStdString());
    QDir(folder).removeRecursively();
    const QUrl url = c.path == "/nothing-listens" ? QUrl(QString("http://user:pw-%1@127.0.0.1:1/x?token=tok-%1#frag-%1")
                                                             .arg(QString::fromLatin1(HostileHttpServer::secret())))
                                                  : hostile.secretUrl(c.path);
    EXPECT_FALSE(run(kindTask(c.kind, url)).bSuccess);
  }
  RequestTask slow = kindTask("GET", hostile.secretUrl("/slow"));
  slow.nTimeoutSec = 1;
  EXPECT_EQ(run(slow).httpStatusCode, 1001);
  // A sign that the lines were written at all.
  EXPECT_FALSE(HostileHttpServer::filesHolding(root(), "HttpStatusCode").isEmpty());
  EXPECT_TRUE(HostileHttpServer::filesHolding(root(), HostileHttpServer::secret()).isEmpty())
      << HostileHttpServer::filesHolding(root(), HostileHttpServer::secret()).join("\n").toStdString();
}

// A backup host written as http:// never carries an https request: it is left out of the attempts.
TEST_F(HostileEncodingTest, BackupHostsNeverTurnHttpsIntoHttp) {
  NetworkMgr* mgr = NetworkMgr::getInstance();
  mgr->addRetryConfig(QString(R"({"masterStatus":1,"retryStatus":1,"retryHosts":[{"host":"https://api.example.com",
      "master":"http://master.example.com","backup":["http://plain.example.com","https://safe.example.com"]},
      {"host":"http://api.example.com","master":"http://master.example.com","backup":["http://plain.example.com"]}]})"));
  RequestTask secure = makeTask(Get, QUrl("https://api.example.com/v1?token=t"), 1);
  mgr->addRequest(secure);
  QStringList tried = {secure.url.toString()};
  for (const QUrl& u : secure.listPendingUrls) tried.append(u.toString());
  EXPECT_EQ(tried, QStringList({"https://safe.example.com/v1?token=t", "https://api.example.com/v1?token=t"}));
  mgr->stopRequest(secure.uiRequestId);

  // Plain http stays free to move onto plain http.
  RequestTask plain = makeTask(Get, QUrl("http://api.example.com/v1"), 1);
  mgr->addRequest(plain);
  EXPECT_EQ(plain.url, QUrl("http://master.example.com/v1"));
  EXPECT_EQ(plain.listPendingUrls.size(), 2);
  mgr->stopRequest(plain.uiRequestId);
}

// One proxy rule: the system's (http_proxy) when the client's setting names none. (Qt never sends loopback
// addresses through a proxy: the request names a host that only the proxy knows.)
TEST_F(HostileEncodingTest, RequestsTakeTheSystemsProxy) {
  TestHttpServer proxy;
  ASSERT_TRUE(proxy.start());
  proxy.setFallback([](const HttpRequest&) { return HttpResponse::text(200, "via proxy"); });
  const QByteArray oldProxy = qgetenv("http_proxy");
  const QByteArray oldNoProxy = qgetenv("no_proxy");
  qputenv("http_proxy", proxy.baseUrl().toLatin1());
  qunsetenv("no_proxy");
  VexoAppProxy::applySettingsProxy();

  RequestTask t = makeTask(Get, QUrl("http://upstream.invalid/direct"));
  t.bUseBackupHosts = false;
  const RequestTask r = run(t);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  oldProxy.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", oldProxy);
  oldNoProxy.isNull() ? qunsetenv("no_proxy") : qputenv("no_proxy", oldNoProxy);

  EXPECT_TRUE(r.bSuccess) << r.strError.toStdString();
  EXPECT_EQ(r.baContent, QByteArray("via proxy"));
  ASSERT_EQ(proxy.requests().size(), 1);
  EXPECT_EQ(proxy.requests().first().target, QByteArray("http://upstream.invalid/direct"));
}

}  // namespace
