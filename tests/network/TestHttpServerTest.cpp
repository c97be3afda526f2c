#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <memory>

#include "support/TestHttpServer.h"

using namespace vxtest;

namespace {

QByteArray getRequest(const QByteArray& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// A TLS client driven by hand, so that the test decides when each of its bytes leaves.
struct TlsClient {
  QSslSocket socket;
  QByteArray received;

  bool open(const TestHttpServer& server) {
    QSslConfiguration conf = socket.sslConfiguration();
    conf.setCaCertificates({TestCertificates::get().ca});
    socket.setSslConfiguration(conf);
    socket.connectToHostEncrypted(server.address().toString(), server.port());
    return socket.waitForEncrypted(20000);
  }
  void send(const QByteArray& bytes) {
    if (!bytes.isEmpty()) socket.write(bytes);
    socket.flush();
  }
  // Whether `marker` has come `times` times within `ms`.
  bool waitFor(const QByteArray& marker, int times, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (received.count(marker) < times && timer.elapsed() < ms) {
      socket.waitForReadyRead(20);
      received += socket.readAll();
    }
    return received.count(marker) >= times;
  }
};

// After the handshake a TLS server sends session tickets. When the first request of a kept-alive connection is read
// while those are still waiting to leave, the answer must still end, so that the next request is answered too.
// Here a second connection's slow handler holds the server thread between the handshake's end and the request.
TEST(TestHttpServerTest, TlsConnectionAnswersTheRequestAfterTheFirst) {
  TestHttpServer secure(TestHttpServer::Scheme::Https);
  ASSERT_TRUE(secure.start());
  secure.setRoute("/a", HttpResponse::text(200, "arrived"));
  constexpr int kHoldMs = 300;
  secure.setHandler("/hold", [](const HttpRequest&) {
    QThread::msleep(kHoldMs);
    return HttpResponse::text(200, "held");
  });

  // The connection under test comes first, so that the server reads it first in a round.
  TlsClient tested, slow, first;
  ASSERT_TRUE(tested.open(secure));
  ASSERT_TRUE(slow.open(secure));
  ASSERT_TRUE(first.open(secure));
  QElapsedTimer clock;
  clock.start();
  first.send(getRequest("/hold"));
  QThread::msleep(kHoldMs / 3);
  // While the server is held: the end of the tested handshake, and a second hold behind it.
  tested.send(QByteArray());
  slow.send(getRequest("/hold"));
  // During the second hold the request arrives, after the handshake's end has been read.
  while (clock.elapsed() < kHoldMs + kHoldMs / 2) QThread::msleep(5);
  tested.send(getRequest("/a"));
  ASSERT_TRUE(tested.waitFor("arrived", 1)) << tested.received.constData();
  tested.send(getRequest("/a"));
  EXPECT_TRUE(tested.waitFor("arrived", 2)) << tested.received.constData();
  EXPECT_EQ(secure.requestCount("/a"), 2);
  EXPECT_TRUE(first.waitFor("held", 1));
  EXPECT_TRUE(slow.waitFor("held", 1));
}

}  // namespace
