// vxBubble's pictures against a hostile server: coded answers decode within the picture limit, lengths that do
// not read are refused, and no secret of a picture's address reaches the log.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "NoticePictures.h"
#include "framework/base/Log.h"
#include "framework/vexo/VexoAppProxy.h"
#include "support/HostileHttpServer.h"
#include "support/TestEnv.h"

using namespace vxtest;

namespace {

// Gives the number on one line of the process's status, in kB: with key "VmRSS:", a line "VmRSS:
// 5120 kB" loses the key, is trimmed to "5120 kB" and yields 5120. An unreadable file or a key
// that is not there gives -1.
qint64 statusKb(const char* key) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// On Linux, writing 5 here sets the peak VmHWM back to the present resident size. On false the
// peak may still hold an earlier maximum, so the caller skips its memory check.
bool resetPeak() {
  QFile f("/proc/self/clear_refs");
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

QByteArray smallPng() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// The defaults describe a fetch that did not finish: NoError with an empty body. A check for an
// expected error therefore fails on a timeout too, while an empty body alone proves nothing.
struct Fetched {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  bool finished = false;
};

class PictureFetchTest : public PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    spdlog::drop_all();
    Log::getInstance().init("test", L"logs/test.log");
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    spdlog::drop_all();
    server.stop();
    PlatformRootTest::TearDown();
  }

  // Waits for one GET and copies its outcome out of the reply. The handler writes to the local f,
  // so the reply is deleted before f goes out of scope, and before the manager that made it.
  Fetched fetch(const QUrl& url) {
    NoticePictures::AccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    Fetched f;
    QObject::connect(reply, &QNetworkReply::finished, [&] {
      f.finished = true;
      f.error = reply->error();
      f.body = reply->readAll();
    });
    waitUntil([&] { return f.finished; }, 30000);
    delete reply;
    return f;
  }

  HostileHttpServer server;
};

TEST_F(PictureFetchTest, CodedPicturesDecodeWithinTheLimit) {
  const QByteArray png = smallPng();
  server.encodedAnswer("/coded.png", HostileHttpServer::coded(png, HostileHttpServer::Coding::Gzip),
                       HostileHttpServer::Coding::Gzip, "image/png");
  const Fetched ok = fetch(server.url("/coded.png"));
  EXPECT_EQ(ok.error, QNetworkReply::NoError);
  EXPECT_EQ(ok.body, png);
  ASSERT_FALSE(server.requests().isEmpty());
  // The client asked for no coding, so the gzip answer came unasked and was decoded all the same.
  EXPECT_EQ(server.requests().first().header("Accept-Encoding"), QByteArray("identity"));

  // 1 GiB from 1 MB: refused at the picture limit, with memory near it.
  server.encodedAnswer("/bomb.png", HostileHttpServer::codedZeros(qint64(1) << 30, HostileHttpServer::Coding::Gzip),
                       HostileHttpServer::Coding::Gzip, "image/png");
  const bool measured = resetPeak();
  const qint64 before = statusKb("VmRSS:");
  const Fetched bomb = fetch(server.url("/bomb.png"));
  EXPECT_TRUE(bomb.finished);
  EXPECT_NE(bomb.error, QNetworkReply::NoError);
  EXPECT_TRUE(bomb.body.isEmpty());
  // Both values are in kB, so the bound is 163840 kB, or 160 MiB; holding the whole decoded
  // gigabyte would add 1048576 kB.
  if (measured) EXPECT_LT(statusKb("VmHWM:") - before, 160 * 1024);
}

TEST_F(PictureFetchTest, UnreadableLengthIsRefused) {
  // Twenty nines exceed even an unsigned 64-bit length, whose largest value is
  // 18446744073709551615.
  server.badLength("/bad.png", "99999999999999999999", smallPng());
  const Fetched f = fetch(server.url("/bad.png"));
  EXPECT_TRUE(f.finished);
  EXPECT_NE(f.error, QNetworkReply::NoError);
  EXPECT_TRUE(f.body.isEmpty());
}

TEST_F(PictureFetchTest, SecretsOfThePicturesAddressStayOutOfTheLog) {
  server.setRoute("/missing.png", HttpResponse::text(404, "not here"));
  server.redirect("/to-file.png", "file:///etc/passwd?token=tok-" + HostileHttpServer::secret());
  for (const char* path : {"/missing.png", "/to-file.png"}) {
    SCOPED_TRACE(path);
    const Fetched f = fetch(server.secretUrl(path));
    EXPECT_NE(f.error, QNetworkReply::NoError);
  }
  // Shows that the failures were logged under the searched root; without it the search for the
  // secret could succeed on an empty log.
  EXPECT_FALSE(HostileHttpServer::filesHolding(root(), "picture not loaded").isEmpty());
  EXPECT_TRUE(HostileHttpServer::filesHolding(root(), HostileHttpServer::secret()).isEmpty())
      << HostileHttpServer::filesHolding(root(), HostileHttpServer::secret()).join("\n").toStdString();
}

// Pictures go the way of every other request: the system's proxy when the client's setting names none.
TEST_F(PictureFetchTest, PicturesTakeTheSystemsProxy) {
  const QByteArray png = smallPng();
  TestHttpServer proxy;
  ASSERT_TRUE(proxy.start());
  proxy.setFallback([png](const HttpRequest&) { return HttpResponse::text(200, png, "image/png"); });
  // A null value means the variable was not set, which the restoring lines below tell apart from
  // one set to empty.
  const QByteArray oldProxy = qgetenv("http_proxy");
  const QByteArray oldNoProxy = qgetenv("no_proxy");
  qputenv("http_proxy", proxy.baseUrl().toLatin1());
  qunsetenv("no_proxy");
  VexoAppProxy::applySettingsProxy();
  // Qt sends no loopback address through a proxy: a host that only the proxy knows.
  const Fetched f = fetch(QUrl("http://upstream.invalid/p.png"));
  // Proxy settings are process-wide, so they are put back before the checks: a failing ASSERT
  // leaves the test at once.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  oldProxy.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", oldProxy);
  oldNoProxy.isNull() ? qunsetenv("no_proxy") : qputenv("no_proxy", oldNoProxy);

  EXPECT_EQ(f.error, QNetworkReply::NoError);
  EXPECT_EQ(f.body, png);
  ASSERT_EQ(proxy.requests().size(), 1);
  // A proxy is sent the whole address as target; a direct request would carry only /p.png.
  EXPECT_EQ(proxy.requests().first().target, QByteArray("http://upstream.invalid/p.png"));
}

}  // namespace
