/*
 * Collects an answer body piece by piece, undoing gzip or deflate coding on the way and holding
 * the decoded size to a byte limit. readFrom drains a reply into append, which chooses the decoder
 * at the first non-empty piece and from then on copies or inflates. finish belongs after the last
 * piece, as only it notices a coded stream that was cut short. A failure sticks: the data is
 * dropped and later append, readFrom and finish calls return false.
 */
#include "framework/network/ReplyBody.h"

#include <zlib.h>

#include <QList>
#include <QNetworkReply>

// z starts zeroed, so inflateEnd does no harm even when inflateInit2 failed.
struct ReplyBody::Inflater {
  z_stream z{};
  bool gzip = false;
  ~Inflater() { inflateEnd(&z); }
};

ReplyBody::ReplyBody(qint64 maxBytes) : m_max(maxBytes) {}

ReplyBody::~ReplyBody() = default;

QByteArray ReplyBody::encodingOf(QNetworkReply* reply) {
  return reply ? reply->rawHeader("Content-Encoding").trimmed().toLower() : QByteArray();
}

// Keeps the first message, frees the data and the decoder, and returns false so callers can return
// its result directly.
bool ReplyBody::fail(const QString& why) {
  if (m_error.isEmpty()) m_error = why;
  m_data.clear();
  m_data.squeeze();
  m_z.reset();
  return false;
}

bool ReplyBody::start(const QByteArray& encoding, const QByteArray& firstBytes) {
  m_started = true;
  if (isIdentity(encoding)) return true;
  int windowBits = 0;
  if (encoding == "gzip" || encoding == "x-gzip") {
    windowBits = 15 + 16;
  } else if (encoding == "deflate") {
    // A zlib stream, as the standard says; some servers send the bare deflate data.
    const bool zlibHeader = firstBytes.size() >= 2 && (quint8(firstBytes[0]) & 0x0f) == 8 &&
                            ((quint8(firstBytes[0]) << 8) | quint8(firstBytes[1])) % 31 == 0;
    // First bytes 78 9C have low nibble 8, and 0x789C = 30876 = 31 * 996, so they are a zlib
    // header. A negative value tells zlib to expect no header.
    windowBits = zlibHeader ? 15 : -15;
  } else {
    return fail(QString("Error: answer in an encoding that is not read (%1)").arg(QString::fromLatin1(encoding)));
  }
  m_z = std::make_unique<Inflater>();
  m_z->gzip = windowBits > 15;
  if (inflateInit2(&m_z->z, windowBits) != Z_OK) return fail(QStringLiteral("Error: no decoder for the answer"));
  m_coded = true;
  return true;
}

// The limit is checked on each decoded buffer before it is appended, so a small piece that expands
// hugely is stopped early.
bool ReplyBody::inflateSome(const char* data, qint64 size) {
  z_stream& z = m_z->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = uInt(size);
  char out[kPieceBytes];
  for (;;) {
    if (m_ended) {
      // Another gzip member may follow; anything after a zlib or bare deflate stream is not part of the body.
      if (z.avail_in == 0 || !m_z->gzip) return true;
      if (inflateReset(&z) != Z_OK) return fail(QStringLiteral("Error: answer does not decode"));
      m_ended = false;
    }
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that no progress was possible, as when the last round used up the
    // input while exactly filling the buffer.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return fail(QStringLiteral("Error: answer does not decode"));
    const qint64 produced = qint64(sizeof out) - z.avail_out;
    if (qint64(m_data.size()) + produced > m_max) return fail(QString("Error: answer body over %1 bytes").arg(m_max));
    m_data.append(out, int(produced));
    if (rc == Z_STREAM_END) {
      m_ended = true;
      continue;
    }
    // Everything taken and nothing more to give: wait for the next piece.
    if (rc == Z_BUF_ERROR || (z.avail_out != 0 && z.avail_in == 0)) return true;
  }
}

bool ReplyBody::append(const QByteArray& raw, const QByteArray& contentEncoding) {
  if (failed()) return false;
  // An empty piece must not start the decoder, since the deflate check looks at the first bytes.
  if (raw.isEmpty()) return true;
  if (!m_started && !start(contentEncoding, raw)) return false;
  m_raw += raw.size();
  if (!m_coded) {
    if (qint64(m_data.size()) + raw.size() > m_max) return fail(QString("Error: answer body over %1 bytes").arg(m_max));
    m_data.append(raw);
    return true;
  }
  return inflateSome(raw.constData(), raw.size());
}

bool ReplyBody::readFrom(QNetworkReply* reply) {
  if (failed()) return false;
  if (!reply || !reply->isOpen()) return true;
  const QByteArray encoding = encodingOf(reply);
  for (;;) {
    const QByteArray piece = reply->read(kPieceBytes);
    // Nothing to read now is not an error, so this can be called again as data arrives.
    if (piece.isEmpty()) return true;
    if (!append(piece, encoding)) return false;
  }
}

bool ReplyBody::finish() {
  if (failed()) return false;
  if (m_coded && !m_ended) return fail(QStringLiteral("Error: answer ends inside its coded stream"));
  return true;
}

QByteArray ReplyBody::take() {
  QByteArray out;
  out.swap(m_data);
  return out;
}

// True with -1 when there is no header. "10, 10" gives 10; "10, 12" is refused, and length means
// nothing then.
bool announcedContentLength(QNetworkReply* reply, qint64& length) {
  length = -1;
  if (!reply || !reply->hasRawHeader("Content-Length")) return true;
  // The platform joins repeated headers with ", ".
  const QList<QByteArray> values = reply->rawHeader("Content-Length").split(',');
  for (const QByteArray& v : values) {
    const QByteArray digits = v.trimmed();
    // Eighteen digits always fit in a qint64.
    if (digits.isEmpty() || digits.size() > 18) return false;
    for (const char c : digits)
      if (c < '0' || c > '9') return false;
    const qint64 n = digits.toLongLong();
    if (length >= 0 && n != length) return false;
    length = n;
  }
  return length >= 0;
}
