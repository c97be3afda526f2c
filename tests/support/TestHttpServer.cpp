/*
 * Answers HTTP and HTTPS requests inside the test process, on a thread of its own, with responses
 * the test has scripted. An accepted socket becomes a Connection, which collects bytes, parses one
 * request, looks up a handler by path, writes the answer and turns to the next request only when
 * that answer has left the socket. The test's thread and the server's thread meet in Shared, whose
 * mutex guards the routes and the request log. Starting and stopping run as blocking calls on the
 * server thread, so neither may be called from a handler. HTTPS needs certificates, made once per
 * process with the openssl tool.
 */
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace vxtest {

namespace {

// Takes the first header of that name, in any letter case. A missing header and one with an empty
// value both give an empty array; hasHeader() tells them apart.
QByteArray findHeader(const HttpHeaderList& headers, const QByteArray& name) {
  for (const auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  }
  return QByteArray();
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 466: return "Unknown";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// These answers end at their blank line, so send() writes neither a body nor a computed
// Content-Length for them.
bool statusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Limit on what a connection may buffer without a blank line ending the headers: 1048576 bytes.
// Bodies are not held to it.
constexpr int kMaxHeaderBytes = 1 << 20;

}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const { return findHeader(headers, name); }

// Needed beside header(), since a header sent with an empty value still counts as present.
bool HttpRequest::hasHeader(const QByteArray& name) const {
  for (const auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& contentType) {
  HttpResponse r;
  r.status = status;
  r.body = body;
  // An empty content type leaves the header out instead of sending it with no value.
  if (!contentType.isEmpty()) r.headers.append({"Content-Type", contentType});
  return r;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location) {
  HttpResponse r;
  r.status = status;
  r.headers.append({"Location", location});
  return r;
}

HttpResponse& HttpResponse::withHeader(const QByteArray& name, const QByteArray& value) {
  // Appends without replacing, so a name given twice goes out twice, in the order of the calls.
  headers.append({name, value});
  return *this;
}

HttpResponse& HttpResponse::withDelay(int ms) {
  delayMs = ms;
  return *this;
}

QByteArray HttpResponse::header(const QByteArray& name) const { return findHeader(headers, name); }

// ---------------------------------------------------------------------------------------------------------------
// Certificates

const TestCertificates& TestCertificates::get() {
  // Built on the first call and kept for the life of the process; a second thread calling
  // meanwhile waits for it. A failure is kept too: valid then stays as it was constructed and
  // openssl is not tried again.
  static const TestCertificates certs = [] {
    TestCertificates c;
    QTemporaryDir dir(QDir::tempPath() + "/vexo-cert-XXXXXX");
    if (!dir.isValid()) return c;
    const QString d = dir.path();
    auto run = [&](const QStringList& args) {
      QProcess p;
      p.setWorkingDirectory(d);
      p.setProcessChannelMode(QProcess::MergedChannels);
      p.start("openssl", args);
      // Covers a program that cannot be started as well as a timeout, a crash and a non-zero exit.
      if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAll().constData());
        return false;
      }
      return true;
    };
    QFile ext(d + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly)) return c;
    // The client checks the address it connected to against subjectAltName, so a server on an
    // address not listed here fails that check even when the CA is trusted.
    ext.write(
        "basicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n"
        "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,DNS:localhost\n");
    ext.close();
    // Shared by both key-making steps. Without -nodes openssl would ask for a passphrase, and the
    // key could not be loaded below without one.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order of the three steps matters: the CA's key and certificate must exist before the
    // server's request can be signed with them.
    if (!run(QStringList{"req", "-x509"} + ec +
             QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=vexo test CA", "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}))
      return c;
    if (!run(QStringList{"req", "-new"} + ec +
             QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}))
      return c;
    // The extensions are read from server.ext at signing; the request made above carries none. An
    // explicit serial number spares openssl a serial file.
    if (!run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "2", "-out",
              "server.pem", "-days", "2", "-extfile", "server.ext"}))
      return c;
    auto readAll = [&](const QString& name) {
      QFile f(d + "/" + name);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Everything is read into memory here, because the folder and its files are deleted when this
    // function returns.
    c.ca = QSslCertificate(readAll("ca.pem"), QSsl::Pem);
    c.server = QSslCertificate(readAll("server.pem"), QSsl::Pem);
    c.serverKey = QSslKey(readAll("server.key"), QSsl::Ec, QSsl::Pem);
    // A file that could not be read gives empty data and so a null object, which is caught here.
    c.valid = !c.ca.isNull() && !c.server.isNull() && !c.serverKey.isNull();
    return c;
  }();
  return certs;
}

