// A download that may replace a file leaves the old one until the complete new one is renamed over it, in both
// kinds; the partial files that killed downloads left go when the next download of that file starts.
#include <unistd.h>

#include <QCryptographicHash>
#include <QProcess>

#include "DownloadTestUtil.h"

using namespace vxtest;

namespace {

class KeepOldFileTest : public DownloadTest {};

TEST_F(KeepOldFileTest, FailedDownloadKeepsTheOldFile) {
  const QByteArray data = content(256 * 1024);
  HttpResponse dropped = HttpResponse::text(200, data, "application/octet-stream");
  dropped.dropAfterBytes = 100 * 1024;
  server.setRoute("/drop.bin", dropped);
  server.setRoute("/error.bin", HttpResponse::text(500, "broken"));
  // Ranged answers whose second part is cut off.
  server.setHandler("/cutpart.bin", [data](const HttpRequest& req) {
    HttpResponse r = TestHttpServer::rangedFile(data)(req);
    if (req.method == "GET" && !req.header("Range").startsWith("bytes=0-")) r.dropAfterBytes = 1000;
    return r;
  });
  struct Case {
    const char* name;
    int type;
    const char* path;
  };
  const Case cases[] = {
      {"single stream, connection cut", Download, "/drop.bin"},
      {"single stream, error answer", Download, "/error.bin"},
      {"parts, one part cut", MTDownload, "/cutpart.bin"},
      {"parts, error answer", MTDownload, "/error.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("keep.bin", "the good old file");
    RequestTask task = downloadTask(c.type, c.path, "keep.bin");
    task.bOverwriteFile = true;
    task.nPartCount = 2;
    const RequestTask result = run(task);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(fileContent("keep.bin"), "the good old file");
    EXPECT_TRUE(waitUntil([&] { return entries() == QStringList{"keep.bin"}; })) << entries().join(' ').toStdString();
  }
}

// The digest part of a partial file's name for that target.
QString tagOf(const QString& name) {
  return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).left(4).toHex());
}

TEST_F(KeepOldFileTest, LeftoverPartFilesGoWhenTheNextDownloadStarts) {
  QProcess ended;
  ended.start("true", QStringList());
  ASSERT_TRUE(ended.waitForStarted(5000));
  const QString dead = QString::number(ended.processId());  // 0 once it has finished
  ASSERT_TRUE(ended.waitForFinished(5000));
  const QString live = QString::number(::getpid());
  const QString tag = tagOf("pkg.bin");
  // Another file's part of a process that is gone goes too (a superseded version's download).
  const QStringList leftovers = {".vxdownload-" + tag + "-" + dead + "-0123abcd.part",
                                 ".vxdownload-" + tag + "-" + dead + "-89abcdef.part", ".vxdownload-0123abcd.part",
                                 ".vxdownload-" + tagOf("other.bin") + "-" + dead + "-00000002.part"};
  const QStringList kept = {".vxdownload-" + tag + "-" + live + "-00000001.part",
                            ".vxdownload-" + tagOf("other.bin") + "-" + live + "-00000003.part", "notes.part"};
  for (const QString& name : leftovers + kept) writeFile(name, QByteArray(1000, 'p'));

  const QByteArray data = content(8000);
  server.setHandler("/pkg.bin", TestHttpServer::rangedFile(data));
  for (int type : {Download, MTDownload}) {
    SCOPED_TRACE(type);
    QFile::remove(folder + "/pkg.bin");
    for (const QString& name : leftovers) writeFile(name, QByteArray(1000, 'p'));
    RequestTask task = downloadTask(type, "/pkg.bin", "pkg.bin");
    task.nPartCount = 2;
    const RequestTask result = run(task);
    EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
    EXPECT_TRUE(fileContent("pkg.bin") == data);
    QStringList expected = kept + QStringList{"pkg.bin"};
    expected.sort();
    EXPECT_TRUE(waitUntil([&] { return entries() == expected; })) << entries().join(' ').toStdString();
  }
}

}  // namespace
