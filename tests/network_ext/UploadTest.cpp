/*
 * Sends files through NetworkMgr to a local server and compares what arrives with what the form or
 * the PUT request should contain. makeFile() and uploadTask() prepare a request, run() waits for
 * its result, and the server keeps the received requests for inspection. The form is checked
 * twice, byte for byte against expectedBody() and by taking it apart with parseMultipart(), whose
 * own strictness is tested at the end.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "network/NetworkTestUtil.h"
#include "support/TestMultipart.h"

using namespace vxtest;

namespace {

// The uploads are expected to use this one fixed boundary, which is what makes it possible to
// compare whole bodies byte for byte.
const QByteArray kBoundary = "----WebKitFormBoundaryiucfbSqYFnMj8fTj";

class UploadTest : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
  }

  // Writes `bytes` to `relative` below a temporary folder and returns its path.
  QString makeFile(const QString& relative, const QByteArray& bytes) {
    const QString path = m_dir.filePath(relative);
    // `relative` may name subfolders, as in "logs/sub/feedback 1.zip", and QFile does not create
    // them.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  RequestTask uploadTask(const QString& path, const QString& file, int timeoutSec = 10) {
    RequestTask t = makeTask(Upload, server.url(path), timeoutSec);
    t.strRequestArg = file;
    return t;
  }

  // The multipart body as it must arrive: the file part, the text parts in key order, the closing line.
  static QByteArray expectedBody(const QByteArray& fileName, const QByteArray& content,
                                 const QList<QPair<QByteArray, QByteArray>>& fields) {
    // The blank line between a part's headers and its content is the single "\r\n" before
    // `content`. The one after it belongs to the next delimiter and not to the file.
    QByteArray body = "--" + kBoundary + "\r\n" + "Content-Type: application/zip\r\n" +
                      "Content-Disposition: form-data; name=\"log\"; filename=\"" + fileName + "\"\r\n" + "\r\n" +
                      content + "\r\n";
    for (const auto& f : fields)
      body += "--" + kBoundary + "\r\n" + "Content-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" +
              f.second + "\r\n";
    return body + "--" + kBoundary + "--\r\n";
  }

  QTemporaryDir m_dir;
};

TEST_F(UploadTest, MultipartBodyByteForByte) {
  // Bytes that look like the form's own lines must pass untouched.
  const char raw[] = "PK\x03\x04\r\n--not-a-boundary\r\n\0\xff";
  // The explicit length keeps the zero byte inside the data, where a plain C string would end. The
  // - 1 drops only the terminator that the literal adds.
  QByteArray content(raw, sizeof(raw) - 1);
  content += QByteArray(5000, 'x');
  // The folders must not show up in the form: only "feedback 1.zip" is sent as the file name, with
  // its space unchanged.
  const QString file = makeFile("logs/sub/feedback 1.zip", content);
  server.setRoute("/upload", HttpResponse::text(200, "{\"code\":200}", "application/json"));

  struct Case {
    QMap<QByteArray, QByteArray> fields;
    QList<QPair<QByteArray, QByteArray>> inOrder;
  };
  // The first case inserts b, a, name and expects a, b, name, because a QMap is walked in key
  // order. One value contains a line break, which has to arrive unescaped. The second case has no
  // text fields, so the closing line follows the file part directly.
  const Case cases[] = {
      {{{"b", "2"}, {"a", "one\r\ntwo"}, {"name", "\xe4\xb8\xad"}},
       {{"a", "one\r\ntwo"}, {"b", "2"}, {"name", "\xe4\xb8\xad"}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // The server keeps requests across turns of the loop, and the checks below count on finding
    // exactly one.
    server.clearRequests();
    RequestTask task = uploadTask("/upload?k=v", file);
    task.mapFormFields = c.fields;
    task.mapRawHeaders.insert("X-Feedback", "1");
    const RequestTask result = run(task);
    ASSERT_TRUE(result.bSuccess) << result.strError.toStdString();
    EXPECT_EQ(result.httpStatusCode, 200);
    EXPECT_EQ(result.baContent, "{\"code\":200}");
    EXPECT_TRUE(result.headerMap.isEmpty());

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/upload?k=v");
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=\"" + kBoundary + "\"");
    EXPECT_EQ(r.header("MIME-Version"), "1.0");
    EXPECT_EQ(r.header("X-Feedback"), "1");
    EXPECT_EQ(r.header("Content-Length"), QByteArray::number(r.body.size()));
    EXPECT_EQ(r.body, expectedBody("feedback 1.zip", content, c.inOrder));

    // A second look that does not depend on expectedBody(): the body also has to make sense to a
    // parser that uses only the boundary from the request's header.
    const MultipartForm form = parseMultipart(r);
    ASSERT_TRUE(form.valid) << form.error.toStdString();
    ASSERT_EQ(form.parts.size(), 1 + c.inOrder.size());
    EXPECT_EQ(form.parts[0].name(), "log");
    EXPECT_EQ(form.parts[0].fileName(), "feedback 1.zip");
    EXPECT_EQ(form.parts[0].header("Content-Type"), "application/zip");
    EXPECT_EQ(form.parts[0].body, content);
    for (int i = 0; i < c.inOrder.size(); ++i) {
      EXPECT_EQ(form.parts[i + 1].name(), c.inOrder[i].first);
      EXPECT_EQ(form.parts[i + 1].body, c.inOrder[i].second);
    }
  }
}

TEST_F(UploadTest, CallerHeadersWinOverTheFormHeaders) {
  const QString file = makeFile("a.zip", "abc");
  server.setRoute("/upload", HttpResponse::text(200, "ok"));
  RequestTask task = uploadTask("/upload", file);
  // The caller's version has no quotes around the boundary, which tells it apart from the default
  // header. It has to name the same boundary, since the body is still built with that one.
  task.mapRawHeaders.insert("Content-Type", "multipart/form-data; boundary=" + kBoundary);
  task.mapRawHeaders.insert("MIME-Version", "2.0");
  ASSERT_TRUE(run(task).bSuccess);
  const HttpRequest r = server.requests().first();
  EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
  EXPECT_EQ(r.header("MIME-Version"), "2.0");
  EXPECT_TRUE(parseMultipart(r).valid);
}

TEST_F(UploadTest, RefusedUploadCarriesTheServersBody) {
  const QString file = makeFile("big.zip", QByteArray(2048, 'b'));
  server.setRoute("/upload", HttpResponse::text(413, "upload limit is 1 KiB"));
  const RequestTask result = run(uploadTask("/upload", file));
  EXPECT_FALSE(result.bSuccess);
  EXPECT_EQ(result.httpStatusCode, 413);
  // On a refusal the server's answer is not delivered as content. It is appended to the error
  // text, after the platform's own message.
  EXPECT_TRUE(result.baContent.isEmpty());
  EXPECT_TRUE(result.strError.endsWith("upload limit is 1 KiB")) << result.strError.toStdString();
  EXPECT_GT(result.strError.size(), QString("upload limit is 1 KiB").size());  // the platform's text comes first
}

TEST_F(UploadTest, MissingFileFailsAtOnce) {
  // A long time limit: the result must not wait for it.
  const RequestTask result = run(uploadTask("/upload", m_dir.filePath("nothing/here.zip"), 600), 10000);
  EXPECT_FALSE(result.bSuccess);
  EXPECT_NE(result.httpStatusCode, 1001);
  // The error has to name the path, and no request may reach the server: the file is found missing
  // before anything is sent.
  EXPECT_TRUE(result.strError.contains("nothing/here.zip")) << result.strError.toStdString();
  EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(UploadTest, UploadByPutSendsTheFile) {
  // The length is given because the data ends in a zero byte: 3 + 2 + 5 + 1 = 11. Without it the
  // array would stop before that byte.
  const QByteArray content("raw\r\nbytes\0", 11);
  const QString file = makeFile("put.zip", content);
  server.setRoute("/put", HttpResponse::text(201, "made"));
  RequestTask task = uploadTask("/put", file);
  task.bUploadByPut = true;
  // A PUT carries the bare file and has no place for form fields, so this entry must leave no
  // trace in the body.
  task.mapFormFields.insert("ignored", "1");
  const RequestTask result = run(task);
  EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
  EXPECT_EQ(result.httpStatusCode, 201);
  EXPECT_EQ(result.baContent, "made");
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].method, "PUT");
  EXPECT_EQ(server.requests()[0].body, content);
}

TEST_F(UploadTest, RedirectSendsTheWholeUploadAgain) {
  const QString file = makeFile("r.zip", "redirected bytes");
  // HTTP lets a client turn a POST into a GET without a body after a 302. Here the upload has to
  // be repeated in full, so the file must be readable a second time.
  server.setRoute("/old", HttpResponse::redirect(302, "/new"));
  server.setRoute("/new", HttpResponse::text(200, "here"));
  const RequestTask result = run(uploadTask("/old", file));
  EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
  EXPECT_EQ(result.baContent, "here");
  ASSERT_EQ(server.requestCount("/new"), 1);
  HttpRequest second;
  // The list also holds the first request to /old, so the repeated one is picked out by its path.
  for (const HttpRequest& r : server.requests())
    if (r.path == "/new") second = r;
  const MultipartForm form = parseMultipart(second);
  ASSERT_TRUE(form.valid) << form.error.toStdString();
  EXPECT_EQ(form.parts[0].body, "redirected bytes");
}

TEST_F(UploadTest, ProgressReachesTheWholeBody) {
  const QString file = makeFile("p.zip", QByteArray(200000, 'p'));
  server.setRoute("/upload", HttpResponse::text(200, "ok"));
  struct Call {
    quint64 id;
    qint64 done;
    qint64 total;
  };
  QList<Call> progress;
  // The answer has a body too, but a running upload must not report it as download progress.
  int downloads = 0;
  NetworkMgr* mgr = NetworkMgr::getInstance();
  QObject::connect(mgr, &NetworkMgr::uploadProgress, mgr,
                   [&progress](quint64 id, qint64 done, qint64 total) { progress.append({id, done, total}); });
  QObject::connect(mgr, &NetworkMgr::downloadProgress, mgr, [&downloads](quint64, qint64, qint64) { ++downloads; });
  RequestTask task = uploadTask("/upload", file);
  task.bShowProgress = true;
  const RequestTask result = run(task);
  ASSERT_TRUE(result.bSuccess);
  // Lets progress signals that are still queued arrive after the result, before the last one is
  // examined.
  pump(50);
  ASSERT_FALSE(progress.isEmpty());
  // The total covers the whole form with its delimiters and part headers, so it is more than the
  // file's 200000 bytes.
  const qint64 body = server.requests().first().body.size();
  for (const Call& c : progress) {
    EXPECT_EQ(c.id, result.uiRequestId);
    EXPECT_EQ(c.total, body);
  }
  EXPECT_EQ(progress.last().done, body);
  EXPECT_EQ(downloads, 0);
}

TEST(MultipartParserTest, RejectsBrokenForms) {
  const QByteArray b = "BND";
  const QByteArray good = "--BND\r\nA: 1\r\n\r\nx\r\n--BND--\r\n";
  ASSERT_TRUE(parseMultipart(good, b).valid);
  // Each entry departs from `good` in a single point, so a rejection can be traced to one rule of
  // the parser.
  const QByteArray broken[] = {
      "--BND\r\nA: 1\r\n\r\nx\r\n--BND--",          // closing line without CRLF
      "--BND\r\nA: 1\r\n\r\nx\r\n--BND--\r\nmore",  // bytes after the closing line
      "--BND\nA: 1\r\n\r\nx\r\n--BND--\r\n",        // bare LF
      "--BND\r\nA:1\r\n\r\nx\r\n--BND--\r\n",       // header without the blank
      "--BND\r\nA: 1\r\n\r\nx\n--BND--\r\n",        // part body not ended by CRLF
      "x--BND\r\nA: 1\r\n\r\nx\r\n--BND--\r\n",     // something before the first delimiter
  };
  for (const QByteArray& body : broken) EXPECT_FALSE(parseMultipart(body, b).valid) << body.toStdString();
  // The boundary is read with or without quotes, and a parameter that follows it is not taken as
  // part of it.
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\"BND\""), "BND");
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=BND; x=y"), "BND");
}

}  // namespace
