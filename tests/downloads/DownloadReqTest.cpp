/*
 * Runs downloads through NetworkMgr against a local test server and checks the outcome, the file's
 * name and what remains in the folder. A test fills a RequestTask with downloadTask, which aims it
 * at the per-test folder, and passes it to run, or to send when it has to act while the transfer
 * is under way. The finished task is then compared with the folder's entries. On success baContent
 * carries the path of the written file, not its bytes. Problems with the local file or its name
 * are reported as status 1003.
 */
#include <functional>

#include "DownloadTestUtil.h"

using namespace vxtest;

namespace {

class DownloadReqTest : public DownloadTest {};

TEST_F(DownloadReqTest, WritesTheBodyByteForByte) {
  // The sizes run from an empty body to 3145735 bytes, just past 3 MiB.
  for (qint64 size : {0LL, 1LL, 9LL, 10LL, 7919LL, 3LL * 1024 * 1024 + 7}) {
    SCOPED_TRACE(size);
    // The size doubles as the seed, so the bytes differ from round to round.
    const QByteArray data = content(size, quint32(size));
    server.setHandler("/files/data.bin", TestHttpServer::rangedFile(data));
    const QString name = QString("data-%1.bin").arg(size);
    RequestTask task = downloadTask(Download, "/files/data.bin", name);
    task.bShowProgress = true;
    qint64 lastDone = 0, lastTotal = 0;
    auto conn = QObject::connect(NetworkMgr::getInstance(), &NetworkMgr::downloadProgress,
                                 [&](quint64, qint64 done, qint64 total) {
                                   // Only the last report is kept; the steps between are not
                                   // checked.
                                   lastDone = done;
                                   lastTotal = total;
                                 });
    const RequestTask r = run(task);
    // The lambda refers to locals of this round, so it must be disconnected before they go out of
    // scope.
    QObject::disconnect(conn);
    EXPECT_TRUE(r.bSuccess) << r.strError.toStdString();
    EXPECT_EQ(r.httpStatusCode, 200);
    EXPECT_EQ(r.baContent, (folder + "/" + name).toUtf8());
    EXPECT_TRUE(r.headerMap.isEmpty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(fileContent(name) == data);
    // For an empty body no progress report is required.
    if (size > 0) {
      EXPECT_EQ(lastDone, size);
      EXPECT_EQ(lastTotal, size);
    }
  }
  // Nothing but the finished files is left in the folder.
  EXPECT_EQ(entries().size(), 6);
}

// The local file's name: the caller's, else the disposition in the query, else the last path segment.
TEST_F(DownloadReqTest, NamesTheFile) {
  server.setFallback([](const HttpRequest&) { return HttpResponse::text(200, "payload", "application/octet-stream"); });
  struct Row {
    QString pathAndQuery;
    QString fileName;
    QString expected;  // empty: refused with the empty-name error
  };
  // Parameter names match in any case, quotes around the name are dropped, and only the part after
  // the last slash or backslash counts. So a%2Fb%5Cinner.bin decodes to a/b\inner.bin and gives
  // inner.bin, and ..\..\evil.exe gives evil.exe. What is left as "." or ".." counts as no name.
  const QList<Row> rows = {
      {"/dl/setup.exe?channel=3&x=y", "", "setup.exe"},
      {"/dl/plain.bin", "given.bin", "given.bin"},
      {"/dl/path.bin?Response-Content-Disposition=attachment%3B%20FileName%3Dsetup1.exe", "", "setup1.exe"},
      {"/dl/path.bin?content-disposition=attachment%3Bfilename%3D%22quoted%20name.exe%22", "", "quoted name.exe"},
      // The first disposition item decides, even without a name in it.
      {"/dl/segment.bin?content-disposition=inline&response-content-disposition=attachment%3Bfilename%3Dno.exe", "",
       "segment.bin"},
      {"/dl/path.bin?content-disposition=attachment%3Bfilename%3D..%5C..%5Cevil.exe", "", "evil.exe"},
      {"/dl/a%2Fb%5Cinner.bin", "", "inner.bin"},
      {"/dl/path.bin?content-disposition=attachment%3Bfilename%3D..", "", ""},
      {"/dl/path.bin?content-disposition=attachment%3Bfilename%3D%22.%22", "", ""},
      {"/", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pathAndQuery.toStdString());
    RequestTask task = downloadTask(Download, "/");
    // StrictMode keeps QUrl from mending the text, so the percent escapes of the row are tested as
    // written.
    task.url = QUrl(server.baseUrl() + row.pathAndQuery, QUrl::StrictMode);
    task.strFileName = row.fileName;
    const RequestTask r = run(task);
    if (row.expected.isEmpty()) {
      EXPECT_FALSE(r.bSuccess);
      EXPECT_EQ(r.httpStatusCode, 1003);
      EXPECT_EQ(r.strError, "Error: fileName is empty!");
      // A refused name leaves no path in the result either.
      EXPECT_TRUE(r.baContent.isEmpty());
      continue;
    }
    EXPECT_TRUE(r.bSuccess) << r.strError.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.baContent), folder + "/" + row.expected);
    EXPECT_EQ(fileContent(row.expected), "payload");
  }
  // Seven of the ten rows name a file, each a different one; the three refused rows add nothing.
  EXPECT_EQ(entries().size(), 7);
}

