#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "NetworkTestUtil.h"
#include "support/HostileHttpServer.h"

using namespace vxtest;

namespace {

// What a server answers stays on the network: every request kind, against a server that redirects anywhere,
// loops and cuts its answers.
class HostileAnswerTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(hostile.start());
    sentinel = std::make_unique<LocalFileSentinel>(root() + "/outside");
    upload = root() + "/upload/feedback.zip";
    QDir().mkpath(root() + "/upload");
    QFile f(upload);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK uploaded body");
  }

  // A request of `kind` to `url`; the upload kinds send `upload`.
  RequestTask kindTask(const QString& kind, const QUrl& url) const {
    static const QMap<QString, int> types = {{"GET", Get},       {"POST", Post},     {"PUT", Put},
                                             {"DELETE", Delete}, {"HEAD", Head},     {"upload", Upload},
                                             {"upload by PUT", Upload}};
    RequestTask t = makeTask(types.value(kind), url, 10);
    t.bUseBackupHosts = false;
    t.strRequestArg = t.nType == Upload ? upload : QStringLiteral("body sent by the client");
    t.bUploadByPut = kind == "upload by PUT";
    return t;
  }

  static QStringList kinds() { return {"GET", "POST", "PUT", "DELETE", "HEAD", "upload", "upload by PUT"}; }

  HostileHttpServer hostile;
  std::unique_ptr<LocalFileSentinel> sentinel;
  QString upload;
};

// A 301 or 302 to anything but http or https is not followed: the request ends with that status, nothing local
// is read or written and no local text enters the result.
TEST_F(HostileAnswerTest, RedirectsOnlyToTheWeb) {
  struct Target {
    const char* name;
    QByteArray location;
  };
  const QList<Target> targets = {
      {"local file", sentinel->secretUrl().toEncoded()},
      {"new local file", sentinel->newFileUrl().toEncoded()},
      {"local file, upper-case scheme", "FILE://" + sentinel->secretPath().toUtf8()},
      {"data", sentinel->dataUrl()},
      {"ftp", "ftp://127.0.0.1:" + QByteArray::number(hostile.port()) + "/x"},
      {"no host", "http:///x"},
  };
  for (const int status : {301, 302}) {
    for (const Target& target : targets) {
      hostile.redirect("/go", target.location, status);
      for (const QString& kind : kinds()) {
        SCOPED_TRACE(QString("%1 %2 to %3").arg(kind).arg(status).arg(target.name).toStdString());
        const RequestTask r = run(kindTask(kind, hostile.url("/go")));
        EXPECT_FALSE(r.bSuccess);
        EXPECT_EQ(r.httpStatusCode, status) << qPrintable(r.strError);
        EXPECT_FALSE(sentinel->leakedInto(r));
        EXPECT_TRUE(sentinel->untouched()) << sentinel->events().join(", ").toStdString();
      }
    }
  }
}

// From https, a redirect to http is refused for every kind; nothing reaches the plain server.
TEST_F(HostileAnswerTest, NoRedirectFromHttpsToHttp) {
  HostileHttpServer secure(TestHttpServer::Scheme::Https);
  ASSERT_TRUE(secure.start());
  TestCertificates::trustInDefaultConfiguration(true);
  secure.redirect("/go", hostile.url("/echo").toEncoded());
  for (const QString& kind : kinds()) {
    SCOPED_TRACE(kind.toStdString());
    RequestTask task = kindTask(kind, secure.url("/go"));
    task.nTimeoutSec = 30;
    const RequestTask r = run(task, 35000);
    EXPECT_FALSE(r.bSuccess);
    EXPECT_EQ(r.httpStatusCode, 302);
  }
  EXPECT_TRUE(hostile.requests().isEmpty());
  TestCertificates::trustInDefaultConfiguration(false);
}

// A cycle a -> b -> c -> b -> ... ends after the hop bound with the status of the last redirect, long before the
// time limit; so does a chain that never repeats.
TEST_F(HostileAnswerTest, RedirectChainsEndAtTheHopBound) {
  hostile.redirectCycle({"/a", "/b", "/c"}, 1);
  hostile.setFallback([this](const HttpRequest& req) {
    // /n/<k> -> /n/<k+1>, without end
    const int k = req.path.mid(3).toInt();
    return HttpResponse::redirect(301, hostile.url(QString("/n/%1").arg(k + 1)).toEncoded());
  });
  struct Row {
    const char* name;
    QByteArray path;
    int status;
  };
  const QList<Row> rows = {{"cycle", "/a", 302}, {"endless chain", "/n/0", 301}};
  for (const Row& row : rows) {
    for (const QString& kind : kinds()) {
      SCOPED_TRACE(QString("%1, %2").arg(row.name, kind).toStdString());
      hostile.clearRequests();
      QElapsedTimer clock;
      clock.start();
      const RequestTask r = run(kindTask(kind, hostile.url(row.path)));
      EXPECT_FALSE(r.bSuccess);
      EXPECT_EQ(r.httpStatusCode, row.status) << qPrintable(r.strError);
      // The request itself and at most 20 redirects followed.
      EXPECT_EQ(hostile.requests().size(), 21);
      EXPECT_LT(clock.elapsed(), 8000);
      EXPECT_TRUE(sentinel->untouched());
    }
  }
}

}  // namespace
