/*
 * Builds answers that break or strain an HTTP client and registers them as routes or handlers of
 * the test server underneath. The compressed bodies and the PNG pixels go through one streaming
 * deflate helper, which pulls its input piece by piece so that large plain data is never held
 * whole. The sentinel at the end works apart from the server: it plants a file with a random text,
 * watches its folder through inotify and compares folder and results with what it planted.
 */
#include "support/HostileHttpServer.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QMutex>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QtEndian>

namespace vxtest {

namespace {

// The C locale keeps day and month names English whatever the machine's language, and the
// conversion to UTC makes the literal GMT true.
QByteArray httpDate(const QDateTime& t) {
  return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// A PNG chunk is length, type, data and CRC. The length counts the data alone while the CRC covers
// type and data, hence the joined array; IEND with no data has length 0 and still carries a CRC.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
  char len[4];
  qToBigEndian<quint32>(quint32(data.size()), len);
  png.append(len, 4);
  QByteArray typed = QByteArray(type, 4) + data;
  png.append(typed);
  char crc[4];
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), crc);
  png.append(crc, 4);
}

}  // namespace

void HostileHttpServer::redirect(const QByteArray& path, const QByteArray& location, int status) {
  setRoute(path, HttpResponse::redirect(status, location));
}

// With three paths and backTo 1 the hops are 0 to 1, 1 to 2, 2 to 1, so path 0 is a lead-in
// outside the loop. backTo must be a valid index into paths.
void HostileHttpServer::redirectCycle(const QList<QByteArray>& paths, int backTo) {
  for (int i = 0; i < paths.size(); ++i) {
    const QByteArray& next = i + 1 < paths.size() ? paths[i + 1] : paths[backTo];
    setRoute(paths[i], HttpResponse::redirect(302, url(QString::fromLatin1(next)).toEncoded()));
  }
}

void HostileHttpServer::changingFile(const QByteArray& path, qint64 size, bool honourIfRange, Validators named) {
  // The handler shares ownership of the counter, so it keeps counting after a later call has put
  // another counter into m_versions; versionsServed() then reads only the newest one.
  auto versions = std::make_shared<std::atomic<int>>(0);
  m_versions = versions;
  setHandler(path, [versions, size, honourIfRange, named](const HttpRequest& req) {
    // The version number seeds the generator and forms both validators, so version 3 has the same
    // bytes in every run, the ETag "v3" and a date 3 seconds after the base. One second is the
    // smallest step an HTTP date can show.
    const int v = ++*versions;
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator gen{quint32(v)};
    for (int i = 0; i < data.size(); ++i) data[i] = char(gen.generate() & 0xff);
    const QByteArray etag = "\"v" + QByteArray::number(v) + '"';
    const QByteArray modified = httpDate(QDateTime::fromSecsSinceEpoch(1700000000 + v, Qt::UTC));
    HttpRequest asked = req;
    const QByteArray ifRange = req.header("If-Range");
    // The counter has already moved on, so a validator taken from an earlier answer matches
    // neither value. Taking Range out of the copied request is what makes rangedFile answer with
    // the whole content.
    if (honourIfRange && !ifRange.isEmpty() && ifRange != etag && ifRange != modified) {
      // Another version than the client holds: the whole file.
      HttpHeaderList kept;
      for (const auto& h : req.headers)
        if (h.first.compare("Range", Qt::CaseInsensitive) != 0) kept.append(h);
      asked.headers = kept;
    }
    HttpResponse r = TestHttpServer::rangedFile(data)(asked);
    if (named != DateAlone) r.withHeader("ETag", etag);
    if (named != ETagAlone) r.withHeader("Last-Modified", modified);
    return r;
  });
}

void HostileHttpServer::cutBody(const QByteArray& path, const QByteArray& body, qint64 sentBytes) {
  HttpResponse r = HttpResponse::text(200, body, "application/octet-stream");
  // The response keeps the whole body and only the sending stops early, so the announced length
  // stays that of the full body.
  r.dropAfterBytes = sentBytes;
  setRoute(path, r);
}

void HostileHttpServer::lyingLength(const QByteArray& path, const QByteArray& body, qint64 claimed) {
  HttpResponse r = HttpResponse::text(200, body, "application/octet-stream");
  r.withHeader("Content-Length", QByteArray::number(claimed));
  // When claimed is larger than the body, only the closing connection tells the client that no
  // more bytes will come.
  r.closeConnection = true;
  setRoute(path, r);
}