void TestCertificates::trustInDefaultConfiguration(bool trust) {
  static QMutex mutex;
  QMutexLocker lock(&mutex);
  // Captured on the first call, before anything is changed. Each call builds on this copy, so
  // repeated trust does not pile up CAs and trust = false restores the start. Changes made to the
  // default elsewhere after that first call are overwritten.
  static const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration conf = original;
  // With no valid certificates this sets the original configuration, without an error.
  if (trust && get().valid) conf.addCaCertificate(get().ca);
  QSslConfiguration::setDefaultConfiguration(conf);
}

// ---------------------------------------------------------------------------------------------------------------
// Server internals (all on the server thread but the shared tables)

struct TestHttpServer::Shared {
  mutable QMutex mutex;
  QHash<QByteArray, HttpHandler> routes;
  // Used when no route matches the path. When it is empty too, Connection serves paths starting
  // with /echo and answers 404 to the others.
  HttpHandler fallback;
  QList<HttpRequest> requests;
  // Atomic because the server thread raises it while connectionCount() reads it without the mutex.
  std::atomic<int> connections{0};
  // Written in the constructor, before the server thread exists, and only read afterwards, so it
  // needs no lock.
  bool secure = false;
  bool record = true;
};

namespace {

// One accepted connection: parses requests in order and answers them one at a time.
class Connection : public QObject {
 public:
  Connection(QTcpSocket* socket, std::shared_ptr<TestHttpServer::Shared> shared, int id)
      : m_socket(socket), m_shared(std::move(shared)), m_id(id) {
    // Ties the socket's life to this object: deleting the connection deletes the socket with it.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    // Deferred because the signal can arrive while a method of this object is still running.
    // Delayed answers and pieces use this object as their timer context, so they lapse with it.
    connect(socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
    // A TLS socket tells bytesWritten when it has encrypted the text, before the encrypted bytes leave; what it
    // still held then (such as the session tickets sent after the handshake) leaves with encryptedBytesWritten
    // only.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
      connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { onBytesWritten(); });
  }

 private:
  void onReadyRead() {
    // A request may arrive in several parts, and one read may hold several requests; the buffer
    // keeps whatever is not yet used.
    m_buffer += m_socket->readAll();
    processBuffer();
  }

  void processBuffer() {
    // While an answer is under way, later requests wait in the buffer, which keeps answers in
    // request order.
    while (!m_busy && m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
      HttpRequest req;
      // Each attempt parses from the start of the buffer into a new request, so a half-read body
      // from an earlier attempt leaves no trace.
      int used = parse(req);
      if (used == 0) return;
      if (used < 0) {
        m_socket->disconnectFromHost();
        return;
      }
      m_buffer.remove(0, used);
      handle(req);
    }
  }

