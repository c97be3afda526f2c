#include <QElapsedTimer>
#include <QFileInfo>

#include "DownloadTestUtil.h"
#include "support/HostileHttpServer.h"

using namespace vxtest;

namespace {

// Both download kinds against a server that redirects anywhere, loops, changes its file, cuts and lies.
class HostileDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(hostile.start());
    sentinel = std::make_unique<LocalFileSentinel>(root() + "/outside");
    ASSERT_TRUE(QDir().mkpath(folder));
  }

  RequestTask hostileTask(int type, const QByteArray& path, const QString& fileName = "got.bin") const {
    RequestTask t = downloadTask(type, "/");
    t.url = hostile.url(QString::fromLatin1(path));
    t.strFileName = fileName;
    t.nPartCount = 5;
    return t;
  }

  // The part GETs of `path` redirect to `location`; HEAD answers with the size of `data`.
  void partsRedirect(const QByteArray& path, const QByteArray& data, const QByteArray& location) {
    const HttpHandler file = TestHttpServer::rangedFile(data);
    hostile.setHandler(path, [file, location](const HttpRequest& req) {
      if (req.method == "HEAD") return file(req);
      return HttpResponse::redirect(302, location);
    });
  }

  HostileHttpServer hostile;
  std::unique_ptr<LocalFileSentinel> sentinel;
};

// A redirect of the download, of the size request or of a part to anything but http or https is not followed:
// nothing is read from or written to the local machine, and the folder stays empty.
TEST_F(HostileDownloadTest, RedirectsOnlyToTheWeb) {
  const QList<QByteArray> locations = {sentinel->secretUrl().toEncoded(), sentinel->newFileUrl().toEncoded(),
                                       sentinel->dataUrl(),
                                       "ftp://127.0.0.1:" + QByteArray::number(hostile.port()) + "/x"};
  const QByteArray data = content(5000);
  for (const QByteArray& location : locations) {
    SCOPED_TRACE(location.constData());
    hostile.redirect("/whole", location);
    partsRedirect("/parts", data, location);
    struct Row {
      const char* name;
      int type;
      QByteArray path;
      int status;
      QString error;  // empty: not checked
    };
    const QList<Row> rows = {
        {"single stream", Download, "/whole", 302, ""},
        {"size request", MTDownload, "/whole", 302, "MT download get file size failed! http status code(302)"},
        {"parts", MTDownload, "/parts", 1007, ""},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const RequestTask r = run(hostileTask(row.type, row.path));
      EXPECT_FALSE(r.bSuccess);
      EXPECT_EQ(r.httpStatusCode, row.status) << qPrintable(r.strError);
      if (!row.error.isEmpty()) {
        EXPECT_EQ(r.strError, row.error);
      }
      EXPECT_FALSE(sentinel->leakedInto(r));
      EXPECT_TRUE(sentinel->untouched()) << sentinel->events().join(", ").toStdString();
      EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
    }
  }
}