namespace {

// Deflates what `feed` gives (pieces until it gives an empty one) in the format of `coding`.
template <typename Feed>
QByteArray deflateStream(HostileHttpServer::Coding coding, Feed feed) {
  // zlib picks the wrapper by this number: 16 added to the window size gives a gzip header and
  // trailer, the plain size a zlib stream, and a negative size no wrapper at all.
  const int windowBits = coding == HostileHttpServer::Coding::Gzip ? 15 + 16
                         : coding == HostileHttpServer::Coding::Deflate ? 15
                                                                         : -15;
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  QByteArray out;
  char buf[1 << 16];
  for (;;) {
    const QByteArray piece = feed();
    const bool last = piece.isEmpty();
    // zlib only reads the input, so casting const away changes nothing. piece has to live until
    // the inner loop has used it up, because the stream keeps a bare pointer into it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
    z.avail_in = uInt(piece.size());
    // A completely filled buffer means more output may be pending, so deflate runs again. Space
    // left over means the piece is used up or, under Z_FINISH, that the stream is complete.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buf, int(sizeof buf - z.avail_out));
    } while (z.avail_out == 0);
    if (last) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

QByteArray HostileHttpServer::hugePng(int width, int height) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // Width and height take the first 8 of the 13 bytes; the zeros left at the end select the
  // standard compression and filter methods and no interlacing.
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(quint32(width), ihdr.data());
  qToBigEndian<quint32>(quint32(height), ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 0;  // grey
  appendChunk(png, "IHDR", ihdr);

  // Rows of a filter byte and `width` equal pixels, deflated as a stream so that no row set is ever held whole.
  QByteArray row(width + 1, char(0x80));
  // Filter type 0 leaves the pixels as they are. A width of 3 gives the row 00 80 80 80.
  row[0] = 0;
  int y = 0;
  // The rows run out after `height` calls, and the empty array that follows finishes the stream.
  // Captured by reference, y keeps its count between calls.
  const QByteArray out = deflateStream(Coding::Deflate, [&] { return y++ < height ? row : QByteArray(); });
  appendChunk(png, "IDAT", out);
  appendChunk(png, "IEND", QByteArray());
  return png;
}

// RawDeflate shares the name "deflate" with the zlib form, so a client has to tell the two apart
// from the body.
QByteArray HostileHttpServer::encodingName(Coding coding) { return coding == Coding::Gzip ? "gzip" : "deflate"; }

namespace {

QByteArray zerosStream(qint64 size, HostileHttpServer::Coding coding) {
  const QByteArray zeros(1 << 20, '\0');
  qint64 left = size;
  return deflateStream(coding, [&]() {
    // A size of 2.5 MiB is fed as 1, 1 and 0.5 MiB; then n is 0 and the empty piece ends the
    // stream.
    const qint64 n = qMin<qint64>(left, zeros.size());
    left -= n;
    return n > 0 ? zeros.left(int(n)) : QByteArray();
  });
}

}  // namespace

QByteArray HostileHttpServer::coded(const QByteArray& plain, Coding coding) {
  bool given = false;
  return deflateStream(coding, [&]() {
    // The second call returns the empty piece that finishes the stream. An empty plain text
    // already finishes it on the first call and still gives a valid stream.
    if (given) return QByteArray();
    given = true;
    return plain;
  });
}

QByteArray HostileHttpServer::codedZeros(qint64 size, Coding coding) {
  static QMutex mutex;
  static QHash<QPair<qint64, int>, QByteArray> made;
  // The lock is held while compressing, so a second thread asking for the same size waits for the
  // result instead of making it again.
  QMutexLocker lock(&mutex);
  auto once = [&](qint64 n) {
    const auto key = qMakePair(n, int(coding));
    auto it = made.find(key);
    if (it == made.end()) it = made.insert(key, zerosStream(n, coding));
    return *it;
  };
  constexpr qint64 kMember = qint64(64) << 20;
  // Gzip members may simply follow one another and decode to their joined contents, which zlib and
  // raw deflate streams do not offer. 150 MiB becomes the cached 64 MiB member twice and one of 22
  // MiB.
  if (coding != Coding::Gzip || size <= kMember) return once(size);
  const QByteArray member = once(kMember);
  QByteArray out;
  qint64 left = size;
  for (; left >= kMember; left -= kMember) out += member;
  if (left > 0) out += once(left);
  return out;
}

void HostileHttpServer::encodedAnswer(const QByteArray& path, const QByteArray& codedBody, Coding coding,
                                      const QByteArray& contentType) {
  HttpResponse r = HttpResponse::text(200, codedBody, contentType);
  r.withHeader("Content-Encoding", encodingName(coding));
  setRoute(path, r);
}

void HostileHttpServer::badLength(const QByteArray& path, const QByteArray& lengthText, const QByteArray& body) {
  HttpResponse r = HttpResponse::text(200, body, "application/octet-stream");
  // The text goes into the header unparsed, so it may be negative, too large or no number at all.
  r.withHeader("Content-Length", lengthText);
  r.closeConnection = true;
  setRoute(path, r);
}

QUrl HostileHttpServer::secretUrl(const QString& path) const {
  QUrl u = url(path);
  u.setUserName(QStringLiteral("user"));
  // Each secret has its own prefix, so text found in a log shows whether the password, the token
  // or the fragment got there.
  u.setPassword(QString::fromLatin1("pw-" + secret()));
  u.setQuery(QString::fromLatin1("token=tok-" + secret() + "&x=1"));
  u.setFragment(QString::fromLatin1("frag-" + secret()));
  return u;
}

QStringList HostileHttpServer::filesHolding(const QString& folder, const QByteArray& text) {
  QStringList found;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) found.append(path);
  }
  return found;
}

