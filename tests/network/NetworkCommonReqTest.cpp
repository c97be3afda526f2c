#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "NetworkTestUtil.h"

using namespace vxtest;

namespace {

class NetworkCommonReqTest : public NetworkTest {};

// First header of that name, compared without case, as the echo path saw it; "<none>" when absent.
QString echoedHeader(const QJsonObject& echo, const QString& name) {
  for (const QJsonValue& v : echo.value("headerList").toArray()) {
    const QJsonArray pair = v.toArray();
    if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) return pair.at(1).toString();
  }
  return "<none>";
}

TEST_F(NetworkCommonReqTest, PlainMethods) {
  server.setRoute("/plain", HttpResponse::text(200, "hello", "text/plain"));
  server.setRoute("/nocontent", HttpResponse::text(204, ""));
  server.setRoute("/missing", HttpResponse::text(404, "no such thing"));

  struct Row {
    const char* name;
    int type;
    QString path;  // below the server, or a whole URL
    QString arg;
    QMap<QByteArray, QByteArray> headers;
    std::function<void(const RequestTask&)> check;
  };
  auto echoOf = [](const RequestTask& r) { return QJsonDocument::fromJson(r.baContent).object(); };

  const QList<Row> rows = {
      {"GET", Get, "/echo?q=1", "", {{"X-Custom", "one"}},
       [&](const RequestTask& r) {
         ASSERT_TRUE(r.bSuccess);
         EXPECT_EQ(r.httpStatusCode, 200);
         const QJsonObject e = echoOf(r);
         EXPECT_EQ(e.value("method").toString(), "GET");
         EXPECT_EQ(e.value("query").toString(), "q=1");
         EXPECT_EQ(echoedHeader(e, "X-Custom"), "one");
         EXPECT_EQ(echoedHeader(e, "Content-Type"), "<none>");
         EXPECT_EQ(r.headerMap.value("Content-Type"), "application/json");
         EXPECT_EQ(r.headerMap.value("Content-Length"), QString::number(r.baContent.size()));
       }},
      {"POST empty", Post, "/echo", "", {},
       [&](const RequestTask& r) {
         ASSERT_TRUE(r.bSuccess);
         const QJsonObject e = echoOf(r);
         EXPECT_EQ(e.value("method").toString(), "POST");
         EXPECT_EQ(echoedHeader(e, "Content-Type"), "application/x-www-form-urlencoded;");
         EXPECT_EQ(echoedHeader(e, "Content-Length"), "0");
         EXPECT_EQ(e.value("bodyLength").toInt(), 0);
       }},
      {"POST form, caller's content type overridden", Post, "/echo", QString::fromUtf8("a=1&b=\xc3\xa9\xe2\x82\xac"),
       {{"Content-Type", "text/plain"}, {"X-Custom", "two"}},
       [&](const RequestTask& r) {
         ASSERT_TRUE(r.bSuccess);
         const QJsonObject e = echoOf(r);
         EXPECT_EQ(echoedHeader(e, "Content-Type"), "application/x-www-form-urlencoded;");
         EXPECT_EQ(echoedHeader(e, "Content-Length"), "11");
         EXPECT_EQ(echoedHeader(e, "X-Custom"), "two");
         EXPECT_EQ(QByteArray::fromBase64(e.value("bodyBase64").toString().toLatin1()),
                   QByteArray("a=1&b=\xc3\xa9\xe2\x82\xac"));
       }},
      {"PUT counts bytes", Put, "/echo", QString::fromUtf8("ab\xc3\xa9"), {},
       [&](const RequestTask& r) {
         ASSERT_TRUE(r.bSuccess);
         const QJsonObject e = echoOf(r);
         EXPECT_EQ(e.value("method").toString(), "PUT");
         EXPECT_EQ(echoedHeader(e, "Content-Length"), "4");
         EXPECT_EQ(QByteArray::fromBase64(e.value("bodyBase64").toString().toLatin1()), QByteArray("ab\xc3\xa9"));
       }},
      {"DELETE", Delete, "/echo/item", "", {},
       [&](const RequestTask& r) {
         ASSERT_TRUE(r.bSuccess);
         const QJsonObject e = echoOf(r);
         EXPECT_EQ(e.value("method").toString(), "DELETE");
         EXPECT_EQ(e.value("path").toString(), "/echo/item");
         EXPECT_EQ(e.value("bodyLength").toInt(), 0);
       }},
      {"HEAD gives the header text", Head, "/plain", "", {},
       [&](const RequestTask& r) {
         ASSERT_TRUE(r.bSuccess);
         EXPECT_EQ(r.httpStatusCode, 200);
         EXPECT_EQ(r.baContent, QByteArray("Content-Type -> text/plain\nContent-Length -> 5\n"));
         EXPECT_TRUE(r.headerMap.isEmpty());
       }},
      {"204", Get, "/nocontent", "", {},
       [&](const RequestTask& r) {
         EXPECT_TRUE(r.bSuccess);
         EXPECT_EQ(r.httpStatusCode, 204);
         EXPECT_TRUE(r.baContent.isEmpty());
       }},
      {"404 with its body in the error", Get, "/missing", "", {},
       [&](const RequestTask& r) {
         EXPECT_FALSE(r.bSuccess);
         EXPECT_EQ(r.httpStatusCode, 404);
         EXPECT_TRUE(r.baContent.isEmpty());
         EXPECT_TRUE(r.headerMap.isEmpty());
         EXPECT_TRUE(r.strError.endsWith("no such thing")) << qPrintable(r.strError);
         EXPECT_GT(r.strError.size(), QString("no such thing").size());
       }},
      {"refused on ftp", Head, "ftp://127.0.0.1:1/x?y=1", "", {},
       [&](const RequestTask& r) {
         EXPECT_FALSE(r.bSuccess);
         EXPECT_EQ(r.httpStatusCode, 1000);
         EXPECT_EQ(r.strError, "Unsupported FTP request type[HEAD], url: ftp://127.0.0.1:1/x?y=1");
       }},
      {"unset type", -1, "/echo", "", {},
       [&](const RequestTask& r) {
         EXPECT_FALSE(r.bSuccess);
         EXPECT_EQ(r.httpStatusCode, 200);
         EXPECT_EQ(r.strError, "Unsupported type(-1)");
       }},
      {"type 8", 8, "/echo", "", {},
       [&](const RequestTask& r) {
         EXPECT_FALSE(r.bSuccess);
         EXPECT_EQ(r.strError, "Unsupported type(8)");
       }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QUrl url = row.path.startsWith('/') ? server.url(row.path) : QUrl(row.path);
    RequestTask task = makeTask(row.type, url);
    task.strRequestArg = row.arg;
    task.mapRawHeaders = row.headers;
    task.varUserData1 = QString("mine");
    const RequestTask r = run(task);
    ASSERT_NE(r.strError, "no result");
    EXPECT_EQ(r.varUserData1, QVariant(QString("mine")));
    row.check(r);
  }
  // Neither refused request reached the server.
  for (const HttpRequest& req : server.requests()) EXPECT_NE(req.path, "/x");
}

TEST_F(NetworkCommonReqTest, RedirectChains) {
  TestHttpServer secure(TestHttpServer::Scheme::Https);
  ASSERT_TRUE(secure.start());
  TestCertificates::trustInDefaultConfiguration(true);

  const QByteArray plainTarget = server.url("/r/target").toString().toUtf8();
  for (TestHttpServer* s : {&server, &secure}) {
    s->setRoute("/r/target", HttpResponse::text(200, "arrived"));
    s->setRoute("/r/relative", HttpResponse::redirect(302, "/r/target"));
    s->setRoute("/r/moved", HttpResponse::redirect(301, s->url("/r/target").toString().toUtf8()));
    s->setRoute("/r/ping", HttpResponse::redirect(302, "/r/pong"));
    s->setRoute("/r/pong", HttpResponse::redirect(302, "/r/ping"));
    s->setRoute("/r/loop", HttpResponse::redirect(302, "/r/stuck"));
    s->setRoute("/r/stuck", HttpResponse::redirect(302, "/r/stuck"));
    s->setRoute("/r/see-other", HttpResponse::redirect(303, "/r/target"));
    s->setRoute("/r/temporary", HttpResponse::redirect(307, "/r/target"));
    s->setRoute("/r/to-plain", HttpResponse::redirect(302, plainTarget));
  }

  struct Row {
    const char* name;
    TestHttpServer* server;
    QByteArray path;
    bool success;
    int status;
    QList<QByteArray> visited;  // paths the server saw, in order
  };
  const QList<Row> rows = {
      {"relative target", &server, "/r/relative", true, 200, {"/r/relative", "/r/target"}},
      {"301 absolute target", &server, "/r/moved", true, 200, {"/r/moved", "/r/target"}},
      {"back to the request URL", &server, "/r/ping", false, 302, {"/r/ping", "/r/pong"}},
      {"same target again", &server, "/r/loop", false, 302, {"/r/loop", "/r/stuck"}},
      {"303 not followed", &server, "/r/see-other", false, 303, {"/r/see-other"}},
      {"307 not followed", &server, "/r/temporary", false, 307, {"/r/temporary"}},
      {"https to https", &secure, "/r/relative", true, 200, {"/r/relative", "/r/target"}},
      {"https to http refused", &secure, "/r/to-plain", false, 302, {"/r/to-plain"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.clearRequests();
    secure.clearRequests();
    // Each hop of the https rows is a TLS handshake: a loaded machine under the sanitizers needs the time.
    RequestTask task = makeTask(Get, row.server->url(row.path), 30);
    const RequestTask r = run(task, 35000);
    EXPECT_EQ(r.bSuccess, row.success) << qPrintable(r.strError);
    EXPECT_EQ(r.httpStatusCode, row.status);
    EXPECT_EQ(r.url, row.server->url(row.path));
    if (row.success) {
      EXPECT_EQ(r.baContent, QByteArray("arrived"));
    }
    QList<QByteArray> visited;
    for (const HttpRequest& req : row.server->requests()) visited << req.path;
    EXPECT_EQ(visited, row.visited);
    if (row.server == &secure) {
      EXPECT_TRUE(server.requests().isEmpty());
    }
  }
  TestCertificates::trustInDefaultConfiguration(false);
}

TEST_F(NetworkCommonReqTest, HttpsVerifiesTheServer) {
  TestHttpServer secure(TestHttpServer::Scheme::Https);
  ASSERT_TRUE(secure.start());
  secure.setRoute("/hello", HttpResponse::text(200, "secret"));

  TestCertificates::trustInDefaultConfiguration(false);
  RequestTask untrusted = makeTask(Post, secure.url("/hello"));
  untrusted.strRequestArg = "ticket=1";
  const RequestTask r1 = run(untrusted);
  EXPECT_FALSE(r1.bSuccess);
  EXPECT_EQ(r1.httpStatusCode, 0);
  EXPECT_FALSE(r1.strError.isEmpty());
  EXPECT_TRUE(r1.baContent.isEmpty());
  EXPECT_TRUE(secure.requests().isEmpty());

  TestCertificates::trustInDefaultConfiguration(true);
  RequestTask trusted = makeTask(Post, secure.url("/hello"));
  trusted.strRequestArg = "ticket=1";
  const RequestTask r2 = run(trusted);
  TestCertificates::trustInDefaultConfiguration(false);
  EXPECT_TRUE(r2.bSuccess) << qPrintable(r2.strError);
  EXPECT_EQ(r2.baContent, QByteArray("secret"));
  ASSERT_EQ(secure.requests().size(), 1);
  EXPECT_EQ(secure.requests()[0].body, QByteArray("ticket=1"));
}

}  // namespace
