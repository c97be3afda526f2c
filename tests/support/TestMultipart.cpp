/*
 * Splits a multipart/form-data body into parts by exact matching and runs three servers that share
 * one port. The request overload takes the boundary from the Content-Type header and passes it to
 * the parser, which moves one offset through the body from delimiter to header lines to content.
 * Part names are not stored but worked out from Content-Disposition at each call. The group's port
 * is chosen by the first server when it starts, and the other two must then get the same one.
 */
#include "support/TestMultipart.h"

namespace vxtest {

namespace {

QByteArray dispositionParam(const QByteArray& disposition, const QByteArray& key) {
  // Parameters are separated by "; "; values are quoted.
  const QList<QByteArray> params = disposition.split(';');
  for (QByteArray p : params) {
    p = p.trimmed();
    // The '=' and the match at the start of the piece keep "name" from hitting filename="a.txt".
    if (!p.startsWith(key + "=")) continue;
    QByteArray v = p.mid(key.size() + 1);
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
    return v;
  }
  return QByteArray();
}

const char* const kAddresses[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

}  // namespace

QByteArray MultipartPart::header(const QByteArray& name) const {
  for (const auto& h : headers) {
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  }
  return QByteArray();
}

QByteArray MultipartPart::name() const { return dispositionParam(header("Content-Disposition"), "name"); }

QByteArray MultipartPart::fileName() const { return dispositionParam(header("Content-Disposition"), "filename"); }

QByteArray multipartBoundary(const QByteArray& contentType) {
  const int at = contentType.indexOf("boundary=");
  if (at < 0) return QByteArray();
  // 9 is the length of "boundary=". From boundary="ab"; charset=x the steps below leave "ab" with
  // its quotes, then ab without them.
  QByteArray b = contentType.mid(at + 9);
  const int end = b.indexOf(';');
  if (end >= 0) b.truncate(end);
  b = b.trimmed();
  if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"')) b = b.mid(1, b.size() - 2);
  return b;
}

MultipartForm parseMultipart(const QByteArray& body, const QByteArray& boundary) {
  MultipartForm form;
  form.boundary = boundary;
  // Parts read before the error are dropped, so an invalid form has no parts to be used by
  // mistake.
  auto fail = [&form](const QString& why) {
    form.valid = false;
    form.error = why;
    form.parts.clear();
    return form;
  };
  if (boundary.isEmpty()) return fail("no boundary");
  const QByteArray delimiter = "--" + boundary;
  if (!body.startsWith(delimiter + "\r\n")) return fail("body does not start with the delimiter line");
  int pos = delimiter.size() + 2;
  for (;;) {
    MultipartPart part;
    for (;;) {
      const int eol = body.indexOf("\r\n", pos);
      if (eol < 0) return fail("header line without CRLF");
      // An empty line straight after the delimiter is accepted, so a part may have no headers.
      if (eol == pos) {
        pos += 2;
        break;
      }
      const QByteArray line = body.mid(pos, eol - pos);
      const int colon = line.indexOf(": ");
      if (colon <= 0) return fail("bad header line: " + QString::fromUtf8(line));
      part.headers.append({line.left(colon), line.mid(colon + 2)});
      pos = eol + 2;
    }
    // The CRLF before the delimiter belongs to the delimiter: for "abc" CRLF "--b" the part is the
    // 3 bytes "abc".
    const int next = body.indexOf("\r\n" + delimiter, pos);
    if (next < 0) return fail("part without a following delimiter");
    part.body = body.mid(pos, next - pos);
    form.parts.append(part);
    pos = next + 2 + delimiter.size();
    if (body.mid(pos, 2) == "\r\n") {
      pos += 2;
      continue;
    }
    // Content that holds CRLF, the delimiter and further text also ends up here and fails, as the
    // delimiter must be followed by CRLF or the exact ending.
    if (body.mid(pos) != "--\r\n") return fail("closing line is not \"--boundary--\" CRLF at the very end");
    form.valid = true;
    return form;
  }
}

MultipartForm parseMultipart(const HttpRequest& request) {
  return parseMultipart(request.body, multipartBoundary(request.header("Content-Type")));
}

HostGroupServers::HostGroupServers(TestHttpServer::Scheme scheme) {
  for (auto& s : m_servers) s = std::make_unique<TestHttpServer>(scheme);
}

HostGroupServers::~HostGroupServers() { stop(); }

bool HostGroupServers::start() {
  // A free port on the first address is nearly always free on the others too; try a few.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // A failed attempt can leave the first or second server listening on a port the others could
    // not get.
    stop();
    if (!m_servers[0]->start(QHostAddress(kAddresses[0]), 0)) continue;
    const quint16 port = m_servers[0]->port();
    if (m_servers[1]->start(QHostAddress(kAddresses[1]), port) &&
        m_servers[2]->start(QHostAddress(kAddresses[2]), port))
      return true;
  }
  stop();
  return false;
}

void HostGroupServers::stop() {
  for (auto& s : m_servers) s->stop();
}

TestHttpServer& HostGroupServers::at(int index) { return *m_servers[index]; }

quint16 HostGroupServers::port() const { return m_servers[0]->port(); }

QString HostGroupServers::hostText(int index) const {
  const bool https = m_servers[0]->scheme() == TestHttpServer::Scheme::Https;
  return QString("%1://%2").arg(https ? "https" : "http", kAddresses[index]);
}

}  // namespace vxtest
