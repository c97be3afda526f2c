#pragma once
// Strict reading of a multipart/form-data body as the test server received it, and a group of test servers
// that stand for a host and its backup hosts.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "support/TestHttpServer.h"

namespace vxtest {

struct MultipartPart {
  HttpHeaderList headers;  // in the order sent
  QByteArray body;

  // First header of that name, compared without case; empty when absent.
  QByteArray header(const QByteArray& name) const;
  // The quoted name= and filename= of the Content-Disposition; empty when absent.
  QByteArray name() const;
  QByteArray fileName() const;
};

struct MultipartForm {
  bool valid = false;
  QString error;  // what broke the form when it is not valid
  QByteArray boundary;
  QList<MultipartPart> parts;
};

// The boundary of a Content-Type "multipart/form-data; boundary=..." (quotes removed); empty when absent.
QByteArray multipartBoundary(const QByteArray& contentType);

// Reads `body` byte for byte: "--" boundary CRLF before each part, header lines "Name: value" CRLF, an empty
// line, the part's bytes followed by CRLF, and the closing line "--" boundary "--" CRLF that ends the body
// exactly. Anything else makes the form invalid.
MultipartForm parseMultipart(const QByteArray& body, const QByteArray& boundary);
// The same with the boundary taken from the request's Content-Type.
MultipartForm parseMultipart(const HttpRequest& request);

// Three servers on one port: 127.0.0.1 (the request's own host) and 127.0.0.2 and 127.0.0.3 (its master and
// backup hosts in tests), so that only the address of a URL changes between them.
class HostGroupServers {
 public:
  explicit HostGroupServers(TestHttpServer::Scheme scheme = TestHttpServer::Scheme::Http);
  ~HostGroupServers();

  bool start();
  void stop();
  // 0: 127.0.0.1, 1: 127.0.0.2, 2: 127.0.0.3.
  TestHttpServer& at(int index);
  quint16 port() const;
  // "http://127.0.0.N" (no port), the form in which hosts are named in a retry configuration.
  QString hostText(int index) const;

 private:
  std::unique_ptr<TestHttpServer> m_servers[3];
};

}  // namespace vxtest