  // Bytes taken by one complete request, 0 when more is needed, -1 on a request that cannot be read.
  int parse(HttpRequest& req) {
    const int headerEnd = m_buffer.indexOf("\r\n\r\n");
    // Still waiting for the blank line, unless the headers have already outgrown the limit.
    if (headerEnd < 0) return m_buffer.size() > kMaxHeaderBytes ? -1 : 0;
    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // Exactly method, target and version, parted by single spaces.
    if (first.size() != 3) return -1;
    req.method = first[0];
    req.target = first[1];
    req.version = first[2];
    // Routes match on the path alone: "/a?b=1" gives path "/a" and query "b=1", while target keeps
    // the whole.
    const int q = req.target.indexOf('?');
    req.path = q < 0 ? req.target : req.target.left(q);
    req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const int colon = line.indexOf(':');
      // Skips a line with no colon or no name before it, without refusing the request.
      if (colon <= 0) continue;
      req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // The body starts after the four bytes of the blank line.
    int pos = headerEnd + 4;
    // Chunked coding is looked at first, so a Content-Length sent beside it is ignored.
    if (req.header("Transfer-Encoding").toLower().contains("chunked")) {
      for (;;) {
        const int eol = m_buffer.indexOf("\r\n", pos);
        if (eol < 0) return 0;
        bool ok = false;
        // The size is hexadecimal and may be followed by extensions after a semicolon: "1a;x=1"
        // means 26 bytes.
        const qint64 size = m_buffer.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return -1;
        pos = eol + 2;
        if (size == 0) {
          // After the last chunk an empty line ends the body, so this normally finds the line
          // break right at pos.
          const int end = m_buffer.indexOf("\r\n", pos);  // no trailers are expected
          if (end < 0) return 0;
          return end + 2;
        }
        // The chunk's data and the line break after it must both be there before any of it is
        // taken.
        if (m_buffer.size() < pos + size + 2) return 0;
        req.body += m_buffer.mid(pos, int(size));
        pos += int(size) + 2;
      }
    }
    // Stays true when there is no Content-Length, which then counts as 0, a request without a
    // body.
    bool ok = true;
    const QByteArray cl = req.header("Content-Length");
    const qint64 length = cl.isEmpty() ? 0 : cl.toLongLong(&ok);
    if (!ok || length < 0) return -1;
    if (m_buffer.size() < pos + length) return 0;
    req.body = m_buffer.mid(pos, int(length));
    // With the blank line at offset 50 and a body of 10 bytes this gives 50 + 4 + 10 = 64;
    // whatever follows belongs to the next request.
    return pos + int(length);
  }

  void handle(HttpRequest& req) {
    req.secure = m_shared->secure;
    req.localAddress = m_socket->localAddress();
    req.localPort = m_socket->localPort();
    req.connectionId = m_id;
    // Copied under the lock and called after it is freed, so a handler may itself set routes or
    // read the request log, which take the same mutex. It runs on the server thread and holds up
    // every connection while it does.
    HttpHandler handler;
    {
      QMutexLocker lock(&m_shared->mutex);
      // Logged before the handler runs, so a request is on record even when its answer is delayed
      // or never sent.
      if (m_shared->record) m_shared->requests.append(req);
      handler = m_shared->routes.value(req.path);
      if (!handler) handler = m_shared->fallback;
    }
    HttpResponse resp;
    if (handler)
      resp = handler(req);
    else if (req.path.startsWith("/echo"))
      resp = TestHttpServer::echo(req);
    else
      resp = HttpResponse::text(404, "no route for " + req.path);
    // Stays set through a delay and the sending, until onBytesWritten() sees the answer gone.
    m_busy = true;
    m_headOnly = req.method == "HEAD";
    if (req.header("Connection").toLower() == "close") resp.closeConnection = true;
    if (resp.delayMs > 0)
      QTimer::singleShot(resp.delayMs, this, [this, resp] { send(resp); });
    else
      send(resp);
  }