TEST_F(DownloadReqTest, FolderIsMadeAndBackslashesAreSeparators) {
  server.setRoute("/f", HttpResponse::text(200, "abc"));
  RequestTask task = downloadTask(Download, "/f", "x.txt");
  // Neither deep nor er exists yet, so the download has to create both levels, and the path it
  // reports uses forward slashes.
  task.strRequestArg = root() + "\\deep\\er";
  const RequestTask r = run(task);
  ASSERT_TRUE(r.bSuccess) << r.strError.toStdString();
  EXPECT_EQ(QString::fromUtf8(r.baContent), root() + "/deep/er/x.txt");

  // The task is otherwise still valid, so the error can come only from the empty folder.
  task.strRequestArg.clear();
  const RequestTask none = run(task);
  EXPECT_EQ(none.httpStatusCode, 1003);
  EXPECT_EQ(none.strError, "Error: RequestTask::strRequestArg is empty!");
}

TEST_F(DownloadReqTest, OverwriteRule) {
  server.setRoute("/f", HttpResponse::text(200, "new content"));
  writeFile("keep.txt", "old");
  RequestTask task = downloadTask(Download, "/f", "keep.txt");
  const RequestTask refused = run(task);
  EXPECT_FALSE(refused.bSuccess);
  EXPECT_EQ(refused.httpStatusCode, 1003);
  EXPECT_EQ(refused.strError, QString("Error: File is already exist(%1)").arg(folder + "/keep.txt"));
  EXPECT_EQ(fileContent("keep.txt"), "old");
  // The existing file is noticed before anything is sent: the server never sees the request.
  EXPECT_EQ(server.requestCount("/f"), 0);

  task.bOverwriteFile = true;
  const RequestTask replaced = run(task);
  EXPECT_TRUE(replaced.bSuccess);
  EXPECT_EQ(fileContent("keep.txt"), "new content");
  // Replacing leaves a single entry, with no temporary file beside it.
  EXPECT_EQ(entries(), QStringList{"keep.txt"});
}

// Every failure ends without a file, partial or not.
TEST_F(DownloadReqTest, FailuresLeaveNoFile) {
  const QByteArray data = content(256 * 1024);
  HttpResponse dropped;
  dropped.body = data;
  // The connection breaks after 100 KiB of the 256 KiB body, when part of it may already be on
  // disk.
  dropped.dropAfterBytes = 100 * 1024;
  server.setRoute("/drop", dropped);
  server.setRoute("/missing", HttpResponse::text(404, "<html>gone</html>", "text/html"));
  HttpResponse slow;
  slow.body = data;
  // 256 chunks at 50 ms each take nearly 13 seconds, far beyond the one-second limit set below,
  // and leave ample time to stop a transfer midway.
  slow.chunkSize = 1024;
  slow.chunkIntervalMs = 50;
  server.setRoute("/slow", slow);

  const RequestTask drop = run(downloadTask(Download, "/drop", "drop.bin"));
  EXPECT_FALSE(drop.bSuccess);
  EXPECT_FALSE(drop.strError.isEmpty());

  const RequestTask missing = run(downloadTask(Download, "/missing", "missing.bin"));
  EXPECT_FALSE(missing.bSuccess);
  EXPECT_EQ(missing.httpStatusCode, 404);
  // The body of an error answer ends up in the error text instead of a file.
  EXPECT_TRUE(missing.strError.endsWith("<html>gone</html>")) << missing.strError.toStdString();
  // baContent still names the intended path although no file is there, so it must not be read as a
  // sign of success.
  EXPECT_EQ(QString::fromUtf8(missing.baContent), folder + "/missing.bin");

  RequestTask timed = downloadTask(Download, "/slow", "slow.bin");
  timed.nTimeoutSec = 1;
  const RequestTask timeout = run(timed);
  // 1001 is the status of a download that ran out of time.
  EXPECT_EQ(timeout.httpStatusCode, 1001);

  // A stopped download.
  RequestTask stopped = downloadTask(Download, "/slow", "stopped.bin");
  // send returns while the transfer is running, which run would not allow.
  auto sent = send(stopped);
  // Waiting for an entry means there is something on disk for the stop to clean up.
  ASSERT_TRUE(waitUntil([&] { return !entries().isEmpty(); }));
  NetworkMgr::getInstance()->stopRequest(sent->id);

  // A disk that runs full part way.
  server.setRoute("/big", HttpResponse::text(200, data, "application/octet-stream"));
  // Declared outside the block so that the result outlives the limit, which must be lifted again
  // before the rest of the test.
  RequestTask full;
  {
    // The limit of 64 KiB is below the 256 KiB body. With SIGXFSZ ignored, the write past it
    // returns an error instead of ending the process.
    FileSizeLimit limit(64 * 1024);
    full = run(downloadTask(Download, "/big", "full.bin"));
  }
  EXPECT_FALSE(full.bSuccess);
  EXPECT_TRUE(full.strError.startsWith("Error: QFile::write(")) << full.strError.toStdString();

  // Nothing waited for the stopped download to finish, so its file may disappear a little later;
  // the folder is polled rather than read once.
  EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
}

