// vexoUpload and vxBubble run as processes: no secret of an address they are given or fetch reaches any log file
// they write, and their requests take the system's proxy.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "framework/vexo/VexoAppUtil.h"
#include "support/HostileHttpServer.h"
#include "support/TestEnv.h"

using namespace vxtest;

namespace {

class ProgramSecretsTest : public PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    ASSERT_TRUE(server.start());
  }

  // Runs `program`; the variables of `extraEnv` are set, those with an empty value removed.
  static int run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& extraEnv = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.remove("http_proxy");
    env.remove("no_proxy");
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it) {
      if (it.value().isEmpty()) env.remove(it.key());
      else env.insert(it.key(), it.value());
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  }

  QStringList filesWithSecret() const { return HostileHttpServer::filesHolding(root(), HostileHttpServer::secret()); }

  HostileHttpServer server;
};

TEST_F(ProgramSecretsTest, UploadAddressActsLogNoSecret) {
  // The answer names an address with a secret too, and comes in a coded form the program did not ask for.
  const QByteArray answer = R"({"next":"https://h.example.com/n?token=tok-)" + HostileHttpServer::secret() + R"("})";
  server.encodedAnswer("/r/ok", HostileHttpServer::coded(answer, HostileHttpServer::Coding::Gzip),
                       HostileHttpServer::Coding::Gzip, "application/json");
  server.setRoute("/r/missing", HttpResponse::text(404, "not here"));
  for (const char* act : {"6", "8"}) {
    for (const char* path : {"/r/ok", "/r/missing"}) {
      SCOPED_TRACE(std::string(act) + " " + path);
      server.clearRequests();
      EXPECT_EQ(run(VX_UPLOAD, {"--act", act, "--param", server.secretUrl(path).toString()}), 0);
      EXPECT_EQ(server.requestCount(path), 1);
      const QByteArray b64 = server.secretUrl(path).toString().toUtf8().toBase64();
      EXPECT_EQ(run(VX_UPLOAD, {"--act", act, "--paramb64", QString::fromLatin1(b64)}), 0);
      EXPECT_EQ(server.requestCount(path), 2);
    }
  }
  QString data;
  VexoAppUtil::getAppDataPath(data);
  QFile log(data + "logs/upload.dat");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("upload,url=" + server.url("/r/ok").toEncoded())) << text.constData();
  EXPECT_TRUE(filesWithSecret().isEmpty()) << filesWithSecret().join("\n").toStdString();
}

TEST_F(ProgramSecretsTest, NoticeCommandLineIsLoggedWithoutSecrets) {
  const QString notice = QString(R"({"msg_type":85200,"data":{"notify_type":2,"rid":7,"url":"%1"}})")
                             .arg(server.secretUrl("/notice").toString());
  run(VX_BUBBLE, {notice});
  QString data;
  VexoAppUtil::getAppDataPath(data);
  QFile log(data + "logs/bubbles.dat");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("winmain enter, cmd = "));
  EXPECT_TRUE(filesWithSecret().isEmpty()) << filesWithSecret().join("\n").toStdString();
}

// The upload program takes the system's proxy (it used to force none).
TEST_F(ProgramSecretsTest, UploadTakesTheSystemsProxy) {
  TestHttpServer proxy;
  ASSERT_TRUE(proxy.start());
  proxy.setFallback([](const HttpRequest&) { return HttpResponse::text(200, "via proxy"); });
  // Qt sends no loopback address through a proxy: a host that only the proxy knows.
  EXPECT_EQ(run(VX_UPLOAD, {"--act", "8", "--param", "http://upstream.invalid/r/p"}, {{"http_proxy", proxy.baseUrl()}}),
            0);
  ASSERT_EQ(proxy.requests().size(), 1);
  EXPECT_EQ(proxy.requests().first().target, QByteArray("http://upstream.invalid/r/p"));
}

}  // namespace