  void send(const HttpResponse& resp) {
    if (!m_socket) return;
    // The client sees the connection end without a status line.
    if (resp.closeWithoutAnswer) {
      m_socket->disconnectFromHost();
      return;
    }
    const bool noBody = statusHasNoBody(resp.status);
    // Without a length only the end of the connection marks the end of the body, and a cut body
    // never reaches its announced length; both need the close.
    const bool close = resp.closeConnection || resp.omitContentLength || resp.dropAfterBytes >= 0;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' +
                      (resp.reason.isEmpty() ? reasonPhrase(resp.status) : resp.reason) + "\r\n";
    bool hasLength = false;
    for (const auto& h : resp.headers) {
      // A Content-Length set by the handler goes out as given, even when it differs from the body,
      // and no second one is added.
      if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) hasLength = true;
      head += h.first + ": " + h.second + "\r\n";
    }
    // Counts the full body, before any cut and also for HEAD. A body of 1000 bytes dropped after
    // 500 still announces 1000, which is how the client notices the loss.
    if (!hasLength && !noBody && !resp.omitContentLength)
      head += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head);

    m_pending = (noBody || m_headOnly) ? QByteArray() : resp.body;
    m_closeAfter = close;
    m_dropAfter = resp.dropAfterBytes;
    m_chunkSize = resp.chunkSize;
    m_chunkInterval = resp.chunkIntervalMs;
    // A drop point of 0 sends headers only. One at or past the end sends the whole body, and the
    // connection still closes.
    if (m_dropAfter >= 0 && m_dropAfter < m_pending.size()) m_pending.truncate(int(m_dropAfter));
    sendNextPiece();
  }

  void sendNextPiece() {
    if (!m_socket) return;
    // Pieces of a plain body spaced in time, not chunked transfer coding. Ten bytes in pieces of 4
    // go out as 4, 4 and 2, the last through the code below.
    if (m_chunkSize > 0 && m_pending.size() > m_chunkSize) {
      m_socket->write(m_pending.left(m_chunkSize));
      m_pending.remove(0, m_chunkSize);
      QTimer::singleShot(m_chunkInterval, this, [this] { sendNextPiece(); });
      return;
    }
    m_socket->write(m_pending);
    m_pending.clear();
    // Set only with the last piece; otherwise an empty socket between two pieces would pass for
    // the end of the answer.
    m_finishing = true;
    // Called directly as well, in case nothing is left to write and no further signal comes.
    onBytesWritten();
  }

  // Ends the answer once everything written has left the socket.
  void onBytesWritten() {
    if (!m_finishing || !m_socket || m_socket->bytesToWrite() > 0) return;
    // For TLS, an empty plain-text queue is not enough: encrypted bytes may still be waiting.
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket.data()); ssl && ssl->encryptedBytesToWrite() > 0) return;
    m_finishing = false;
    if (m_closeAfter) {
      m_socket->disconnectFromHost();
      return;
    }
    m_busy = false;
    // Goes through the event loop because this may be running inside processBuffer(), by way of
    // handle() and send(); a direct call would nest once per buffered request.
    QTimer::singleShot(0, this, [this] { processBuffer(); });
  }

  // Becomes null if the socket is deleted first, which the methods here test before using it.
  QPointer<QTcpSocket> m_socket;
  std::shared_ptr<TestHttpServer::Shared> m_shared;
  int m_id;
  QByteArray m_buffer;
  bool m_busy = false;
  bool m_headOnly = false;
  QByteArray m_pending;
  bool m_finishing = false;
  bool m_closeAfter = false;
  // A negative value means the body is not cut.
  qint64 m_dropAfter = -1;
  int m_chunkSize = 0;
  int m_chunkInterval = 0;
};

}  // namespace

