// Log lines write addresses without their secrets; answers' bodies are read in bounded, decoded pieces.
#include <gtest/gtest.h>

#include "framework/network/ReplyBody.h"
#include "framework/network/UrlForLog.h"
#include "support/HostileHttpServer.h"

using vxtest::HostileHttpServer;

namespace {

TEST(UrlForLogTest, AddressesLoseUserQueryAndFragment) {
  struct Case {
    const char* name;
    QString url;
    QString logged;
  };
  const QList<Case> cases = {
      {"all three", "https://user:pw@example.com:8443/a/b.zip?token=t&x=1#frag", "https://example.com:8443/a/b.zip"},
      {"user only", "http://user@example.com/", "http://example.com/"},
      {"plain", "http://example.com/p", "http://example.com/p"},
      {"query only", "http://example.com?token=t", "http://example.com"},
      {"relative", "/path?token=t#f", "/path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UrlForLog::url(QUrl(c.url)), c.logged);
  }
}

// The texts pin down where an address starts and ends inside other text: a space, a closing brace
// or a quote ends it and must survive the cut. A scheme is needed for a match, so "://h/" alone
// stays as written, but it need not be http. JSON's escaped slashes come back plain.
TEST(UrlForLogTest, EveryAddressInATextIsWrittenAlike) {
  struct Case {
    const char* name;
    QString text;
    QString logged;
  };
  const QList<Case> cases = {
      {"platform error text",
       "Error transferring http://u:pw@127.0.0.1:80/f?token=t#x - server replied: Not Found",
       "Error transferring http://127.0.0.1:80/f - server replied: Not Found"},
      {"command line", "act:8|params:https://r.example.com/pcc.gif?uid=7&token=t",
       "act:8|params:https://r.example.com/pcc.gif"},
      {"our own braces", "act = 8, param={https://h/x?token=t} isLaunch=1", "act = 8, param={https://h/x} isLaunch=1"},
      {"JSON", R"({"url":"https://h/pkg.exe?sig=t","b":"http://u:p@g/#f"})", R"({"url":"https://h/pkg.exe","b":"http://g/"})"},
      {"JSON with escaped slashes", R"({"url":"https:\/\/h\/pkg.exe?sig=t"})", R"({"url":"https://h/pkg.exe"})"},
      {"two in a row", "a http://h/1?q b https://h/2#f c", "a http://h/1 b https://h/2 c"},
      {"no address", "plain text, no address: 12:30", "plain text, no address: 12:30"},
      {"no scheme", "x ://h/?t", "x ://h/?t"},
      {"custom scheme", "vexo://play?id=1&token=t", "vexo://play"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UrlForLog::text(c.text), c.logged);
  }
}

TEST(UrlForLogTest, AnswersAreBoundedAndRedacted) {
  const QByteArray small = R"({"code":200,"url":"https://h/p?token=t"})";
  EXPECT_EQ(UrlForLog::answer(small), QByteArray(R"({"code":200,"url":"https://h/p"})"));
  // 50 << 20 is 52428800, the figure that the closing note must give: the full size of the answer,
  // not the size of what was kept.
  const QByteArray big(50 << 20, 'a');
  const QByteArray logged = UrlForLog::answer(big);
  // The spare 100 bytes leave room for the note that is added after the cut.
  EXPECT_LT(logged.size(), UrlForLog::kMaxLoggedAnswerBytes + 100);
  EXPECT_TRUE(logged.endsWith("(52428800 bytes in all)")) << logged.right(60).constData();
}

TEST(ReplyBodyTest, DecodesEveryEncodingItReads) {
  // 12 bytes times 5000 gives 60000, well below the limit of 1048576 used here, so a failure can
  // only come from the decoding.
  const QByteArray plain = QByteArray("answer body ").repeated(5000);
  struct Case {
    const char* name;
    QByteArray encoding;
    QByteArray wire;
  };
  // "deflate" has to be accepted in two forms, with the zlib wrapper and bare. The last case joins
  // two complete gzip streams, so decoding must carry on after the first one ends instead of
  // dropping the rest.
  const QList<Case> cases = {
      {"none", "", plain},
      {"identity", "identity", plain},
      {"gzip", "gzip", HostileHttpServer::coded(plain, HostileHttpServer::Coding::Gzip)},
      {"x-gzip", "x-gzip", HostileHttpServer::coded(plain, HostileHttpServer::Coding::Gzip)},
      {"deflate (zlib)", "deflate", HostileHttpServer::coded(plain, HostileHttpServer::Coding::Deflate)},
      {"deflate (bare)", "deflate", HostileHttpServer::coded(plain, HostileHttpServer::Coding::RawDeflate)},
      {"two gzip members", "gzip",
       HostileHttpServer::coded(plain.left(1000), HostileHttpServer::Coding::Gzip) +
           HostileHttpServer::coded(plain.mid(1000), HostileHttpServer::Coding::Gzip)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyBody body(1 << 20);
    // In small pieces, as they come off a socket.
    for (int i = 0; i < c.wire.size(); i += 333) ASSERT_TRUE(body.append(c.wire.mid(i, 333), c.encoding));
    ASSERT_TRUE(body.finish()) << body.error().toStdString();
    EXPECT_EQ(body.take(), plain);
  }
}

TEST(ReplyBodyTest, RefusesWhatItCannotHaveWithinItsLimit) {
  // Unpacked, this is 256 MiB, 64 times the limit of 4 MiB, so the refusal has to come while
  // decoding and not after it.
  const QByteArray gzip = HostileHttpServer::codedZeros(256 << 20, HostileHttpServer::Coding::Gzip);
  struct Case {
    const char* name;
    QByteArray encoding;
    QByteArray wire;
    bool finishes;  // the pieces are all taken; only the end shows the fault
  };
  const QList<Case> cases = {
      {"bomb", "gzip", gzip, false},
      {"plain past the limit", "", QByteArray((4 << 20) + 1, 'x'), false},
      {"unknown encoding", "br", QByteArray("abc"), false},
      {"not gzip at all", "gzip", QByteArray("this is not gzip"), false},
      {"cut inside the stream", "gzip",
       HostileHttpServer::coded(QByteArray(10000, 'y'), HostileHttpServer::Coding::Gzip).left(20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plain case is one byte too long: 64 pieces of 64 KiB fill the 4 MiB exactly, and the
    // 65th piece, a single byte, must be refused.
    ReplyBody body(4 << 20);
    bool taken = true;
    // The loop stops at the first refusal, so `taken` ends up true only if every piece was
    // accepted, as in the cut stream, whose fault shows only in finish().
    for (int i = 0; i < c.wire.size() && taken; i += 64 << 10) taken = body.append(c.wire.mid(i, 64 << 10), c.encoding);
    EXPECT_EQ(taken, c.finishes);
    EXPECT_FALSE(body.finish());
    EXPECT_TRUE(body.failed());
    EXPECT_FALSE(body.error().isEmpty());
    EXPECT_TRUE(body.data().isEmpty());
    // Capacity is checked besides the content: a failed body must not keep a buffer larger than
    // its limit.
    EXPECT_LE(body.data().capacity(), 4 << 20);
  }
}

}  // namespace