// A redirect drops the first answer's file; the file is named after the target.
TEST_F(DownloadReqTest, RedirectNamesTheFileAfterTheTarget) {
  server.setRoute("/start/first.bin", HttpResponse::redirect(302, "/other/second.bin"));
  server.setRoute("/other/second.bin", HttpResponse::text(200, "second"));
  const RequestTask r = run(downloadTask(Download, "/start/first.bin"));
  ASSERT_TRUE(r.bSuccess) << r.strError.toStdString();
  EXPECT_EQ(QString::fromUtf8(r.baContent), folder + "/second.bin");
  // first.bin must not remain, although the first answer came from an address of that name.
  EXPECT_EQ(entries(), QStringList{"second.bin"});
  EXPECT_EQ(fileContent("second.bin"), "second");
}

// Only web addresses are downloaded, by either kind: anything else fails at once, without a file and without
// copying what the address names.
TEST_F(DownloadReqTest, OnlyWebAddressesAreDownloaded) {
  // The file lies beside the download folder, not in it, so a copy of it would show up in
  // entries().
  const QString local = root() + "/secret.txt";
  {
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret");
  }
  server.setRoute("/to-file", HttpResponse::redirect(302, QUrl::fromLocalFile(local).toString().toUtf8()));
  // The addresses cover a local file, another protocol, a web address without a host, inline data,
  // a Qt resource and a web address that redirects to the local file.
  const QList<QUrl> addresses = {QUrl::fromLocalFile(local), QUrl("ftp://127.0.0.1:1/secret.txt"),
                                 QUrl("http:///secret.txt"), QUrl("data:text/plain,secret"),
                                 QUrl("qrc:/secret.txt"), server.url("/to-file")};
  for (int type : {int(Download), int(MTDownload)}) {
    for (const QUrl& address : addresses) {
      SCOPED_TRACE(testing::Message() << "kind " << type << " " << address.toString().toStdString());
      RequestTask task = downloadTask(type, "/", "out.txt");
      task.url = address;
      const RequestTask r = run(task);
      EXPECT_FALSE(r.bSuccess);
      // Refused by the manager, or failed at once by the request; a redirect there is not followed.
      const int status = address == server.url("/to-file") ? 302 : 1004;
      // A task turned down by the manager comes back with the text "refused", and its status is
      // not compared.
      if (r.strError != "refused") {
        EXPECT_EQ(r.httpStatusCode, status) << r.strError.toStdString();
      }
      EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    }
  }
}

// A file that appears under the download's name while the body arrives is left alone; the download fails with the
// local-file code, not with the server's status.
TEST_F(DownloadReqTest, FileTakenMeanwhileFailsWithTheLocalFileCode) {
  HttpResponse slow = HttpResponse::text(200, "body of the download");
  // The delay opens a gap between the request and its answer in which the test can create the
  // file.
  slow.withDelay(800);
  server.setRoute("/slow.bin", slow);
  RequestTask task = downloadTask(Download, "/slow.bin", "taken.bin");
  auto sent = send(task);
  // An existing file is refused before the request goes out, so once the server has counted the
  // request that check has passed. Writing the file earlier would test the plain overwrite rule
  // instead.
  ASSERT_TRUE(waitUntil([&] { return server.requestCount("/slow.bin") > 0; }));
  writeFile("taken.bin", "written meanwhile");
  // This has to be an ASSERT: first() below must not be called on an empty list.
  ASSERT_TRUE(waitUntil([&] { return !sent->results.isEmpty(); }, 10000));
  const RequestTask& r = sent->results.first();
  EXPECT_FALSE(r.bSuccess);
  EXPECT_EQ(r.httpStatusCode, 1003);
  EXPECT_EQ(r.strError, QString("Error: File is already exist(%1)").arg(folder + "/taken.bin"));
  EXPECT_EQ(fileContent("taken.bin"), "written meanwhile");
  // The download's own partial data is gone too; only the other writer's file stays.
  EXPECT_EQ(entries(), QStringList{"taken.bin"});
}

}  // namespace