// A cycle ends after the hop bound with the failure of a redirect that is not followed, well within the time
// limit, for the download, the size request and each part.
TEST_F(HostileDownloadTest, RedirectCyclesEndAtTheHopBound) {
  hostile.redirectCycle({"/a", "/b", "/c"}, 1);
  const QByteArray data = content(5000);
  partsRedirect("/parts", data, hostile.url("/a").toEncoded());
  struct Row {
    const char* name;
    int type;
    QByteArray path;
    int parts;
    int status;
    int minRequests;
    int maxRequests;
  };
  const QList<Row> rows = {
      // the request and the 20 redirects followed
      {"single stream", Download, "/a", 5, 302, 21, 21},
      {"size request", MTDownload, "/a", 5, 302, 21, 21},
      // the HEAD, then per part its GET and 20 redirects; the first part to reach the bound ends the others, whose
      // requests may still arrive afterwards: that row comes last
      {"one part", MTDownload, "/parts", 1, 1007, 1 + 21, 1 + 21},
      {"parts", MTDownload, "/parts", 5, 1007, 1 + 21, 1 + 5 * 21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hostile.clearRequests();
    QElapsedTimer clock;
    clock.start();
    RequestTask task = hostileTask(row.type, row.path);
    task.nPartCount = row.parts;
    const RequestTask r = run(task);
    EXPECT_FALSE(r.bSuccess);
    EXPECT_EQ(r.httpStatusCode, row.status) << qPrintable(r.strError);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_GE(hostile.requests().size(), row.minRequests);
    EXPECT_LE(hostile.requests().size(), row.maxRequests);
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
  }
}

// A file that changes between the parts (new version, same size) is never delivered as a mix, whether the server
// honours If-Range (and sends the new file whole) or ignores it, and whichever validator names the versions; every
// part asks for the size answer's version.
TEST_F(HostileDownloadTest, FileChangingBetweenPartsFails) {
  struct Row {
    const char* name;
    bool honour;
    HostileHttpServer::Validators named;
    QByteArray ifRange;  // what each part asks for: the first version's validator
  };
  const QByteArray firstDate = "Tue, 14 Nov 2023 22:13:21 GMT";
  const Row rows[] = {
      {"If-Range honoured", true, HostileHttpServer::ETagAndDate, "\"v1\""},
      {"If-Range ignored", false, HostileHttpServer::ETagAndDate, "\"v1\""},
      {"If-Range ignored, ETag alone", false, HostileHttpServer::ETagAlone, "\"v1\""},
      {"If-Range ignored, Last-Modified alone", false, HostileHttpServer::DateAlone, firstDate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A path of its own: requests of another round still on their way do not reach this file.
    const QByteArray path = "/changing/" + QByteArray::number(static_cast<int>(&row - rows));
    hostile.changingFile(path, 50000, row.honour, row.named);
    const RequestTask r = run(hostileTask(MTDownload, path));
    EXPECT_GE(hostile.versionsServed(), 2);
    EXPECT_FALSE(r.bSuccess);
    EXPECT_EQ(r.httpStatusCode, 1007);
    EXPECT_FALSE(r.strError.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
    for (const HttpRequest& req : hostile.requests()) {
      if (req.method == "GET" && req.path == path) {
        EXPECT_EQ(req.header("If-Range"), row.ifRange);
      }
    }
  }
  // A file that stays the same still arrives, with the date as its validator when there is no entity tag.
  const QByteArray data = content(50000, 3);
  const HttpHandler file = TestHttpServer::rangedFile(data);
  hostile.setHandler("/steady", [file](const HttpRequest& req) {
    return file(req).withHeader("Last-Modified", "Tue, 14 Nov 2023 22:13:20 GMT");
  });
  const RequestTask r = run(hostileTask(MTDownload, "/steady"));
  EXPECT_TRUE(r.bSuccess) << qPrintable(r.strError);
  EXPECT_TRUE(fileContent("got.bin") == data);
  for (const HttpRequest& req : hostile.requests()) {
    if (req.method == "GET" && req.path == "/steady") {
      EXPECT_EQ(req.header("If-Range"), QByteArray("Tue, 14 Nov 2023 22:13:20 GMT"));
    }
  }
}

// A name holding NUL or another control character is refused before any file call: no folder is made, no file
// written, whether the name comes from the URL or from the caller.
TEST_F(HostileDownloadTest, NamesWithControlCharactersAreRefused) {
  hostile.setFallback([](const HttpRequest& req) { return TestHttpServer::rangedFile("payload")(req); });
  struct Row {
    const char* name;
    QString pathAndQuery;
    QString fileName;
  };
  const QList<Row> rows = {
      {"encoded NUL in the path", "/dl/evil.exe%00.txt", ""},
      {"encoded NUL in the disposition", "/dl/x.bin?content-disposition=attachment%3Bfilename%3Devil.exe%00.txt",
       ""},
      {"line feed in the path", "/dl/evil%0A.exe", ""},
      {"escape in the path", "/dl/evil%1B.exe", ""},
      {"DEL in the path", "/dl/evil%7F.exe", ""},
      {"NUL in the caller's name", "/dl/plain.bin", QString::fromUtf8("evil.exe\0.txt", 13)},
      {"tab in the caller's name", "/dl/plain.bin", "evil\t.exe"},
  };
  for (const int type : {Download, MTDownload}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(QString("type %1, %2").arg(type).arg(row.name).toStdString());
      QDir(folder).removeRecursively();
      hostile.clearRequests();
      RequestTask task = hostileTask(type, "/", row.fileName);
      task.url = QUrl(hostile.baseUrl() + row.pathAndQuery, QUrl::StrictMode);
      const RequestTask r = run(task);
      EXPECT_FALSE(r.bSuccess);
      EXPECT_EQ(r.httpStatusCode, 1003);
      EXPECT_TRUE(r.strError.startsWith("Error: fileName holds a control character")) << qPrintable(r.strError);
      EXPECT_FALSE(QFileInfo::exists(folder));
      for (const HttpRequest& req : hostile.requests()) EXPECT_NE(req.method, "GET");
    }
  }
}

// A single-stream body cut short, or shorter than its announced length, is a network failure (status 0): the
// file is removed and the next pending address is tried.
TEST_F(HostileDownloadTest, CutBodyIsRetried) {
  const QByteArray data = content(200000);
  hostile.cutBody("/cut", data, 1000);
  hostile.lyingLength("/lie", data.left(1000), data.size());
  server.setHandler("/good", TestHttpServer::rangedFile(data));
  for (const QByteArray& path : {QByteArray("/cut"), QByteArray("/lie")}) {
    SCOPED_TRACE(path.constData());
    const RequestTask failed = run(hostileTask(Download, path));
    EXPECT_FALSE(failed.bSuccess);
    EXPECT_EQ(failed.httpStatusCode, 0) << qPrintable(failed.strError);
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();

    RequestTask retried = hostileTask(Download, "/");
    retried.url = server.url("/good");
    retried.listPendingUrls = {hostile.url(QString::fromLatin1(path))};
    const RequestTask r = run(retried);
    EXPECT_TRUE(r.bSuccess) << qPrintable(r.strError);
    EXPECT_EQ(r.httpStatusCode, 200);
    EXPECT_EQ(r.listFailedUrls, QList<QUrl>{hostile.url(QString::fromLatin1(path))});
    EXPECT_TRUE(fileContent("got.bin") == data);
    QFile::remove(folder + "/got.bin");
  }
}

}  // namespace
