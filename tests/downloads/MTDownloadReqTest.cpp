#include <unistd.h>

#include <QFileInfo>
#include <QSet>

#include "DownloadTestUtil.h"

using namespace vxtest;

namespace {

class MTDownloadReqTest : public DownloadTest {
 protected:
  // An empty download folder, and a file elsewhere holding "outside" that links may point at.
  void freshFolderAndOutsideFile(const QString& outside) {
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::remove(outside);
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("outside");
  }

  RequestTask mtTask(const QString& path, const QString& fileName, int parts = 10) const {
    RequestTask t = downloadTask(MTDownload, path, fileName);
    t.nPartCount = quint16(parts);
    return t;
  }

  // `data` served with ranges, each answer in pieces of `chunkSize` bytes `intervalMs` apart.
  static HttpHandler slowRangedFile(const QByteArray& data, int chunkSize, int intervalMs) {
    return [data, chunkSize, intervalMs](const HttpRequest& req) {
      HttpResponse r = TestHttpServer::rangedFile(data)(req);
      r.chunkSize = chunkSize;
      r.chunkIntervalMs = intervalMs;
      return r;
    };
  }

  // Stops a running download: it leaves no file and reports no result.
  void stopLeavesNoFile(const Sent& sent) {
    NetworkMgr::getInstance()->stopRequest(sent.id);
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
    EXPECT_TRUE(sent.results.isEmpty());
  }