class TestHttpServer::Core : public QTcpServer {
 public:
  explicit Core(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

  // Closes the listener and every connection, then hands this object to `target` for deletion there.
  void shutdown(QThread* target) {
    close();
    const auto kids = children();
    // Children of other types give a null pointer, and deleting null does nothing. Connections
    // must die here, on the thread their sockets and timers belong to.
    for (QObject* child : kids) delete dynamic_cast<Connection*>(child);
    // Only the object's current thread may move it away, so this has to run before the server
    // thread ends.
    moveToThread(target);
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    QTcpSocket* socket = nullptr;
    if (m_shared->secure) {
      auto* ssl = new QSslSocket;
      // start() has already made the certificates, so this does not run openssl on the server
      // thread.
      const TestCertificates& certs = TestCertificates::get();
      ssl->setLocalCertificate(certs.server);
      ssl->setPrivateKey(certs.serverKey);
      ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
      socket = ssl;
    } else {
      socket = new QTcpSocket;
    }
    // On failure the connection is neither counted nor given an id.
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    // Ids start at 1 and go on rising over a stop and a new start, since Shared outlives both.
    const int id = ++m_shared->connections;
    auto* conn = new Connection(socket, m_shared, id);
    // Makes the connection a child of the listener, which is where shutdown() looks for it.
    conn->setParent(this);
    // Starts once the descriptor is set and the connection listens to the socket's signals, so no
    // data is missed.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) ssl->startServerEncryption();
  }

 private:
  std::shared_ptr<Shared> m_shared;
};

// ---------------------------------------------------------------------------------------------------------------

TestHttpServer::TestHttpServer(Scheme scheme) : m_scheme(scheme), m_shared(std::make_shared<Shared>()) {
  m_shared->secure = scheme == Scheme::Https;
}

TestHttpServer::~TestHttpServer() { stop(); }

bool TestHttpServer::start(const QHostAddress& address, quint16 port) {
  // A second start replaces the first listener. Routes and recorded requests stay, as they live in
  // Shared.
  stop();
  if (m_scheme == Scheme::Https && !TestCertificates::get().valid) return false;
  m_thread = new QThread;
  m_thread->setObjectName("TestHttpServer");
  // Made without a parent, because an object with one cannot be moved to another thread.
  m_core = new Core(m_shared);
  m_core->moveToThread(m_thread);
  m_thread->start();
  bool ok = false;
  Core* core = m_core;
  // The listener must be opened on the thread that will serve it. The call blocks until that is
  // done, which keeps the captured references alive and ok readable afterwards.
  QMetaObject::invokeMethod(
      m_core, [&] { ok = core->listen(address, port); }, Qt::BlockingQueuedConnection);
  if (!ok) {
    stop();
    return false;
  }
  m_address = address;
  // Asked of the listener, because port 0 lets the system choose a free one.
  m_port = m_core->serverPort();
  return true;
}

void TestHttpServer::stop() {
  if (!m_thread) return;
  QThread* caller = QThread::currentThread();
  Core* core = m_core;
  // Must finish before quit(), since the server thread needs its event loop to run it. Called from
  // the server thread itself, this would wait for itself forever.
  QMetaObject::invokeMethod(
      m_core, [core, caller] { core->shutdown(caller); }, Qt::BlockingQueuedConnection);
  m_thread->quit();
  m_thread->wait();
  // The listener now belongs to the calling thread and the server thread has ended, so it can be
  // deleted here.
  delete m_core;
  delete m_thread;
  m_core = nullptr;
  m_thread = nullptr;
  m_port = 0;
}

bool TestHttpServer::isListening() const { return m_thread != nullptr && m_port != 0; }

QString TestHttpServer::baseUrl() const {
  return QString("%1://%2:%3")
      .arg(m_scheme == Scheme::Https ? "https" : "http", m_address.toString())
      .arg(m_port);
}

QUrl TestHttpServer::url(const QString& pathAndQuery) const { return QUrl(baseUrl() + pathAndQuery); }

void TestHttpServer::setRoute(const QByteArray& path, const HttpResponse& response) {
  // The path is served the same response for every method and query.
  setHandler(path, [response](const HttpRequest&) { return response; });
}

void TestHttpServer::setHandler(const QByteArray& path, HttpHandler handler) {
  QMutexLocker lock(&m_shared->mutex);
  m_shared->routes.insert(path, std::move(handler));
}

void TestHttpServer::setFallback(HttpHandler handler) {
  QMutexLocker lock(&m_shared->mutex);
  m_shared->fallback = std::move(handler);
}

void TestHttpServer::clearRoutes() {
  QMutexLocker lock(&m_shared->mutex);
  // Requests already recorded are kept; clearRequests() drops those.
  m_shared->routes.clear();
  m_shared->fallback = nullptr;
}

QList<HttpRequest> TestHttpServer::requests() const {
  QMutexLocker lock(&m_shared->mutex);
  // A copy taken under the lock, so the caller can go through it while new requests come in.
  return m_shared->requests;
}

int TestHttpServer::requestCount(const QByteArray& path) const {
  QMutexLocker lock(&m_shared->mutex);
  int n = 0;
  // Compares without the query and sees only requests that arrived while recording was on.
  for (const auto& r : m_shared->requests) n += r.path == path ? 1 : 0;
  return n;
}

void TestHttpServer::clearRequests() {
  QMutexLocker lock(&m_shared->mutex);
  m_shared->requests.clear();
}

void TestHttpServer::setRecordRequests(bool record) {
  QMutexLocker lock(&m_shared->mutex);
  m_shared->record = record;
}

int TestHttpServer::connectionCount() const { return m_shared->connections.load(); }

HttpResponse TestHttpServer::echo(const HttpRequest& request) {
  QJsonObject headers;
  QJsonArray headerList;
  for (const auto& h : request.headers) {
    // An object holds one value per name, so a repeated header keeps its last value here;
    // headerList keeps each one, in order.
    headers.insert(QString::fromLatin1(h.first), QString::fromLatin1(h.second));
    headerList.append(QJsonArray{QString::fromLatin1(h.first), QString::fromLatin1(h.second)});
  }
  QJsonObject o;
  o.insert("method", QString::fromLatin1(request.method));
  o.insert("path", QString::fromLatin1(request.path));
  o.insert("query", QString::fromLatin1(request.query));
  o.insert("headers", headers);
  o.insert("headerList", headerList);
  o.insert("body", QString::fromUtf8(request.body));
  // Exact for any bytes, whereas the text form above alters those that are not valid UTF-8.
  o.insert("bodyBase64", QString::fromLatin1(request.body.toBase64()));
  o.insert("bodyLength", request.body.size());
  return HttpResponse::text(200, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
}

QByteArray TestHttpServer::serveUpdateOffer(const UpdateOffer& offer, const QByteArray& checkPath) {
  // A checksum set in the offer is sent as it is, which lets a test announce one that does not
  // match the package; otherwise it is computed from the package.
  QJsonObject data{{"updateType", offer.updateType},
                   {"version", offer.version},
                   {"content", "update content"},
                   {"code", "pid-1"},
                   {"md5", offer.md5 ? *offer.md5
                                     : QString::fromLatin1(
                                           QCryptographicHash::hash(offer.package, QCryptographicHash::Md5).toHex())}};
  if (!offer.packagePath.isEmpty()) {
    // The address holds the current port, so the server must be listening before the offer is
    // made.
    data.insert("url", url(QString::fromLatin1(offer.packagePath)).toString());
    setRoute(offer.packagePath, HttpResponse::text(200, offer.package, "application/octet-stream"));
  }
  const QByteArray answer =
      QJsonDocument(QJsonObject{{"code", 200}, {"msg", "success"}, {"data", data}}).toJson(QJsonDocument::Compact);
  setRoute(checkPath, HttpResponse::text(200, answer, "application/json"));
  return answer;
}

namespace {

// First and last byte of a single range within `size`; false when the header is not one range of bytes.
// `satisfiable` tells whether the range lies within the file.
bool parseRange(const QByteArray& header, qint64 size, qint64& first, qint64& last, bool& satisfiable) {
  const QByteArray h = header.trimmed();
  if (!h.toLower().startsWith("bytes=")) return false;
  const QByteArray spec = h.mid(6).trimmed();
  // Several ranges in one header are not supported; the caller then sends the whole content.
  if (spec.contains(',')) return false;
  const int dash = spec.indexOf('-');
  if (dash < 0) return false;
  const QByteArray a = spec.left(dash).trimmed();
  const QByteArray b = spec.mid(dash + 1).trimmed();
  bool okA = true, okB = true;
  if (a.isEmpty()) {
    // No first number means the last n bytes: "-500" of 2000 gives 1500 to 1999. Asking for more
    // than there is starts at 0.
    const qint64 n = b.toLongLong(&okB);
    if (!okB || n < 0) return false;
    first = qMax<qint64>(0, size - n);
    last = size - 1;
    satisfiable = n > 0 && size > 0;
    return true;
  }
  first = a.toLongLong(&okA);
  last = b.isEmpty() ? size - 1 : b.toLongLong(&okB);
  if (!okA || !okB || first < 0 || last < first) return false;
  satisfiable = first < size;
  // An end past the content is pulled back: "900-1999" of 1000 bytes gives 900 to 999.
  if (last >= size) last = size - 1;
  return true;
}

}  // namespace

HttpHandler TestHttpServer::rangedFile(const QByteArray& content, RangeFault fault, qint64 faultAt) {
  // Captures by value, so the handler does not depend on the caller's variables when it runs later
  // on the server thread.
  return [content, fault, faultAt](const HttpRequest& req) {
    const qint64 size = content.size();
    HttpResponse r;
    r.withHeader("Accept-Ranges", "bytes").withHeader("Content-Type", "application/octet-stream");
    if (req.method == "HEAD") {
      // The body is set only so that send() can announce its length; for HEAD the bytes themselves
      // are held back.
      r.body = content;
      r.omitContentLength = fault == RangeFault::HeadWithoutLength;
      return r;
    }
    qint64 first = 0, last = -1;
    bool satisfiable = false;
    if (!req.hasHeader("Range") || !parseRange(req.header("Range"), size, first, last, satisfiable)) {
      r.body = content;
      return r;
    }
    if (!satisfiable) {
      r.status = 416;
      // The asterisk stands in for the range, and the total size tells the client what it could
      // have asked for.
      r.withHeader("Content-Range", "bytes */" + QByteArray::number(size));
      return r;
    }
    // A negative faultAt spoils every range; otherwise only the one starting at that byte, so a
    // test can let the other parts of a download succeed.
    const bool faulty = faultAt < 0 || faultAt == first;
    // Both ends are included: bytes 0 to 99 are 100 bytes.
    QByteArray part = content.mid(int(first), int(last - first + 1));
    QByteArray contentRange = "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                              QByteArray::number(size);
    switch (faulty ? fault : RangeFault::None) {
      case RangeFault::IgnoreRange:
        r.body = content;
        return r;
      case RangeFault::NotFound:
        return HttpResponse::text(404, "<html><body>Not Found</body></html>", "text/html");
      case RangeFault::ShortPartial:
        // Content-Length follows the shortened part while Content-Range still names the full
        // range: for 100-199 it announces 99 bytes.
        part.chop(1);
        break;
      case RangeFault::WrongContentRange:
        // Only the header shifts: a request for 100-199 gets those bytes labelled 101-200.
        contentRange = "bytes " + QByteArray::number(first + 1) + '-' + QByteArray::number(last + 1) + '/' +
                       QByteArray::number(size);
        break;
      case RangeFault::DropMidPart:
        // A part of 100 bytes is announced in full, but the connection closes after 50.
        r.dropAfterBytes = part.size() / 2;
        break;
      // Also reached by HeadWithoutLength, which changes only the answer to HEAD.
      default:
        break;
    }
    r.status = 206;
    r.withHeader("Content-Range", contentRange);
    r.body = part;
    return r;
  };
}

}  // namespace vxtest
