#pragma once
// A scripted HTTP/1.1 server for tests: it runs on its own thread, listens on a loopback address and answers
// each path as the test tells it (status, headers, body, delays, a connection dropped mid-body, redirects).
// Paths starting with "/echo" answer with a JSON description of the request unless a route is set for them.
// Scheme::Https serves TLS with a certificate made when the tests run (see TestCertificates).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace vxtest {

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct HttpRequest {
  QByteArray method;
  QByteArray target;  // as on the request line: path and query
  QByteArray path;    // without the query
  QByteArray query;   // without the '?'
  QByteArray version;
  HttpHeaderList headers;  // in the order received
  QByteArray body;         // after Content-Length or chunked decoding
  bool secure = false;
  QHostAddress localAddress;
  quint16 localPort = 0;
  int connectionId = 0;  // requests on one kept-alive connection share it

  // First header of that name, compared without case; empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};

// What the server sends for a request.
struct HttpResponse {
  int status = 200;
  QByteArray reason;  // empty: the usual phrase of the status
  HttpHeaderList headers;
  QByteArray body;
  int delayMs = 0;             // wait this long before sending anything
  qint64 dropAfterBytes = -1;  // >= 0: send the headers and this many body bytes, then close the connection
  int chunkSize = 0;           // > 0: send the body in pieces of this size ...
  int chunkIntervalMs = 0;     // ... this far apart
  bool omitContentLength = false;  // no Content-Length; the body ends when the connection closes
  bool closeConnection = false;    // "Connection: close" and close after the answer
  bool closeWithoutAnswer = false;  // close the connection without sending anything

  static HttpResponse text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
  static HttpResponse redirect(int status, const QByteArray& location);
  HttpResponse& withHeader(const QByteArray& name, const QByteArray& value);
  HttpResponse& withDelay(int ms);
  // First header of that name, compared without case; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Faults of a file served with byte ranges (TestHttpServer::rangedFile).
enum class RangeFault {
  None,
  IgnoreRange,        // 200 with the whole body
  ShortPartial,       // 206 with the Content-Range asked for and one byte less in the body
  WrongContentRange,  // 206 with the bytes asked for under a Content-Range one byte off
  NotFound,           // 404
  DropMidPart,        // the connection closes half way through the body
  HeadWithoutLength,  // HEAD answers without Content-Length; GETs are served as usual
};

// The test CA and the server certificate it signed (for 127.0.0.1, 127.0.0.2, 127.0.0.3 and localhost),
// made once per process with the openssl command.
struct TestCertificates {
  QSslCertificate ca;
  QSslCertificate server;
  QSslKey serverKey;
  bool valid = false;

  static const TestCertificates& get();
  // Adds the test CA to (or removes it from) Qt's default TLS configuration, which every request uses.
  static void trustInDefaultConfiguration(bool trust);
};

// An update offer as the update-check service gives it (see TestHttpServer::serveUpdateOffer).
struct UpdateOffer {
  int updateType = 2;
  QString version = QStringLiteral("1.0.0.1");
  QByteArray package;                                 // the package's content
  QByteArray packagePath = "/files/vexo_setup.exe";  // where the package is served; empty: no "url" member
  std::optional<QString> md5;                         // the "md5" member; unset: the package's own MD5
};

class TestHttpServer {
 public:
  enum class Scheme { Http, Https };

  explicit TestHttpServer(Scheme scheme = Scheme::Http);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Starts the server thread and listens; port 0 picks a free port. Returns false when it cannot listen.
  bool start(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
  void stop();
  bool isListening() const;

  Scheme scheme() const { return m_scheme; }
  QHostAddress address() const { return m_address; }
  quint16 port() const { return m_port; }
  // "http(s)://<address>:<port>" followed by pathAndQuery (which starts with '/').
  QUrl url(const QString& pathAndQuery) const;
  QString baseUrl() const;

  // A fixed answer for a path (without query); replaces an earlier route or handler of that path.
  void setRoute(const QByteArray& path, const HttpResponse& response);
  // A computed answer for a path; runs on the server thread.
  void setHandler(const QByteArray& path, HttpHandler handler);
  // A computed answer for every path that has no route of its own.
  void setFallback(HttpHandler handler);
  void clearRoutes();

  // Requests received so far, in order of arrival (complete requests only).
  QList<HttpRequest> requests() const;
  int requestCount(const QByteArray& path) const;
  void clearRequests();
  // Whether requests are kept for requests() (on by default; long benchmark runs turn it off).
  void setRecordRequests(bool record);
  // Connections accepted so far.
  int connectionCount() const;

  // The JSON answer of the "/echo" paths: method, path, query, headers (object and ordered list), body as
  // UTF-8 text and as Base64, and its byte length.
  static HttpResponse echo(const HttpRequest& request);

  // Answers `checkPath` with {"code":200,"msg":"success","data":{...}} for the offer, whose "url" points back at
  // this server, and serves the package at its path. Returns the answer's text.
  QByteArray serveUpdateOffer(const UpdateOffer& offer, const QByteArray& checkPath = "/pc/update");

  // Serves `content` as a file. HEAD gives its length. A GET with one range "bytes=a-b", "bytes=a-" or
  // "bytes=-n" (the unit matched without case) gets 206 with Content-Range, a range outside the file 416, any
  // other GET 200 with the whole body. `fault` applies to the ranged GETs whose first byte is `faultAt` (-1: to
  // every ranged GET), HeadWithoutLength to HEAD.
  static HttpHandler rangedFile(const QByteArray& content, RangeFault fault = RangeFault::None, qint64 faultAt = -1);

  struct Shared;
  class Core;

 private:
  Scheme m_scheme;
  QHostAddress m_address;
  quint16 m_port = 0;
  std::shared_ptr<Shared> m_shared;
  QThread* m_thread = nullptr;
  Core* m_core = nullptr;
};

}  // namespace vxtest