LocalFileSentinel::LocalFileSentinel(const QString& folder) : m_folder(folder) {
  QDir().mkpath(folder);
  m_secret = "local secret " + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
  QFile f(secretPath());
  if (f.open(QIODevice::WriteOnly)) f.write(m_secret);
  f.close();
  // The watch starts after the secret file is written and closed, so making the file is not
  // recorded. If either inotify call fails, a descriptor stays negative and events() reports that
  // instead of an empty list.
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd >= 0)
    m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF);
}

LocalFileSentinel::~LocalFileSentinel() {
  // Closing the inotify descriptor also removes its watch.
  if (m_fd >= 0) close(m_fd);
}

QUrl LocalFileSentinel::secretUrl() const { return QUrl::fromLocalFile(secretPath()); }

QUrl LocalFileSentinel::newFileUrl() const { return QUrl::fromLocalFile(m_folder + "/written.txt"); }

QByteArray LocalFileSentinel::dataUrl() const { return "data:text/plain;base64," + m_secret.toBase64(); }

QStringList LocalFileSentinel::events() {
  // Events that untouched() has read from the queue and kept come first, followed by what is still
  // queued.
  QStringList out = m_seen;
  m_seen.clear();
  if (m_fd < 0 || m_watch < 0) {
    out.append(QStringLiteral("<no inotify watch>"));
    return out;
  }
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(m_fd, buf, sizeof buf);
    // The descriptor does not block, so an empty queue makes read return -1 and ends the loop.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
      const QString name = e->len ? QString::fromLocal8Bit(e->name) : QStringLiteral("<folder>");
      // Listing the folder itself is harmless.
      if (!((e->mask & IN_ISDIR) && e->len == 0)) out.append(QString("%1 mask 0x%2").arg(name).arg(e->mask, 0, 16));
      // Records vary in length: the name follows the fixed part, and len includes its padding.
      i += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  return out;
}

bool LocalFileSentinel::untouched() {
  // The queue is read before anything else because the checks below open the secret and list the
  // folder, which raises events of their own. Those are dropped afterwards and the earlier ones
  // put back, so a later events() still returns them and a second call still says false.
  const QStringList seen = events();
  QFile f(secretPath());
  const QByteArray now = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  f.close();
  const QStringList names =
      QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  events();  // our own look
  m_seen = seen;
  return seen.isEmpty() && now == m_secret && names == QStringList{QStringLiteral("secret.txt")};
}

bool LocalFileSentinel::leakedInto(const RequestTask& task) const {
  // Looks at the body, the error text and the header values, comparing bytes in UTF-8.
  if (task.baContent.contains(m_secret) || task.strError.toUtf8().contains(m_secret)) return true;
  for (auto it = task.headerMap.constBegin(); it != task.headerMap.constEnd(); ++it)
    if (it.value().toUtf8().contains(m_secret)) return true;
  return false;
}

}  // namespace vxtest