  QList<HttpRequest> gets() const {
    QList<HttpRequest> out;
    for (const auto& r : server.requests())
      if (r.method == "GET") out.append(r);
    return out;
  }
};

// Sizes around the part boundaries, checked byte for byte, with the ranges that were asked for.
TEST_F(MTDownloadReqTest, WritesEveryPartByteForByte) {
  struct Row {
    qint64 size;
    int partCount;
    int expectedParts;
  };
  const QList<Row> rows = {
      {1, 10, 1}, {9, 10, 9}, {10, 10, 10}, {100, 5, 5}, {7919, 10, 10},
      {3LL * 1024 * 1024 + 7, 10, 10}, {4096, 0, 1}, {4096, 25, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(QString("size %1, parts %2").arg(row.size).arg(row.partCount).toStdString());
    server.clearRequests();
    const QByteArray data = content(row.size, quint32(row.size));
    server.setHandler("/mt/file.bin", TestHttpServer::rangedFile(data));
    const QString name = QString("mt-%1-%2.bin").arg(row.size).arg(row.partCount);
    RequestTask task = mtTask("/mt/file.bin", name, row.partCount);
    task.bShowProgress = true;
    task.mapRawHeaders.insert("Accept-Encoding", "gzip");
    qint64 maxDone = 0, lastDone = 0, lastTotal = 0;
    auto conn = QObject::connect(NetworkMgr::getInstance(), &NetworkMgr::downloadProgress,
                                 [&](quint64, qint64 done, qint64 total) {
                                   maxDone = qMax(maxDone, done);
                                   lastDone = done;
                                   lastTotal = total;
                                 });
    const RequestTask r = run(task);
    QObject::disconnect(conn);
    EXPECT_TRUE(r.bSuccess) << r.strError.toStdString();
    EXPECT_EQ(r.httpStatusCode, 1007);
    EXPECT_TRUE(r.baContent.isEmpty());
    EXPECT_TRUE(fileContent(name) == data);
    EXPECT_EQ(lastDone, row.size);
    EXPECT_EQ(lastTotal, row.size);
    EXPECT_LE(maxDone, row.size);

    // The ranges cover the file once, in order, each asked with the body as stored.
    const QList<HttpRequest> parts = gets();
    ASSERT_EQ(parts.size(), row.expectedParts);
    QSet<QByteArray> ranges;
    for (const auto& p : parts) {
      EXPECT_EQ(p.header("Accept-Encoding"), "identity");
      ranges.insert(p.header("Range"));
    }
    if (row.expectedParts == 1) {
      EXPECT_FALSE(parts[0].hasHeader("Range"));
    } else {
      for (int i = 0; i < row.expectedParts; ++i) {
        const qint64 first = row.size * i / row.expectedParts;
        const qint64 last = row.size * (i + 1) / row.expectedParts - 1;
        EXPECT_TRUE(ranges.contains("Bytes=" + QByteArray::number(first) + "-" + QByteArray::number(last)))
            << "part " << i;
      }
    }
    for (const auto& req : server.requests()) {
      if (req.method == "HEAD") {
        EXPECT_EQ(req.header("Accept-Encoding"), "identity");
      }
    }
  }
  EXPECT_EQ(entries().size(), rows.size());
}

// Each fault gives one failure and leaves nothing in the folder.
TEST_F(MTDownloadReqTest, FaultsFailWithoutAFile) {
  const qint64 size = 200 * 1024 + 3;
  const QByteArray data = content(size);
  const qint64 thirdPart = size * 2 / 5;  // first byte of the third of five parts
  struct Row {
    const char* name;
    RangeFault fault;
    qint64 faultAt;
    int status;
  };
  const QList<Row> rows = {
      {"range ignored", RangeFault::IgnoreRange, -1, 1007},
      {"short 206", RangeFault::ShortPartial, thirdPart, 1007},
      {"wrong Content-Range", RangeFault::WrongContentRange, thirdPart, 1007},
      {"404 on one part", RangeFault::NotFound, thirdPart, 1007},
      {"drop mid-part", RangeFault::DropMidPart, thirdPart, 1007},
      {"HEAD without Content-Length", RangeFault::HeadWithoutLength, -1, 1005},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.setHandler("/mt/faulty.bin", TestHttpServer::rangedFile(data, row.fault, row.faultAt));
    RequestTask task = mtTask("/mt/faulty.bin", "faulty.bin", 5);
    auto sent = send(task);
    ASSERT_TRUE(waitUntil([&] { return !sent->results.isEmpty(); }, 8000));
    pump(200);  // no second result follows
    ASSERT_EQ(sent->results.size(), 1);
    const RequestTask& r = sent->results.first();
    EXPECT_FALSE(r.bSuccess);
    EXPECT_EQ(r.httpStatusCode, row.status);
    EXPECT_FALSE(r.strError.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
  }
}

TEST_F(MTDownloadReqTest, SizeAndFileFailures) {
  server.setRoute("/mt/missing.bin", HttpResponse::text(404, "nope"));
  const RequestTask r404 = run(mtTask("/mt/missing.bin", "missing.bin"));
  EXPECT_EQ(r404.httpStatusCode, 404);
  EXPECT_EQ(r404.strError, "MT download get file size failed! http status code(404)");

  // A zero-length file has no size to split.
  server.setHandler("/mt/empty.bin", TestHttpServer::rangedFile(QByteArray()));
  const RequestTask empty = run(mtTask("/mt/empty.bin", "empty.bin"));
  EXPECT_EQ(empty.httpStatusCode, 1005);
  EXPECT_EQ(empty.strError, QString::fromUtf8("MT download 服务器未返回Content-Length"));
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(MTDownloadReqTest, OverwriteRuleAndNaming) {
  const QByteArray data = content(5000);
  server.setHandler("/mt/pkg.bin", TestHttpServer::rangedFile(data));
  writeFile("pkg.bin", "old");
  const RequestTask refused = run(mtTask("/mt/pkg.bin?content-disposition=attachment%3Bfilename%3Dpkg.bin", ""));
  EXPECT_EQ(refused.httpStatusCode, 1003);
  EXPECT_EQ(refused.strError, QString("Error: File is already exist(%1)").arg(folder + "/pkg.bin"));
  EXPECT_EQ(fileContent("pkg.bin"), "old");
  EXPECT_TRUE(gets().isEmpty());

  RequestTask task = mtTask("/mt/pkg.bin?content-disposition=attachment%3Bfilename%3Dpkg.bin", "");
  task.bOverwriteFile = true;
  const RequestTask replaced = run(task);
  EXPECT_TRUE(replaced.bSuccess) << replaced.strError.toStdString();
  EXPECT_TRUE(fileContent("pkg.bin") == data);
  EXPECT_EQ(entries(), QStringList{"pkg.bin"});
}

// The size comes from the redirect target; the parts fetch the request's own URL.
TEST_F(MTDownloadReqTest, SizeRedirectKeepsThePartsOnTheRequestUrl) {
  const QByteArray data = content(3000);
  server.setHandler("/mt/own.bin", [data](const HttpRequest& req) {
    if (req.method == "HEAD") return HttpResponse::redirect(302, "/mt/target.bin");
    return TestHttpServer::rangedFile(data)(req);
  });
  server.setHandler("/mt/target.bin", TestHttpServer::rangedFile(data));
  const RequestTask r = run(mtTask("/mt/own.bin", "own.bin", 3));
  ASSERT_TRUE(r.bSuccess) << r.strError.toStdString();
  EXPECT_TRUE(fileContent("own.bin") == data);
  for (const auto& g : gets()) EXPECT_EQ(g.path, "/mt/own.bin");
  EXPECT_EQ(server.requestCount("/mt/target.bin"), 1);
}

// Every part runs on a connection of its own, all at once: more than the six connections one access manager
// opens to a host. The answers stall after their first piece, so no part can finish and free a connection.
TEST_F(MTDownloadReqTest, EveryPartHasItsOwnConnectionAtOnce) {
  server.setHandler("/mt/held.bin", slowRangedFile(content(100 * 1024), 1024, 600000));
  RequestTask task = mtTask("/mt/held.bin", "held.bin", 10);
  auto sent = send(task);
  ASSERT_TRUE(waitUntil([&] { return gets().size() == 10; })) << gets().size() << " parts in flight";
  QSet<int> connections;
  for (const auto& g : gets()) connections.insert(g.connectionId);
  EXPECT_EQ(connections.size(), 10);
  stopLeavesNoFile(*sent);
}

// A stopped download and a disk that runs full leave no file.
TEST_F(MTDownloadReqTest, StoppedOrFullDiskLeavesNoFile) {
  const QByteArray data = content(512 * 1024);
  server.setHandler("/mt/slow.bin", slowRangedFile(data, 4096, 20));
  RequestTask slow = mtTask("/mt/slow.bin", "slow.bin", 4);
  auto sent = send(slow);
  ASSERT_TRUE(waitUntil([&] { return gets().size() == 4; }));
  stopLeavesNoFile(*sent);

  server.setHandler("/mt/big.bin", TestHttpServer::rangedFile(data));
  RequestTask full;
  {
    FileSizeLimit limit(128 * 1024);
    full = run(mtTask("/mt/big.bin", "big.bin", 2));
  }
  EXPECT_FALSE(full.bSuccess);
  EXPECT_EQ(full.httpStatusCode, 1007);
  EXPECT_TRUE(full.strError.startsWith("WriteFile error")) << full.strError.toStdString();
  EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
}

}  // namespace

// A link at the download's name, to a file elsewhere (symbolic or hard), is replaced by the downloaded file when
// overwriting is allowed and refused otherwise; the file it leads to is never written, by either kind.
TEST_F(MTDownloadReqTest, ALinkAtTheNameIsReplacedNeverWrittenThrough) {
  const QByteArray data = content(6000);
  server.setHandler("/mt/linked.bin", TestHttpServer::rangedFile(data));
  const QString outside = root() + "/outside.bin";
  struct Row {
    const char* name;
    int type;
    bool symbolic;
    bool overwrite;
  };
  const Row rows[] = {
      {"multi-part, symbolic, overwrite", MTDownload, true, true},
      {"multi-part, hard, overwrite", MTDownload, false, true},
      {"multi-part, symbolic, kept", MTDownload, true, false},
      {"multi-part, hard, kept", MTDownload, false, false},
      {"single-stream, symbolic, overwrite", Download, true, true},
      {"single-stream, hard, overwrite", Download, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(freshFolderAndOutsideFile(outside));
    const QByteArray from = QFile::encodeName(outside);
    const QByteArray at = QFile::encodeName(folder + "/linked.bin");
    ASSERT_EQ(row.symbolic ? ::symlink(from.constData(), at.constData()) : ::link(from.constData(), at.constData()),
              0);
    RequestTask task = row.type == MTDownload ? mtTask("/mt/linked.bin", "linked.bin", 3)
                                              : downloadTask(Download, "/mt/linked.bin", "linked.bin");
    task.bOverwriteFile = row.overwrite;
    const RequestTask r = run(task);
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("outside"));
    EXPECT_EQ(r.bSuccess, row.overwrite) << r.strError.toStdString();
    EXPECT_EQ(entries(), QStringList{"linked.bin"});
    if (row.overwrite) {
      EXPECT_FALSE(QFileInfo(folder + "/linked.bin").isSymLink());
      EXPECT_TRUE(fileContent("linked.bin") == data);
    }
  }
}

// The parts open the request's own hidden file by its name. When something else holds that name by then (here
// when a part follows a redirect), a link to a file elsewhere or a hard link to one, the part refuses it: the
// download fails, the file elsewhere is unchanged and no download is left.
TEST_F(MTDownloadReqTest, PartsWriteOnlyTheFileTheRequestMade) {
  const QByteArray data = content(4000);
  const QString outside = root() + "/outside.bin";
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    ASSERT_NO_FATAL_FAILURE(freshFolderAndOutsideFile(outside));
    const QString dir = folder;
    server.setHandler("/mt/swap.bin", [data, dir, outside, symbolic](const HttpRequest& req) {
      if (req.method == "HEAD") return TestHttpServer::rangedFile(data)(req);
      // The part is under way: its file is swapped for a link before it opens the file again.
      for (const QString& name : QDir(dir).entryList({".vxdownload-*"}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray at = QFile::encodeName(dir + "/" + name);
        const QByteArray from = QFile::encodeName(outside);
        ::unlink(at.constData());
        if (symbolic ? ::symlink(from.constData(), at.constData()) : ::link(from.constData(), at.constData())) {
          ADD_FAILURE() << "link not planted";
        }
      }
      return HttpResponse::redirect(302, "/mt/moved.bin");
    });
    server.setHandler("/mt/moved.bin", TestHttpServer::rangedFile(data));
    const RequestTask r = run(mtTask("/mt/swap.bin", "swap.bin", 1));
    EXPECT_FALSE(r.bSuccess);
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("outside"));
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << entries().join(' ').toStdString();
    EXPECT_EQ(server.requestCount("/mt/moved.bin"), 0);
  }
}
