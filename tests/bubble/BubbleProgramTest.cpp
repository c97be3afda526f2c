// vxBubble run as a process, one notice per run.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "Application.h"
#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/CallerRead.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "vxplatform/testing/window.h"
#include "win/process.h"
#include "win/user.h"

namespace {

struct ProgramRun {
  int exitCode = -1;
  qint64 ms = 0;
  QByteArray log;

  // Milliseconds from the program's "enter bubble.exe" line to its first line that contains
  // text, by the times the log gives them: what the program did, however slowly it started.
  qint64 msTo(const char* text) const {
    QDateTime from, to;
    for (const QByteArray& line : log.split('\n')) {
      const QDateTime at = QDateTime::fromString(QString::fromLatin1(line.mid(1, 23)), "yyyy-MM-dd HH:mm:ss.zzz");
      if (!from.isValid() && line.contains("enter bubble.exe")) from = at;
      if (from.isValid() && line.contains(text)) {
        to = at;
        break;
      }
    }
    return from.isValid() && to.isValid() ? from.msecsTo(to) : -1;
  }
};

class BubbleProgramTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    // Notices report through the real vexoUpload beside the program: reports go to a closed local port unless a
    // test gives its server.
    setIni("setting/dispatcherHost", "http://127.0.0.1:1");
  }
  QString dataFolder() const {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    return data;
  }
  void setIni(const QString& key, const QString& value) {
    QDir().mkpath(dataFolder() + "config");
    QSettings ini(dataFolder() + "config/vexoConf.ini", QSettings::IniFormat);
    ini.setValue(key, value);
  }
  void setStamp(qint64 seconds) {
    CommonUtil::setAppReg(L"pushforbidtimestamp", CStringT<wchar_t>(QString::number(seconds).toStdWString().c_str()),
                          L"Software\\VEXOPCC", HKEY_CURRENT_USER);
  }
  // The notice goes in as one argument, or no argument at all for an empty one.
  // Variables given in env replace the defaults; an empty value removes the variable.
  ProgramRun run(const QString& notice, const QMap<QString, QString>& extraEnv = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it) {
      if (it.value().isEmpty()) {
        env.remove(it.key());
      } else {
        env.insert(it.key(), it.value());
      }
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);  // a sanitizer's report shows in the test output
    QElapsedTimer t;
    t.start();
    p.start(VX_BUBBLE, notice.isEmpty() ? QStringList() : QStringList{notice});
    ProgramRun r;
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.ms = t.elapsed();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    QFile f(dataFolder() + "logs/bubbles.dat");
    if (f.open(QIODevice::ReadOnly)) r.log = f.readAll();
    return r;
  }
};

const char kTextPush[] = R"({"msg_type":88005,"data":{"title":"今日头条","content":"正文","id":"77"}})";

TEST_F(BubbleProgramTest, MessagesThatShowNothingEndAfterOneSecond) {
  struct Case {
    const char* name;
    QString notice;
    const char* logLine;  // besides the entry and exit lines
  };
  const Case cases[] = {
      {"empty command line", "", "winmain enter, cmd = "},
      {"empty object", "{}", "winmain enter, cmd = {}"},
      {"not JSON", "{\"msg_type\": 21001", "enter bubble.exe"},
      {"kind given as text 0", R"({"msg_type":"0","data":{}})", "enter bubble.exe"},
      {"push without data", R"({"msg_type":88005})", "push without data, nothing to show"},
      {"push whose data is a string", R"({"msg_type":88005,"data":"x"})", "push without data, nothing to show"},
      {"push whose data is an array", R"({"msg_type":88005,"data":[{"title":"t"}]})",
       "push without data, nothing to show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run(c.notice);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(r.msTo("exitProgram"), 900) << r.log.constData();
    EXPECT_LT(r.msTo("exitProgram"), 7000);  // not a page's close timer
    EXPECT_TRUE(r.log.contains(c.logLine)) << r.log.constData();
    QFile::remove(dataFolder() + "logs/bubbles.dat");
  }
}

TEST_F(BubbleProgramTest, PushSwitchOffHoldsEveryKindBack) {
  setIni("setting/pushswitch", "0");
  for (const char* notice : {kTextPush, R"({"msg_type":85200,"data":{"notify_type":-1,"rid":12}})"}) {
    SCOPED_TRACE(notice);
    const ProgramRun r = run(notice);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(r.ms, 900);
    EXPECT_TRUE(r.log.contains("推送设置关闭，消息被拦截"));
    EXPECT_FALSE(r.log.contains("no cover picture"));
    QFile::remove(dataFolder() + "logs/bubbles.dat");
  }
}

TEST_F(BubbleProgramTest, DontShowAgainPeriodFollowsStampAndInterval) {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  struct Case {
    const char* name;
    qint64 stamp;
    const char* interval;
    bool held;
  };
  const Case cases[] = {
      {"three days ago, default seven days", now - 3 * 86400, "", true},
      {"three days ago, interval abc counts as seven", now - 3 * 86400, "abc", true},
      {"one hour ago, interval 2", now - 3600, "2", true},
      // A stamp ahead of the clock counts as none (it would hold notices back until that date).
      {"one day ahead", now + 86400, "", false},
      {"past 2038, read whole and ahead", 4102444800LL, "2", false},
      {"ahead by 2^32 s, not wrapped into the period", now - 3600 + (1LL << 32), "2", false},
      {"three days ago, interval 2", now - 3 * 86400, "2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setStamp(c.stamp);
    setIni("push/pushForbidInterval", c.interval);
    // A picture notice whose cover is missing ends at once when shown, and after 1 s when held back.
    const ProgramRun r = run(R"({"msg_type":88005,"data":{"image":"http://127.0.0.1:1/none.png"}})");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.log.contains("处于暂不显示时间范围，不显示"), c.held) << r.log.constData();
    EXPECT_EQ(r.log.contains("enter bubble.exe") && !r.log.contains("处于"), !c.held);
    QFile::remove(dataFolder() + "logs/bubbles.dat");
  }
}

// The player is the program file that go-and-see starts beside vxBubble; while a process of that
// file name runs (in any case), push notices are skipped and other kinds are not. Only the processes of
// the test's own platform root count: a player of another test or of the user holds nothing back.
TEST_F(BubbleProgramTest, PushNoticeWhilePlayerRunsShowsNothing) {
  const QString player = QStringLiteral("PeluTV" VX_EXE_SUFFIX);
  struct Case {
    const char* name;
    QString file;
    const char* root;  // the player's platform root: this test's (null), another one, or none ("")
    bool held;
  };
  const Case cases[] = {
      {"the player", player, nullptr, true},
      {"in other letter case", player.toLower(), nullptr, true},
      {"another test's player", player, "elsewhere", false},
      {"the user's player", player, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString file = dir.filePath(c.file);
    ASSERT_TRUE(QFile::copy("/bin/sleep", file));
    QProcess playerProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (c.root && *c.root) env.insert("VEXO_PLATFORM_ROOT", dir.filePath(c.root));
    if (c.root && !*c.root) env.remove("VEXO_PLATFORM_ROOT");
    playerProcess.setProcessEnvironment(env);
    playerProcess.start(file, {"30"});
    ASSERT_TRUE(playerProcess.waitForStarted());
    // A picture notice whose cover is missing ends at once when shown.
    const ProgramRun r = run(R"({"msg_type":88005,"data":{"image":"http://127.0.0.1:1/none.png"}})");
    const ProgramRun other = run(R"({"msg_type":12345,"data":{}})");
    playerProcess.kill();
    playerProcess.waitForFinished();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.log.contains("PeluTV正在运行，跳过"), c.held) << r.log.constData();
    if (c.held) {
      EXPECT_GE(r.ms, 900);
      EXPECT_FALSE(r.log.contains("start upload process"));
    } else {
      EXPECT_TRUE(r.log.contains("start upload process")) << r.log.constData();  // its arrival report
    }
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_TRUE(other.log.contains("no cover picture")) << other.log.constData();
    QFile::remove(dataFolder() + "logs/bubbles.dat");
  }
}

// Without an OpenGL context (the offscreen platform, no display) and with no backend given, the
// pages are drawn in software instead of the program ending on the spot.
TEST_F(BubbleProgramTest, PagesAreDrawnInSoftwareWithoutOpenGl) {
  vxtest::TestHttpServer server;
  ASSERT_TRUE(server.start());
  QImage cover(64, 36, QImage::Format_RGB32);
  cover.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  cover.save(&buffer, "PNG");
  server.setRoute("/cover.png", vxtest::HttpResponse::text(200, png, "image/png"));
  const QString notice =
      QString(R"({"msg_type":88005,"data":{"id":4,"title":"t","image":"%1","payload":"{\"type\":23,\"showTime\":1}"}})")
          .arg(server.url("/cover.png").toString());
  const ProgramRun r = run(notice, {{"QT_QUICK_BACKEND", QString()}, {"QMLSCENE_DEVICE", QString()},
                                    {"DISPLAY", QString()}, {"WAYLAND_DISPLAY", QString()}});
  EXPECT_EQ(r.exitCode, 0) << r.log.constData();
  EXPECT_TRUE(r.log.contains("no OpenGL context on platform offscreen, pages are drawn in software"))
      << r.log.constData();
  // Arrival, then show and page view once the cover is on the page; its close timer ended the run.
  EXPECT_EQ(r.log.count("act:8|params:"), 3) << r.log.constData();
  EXPECT_TRUE(r.log.contains("exitProgram"));
  EXPECT_FALSE(r.log.contains("page cannot be shown"));
}

// A renderer chosen from outside that gets no OpenGL context: the cause is logged and the program ends.
TEST_F(BubbleProgramTest, PageThatCannotBeDrawnEndsTheProgramWithItsCause) {
  // A cover that never comes: nothing but the page's failure ends the run before the cover's time limit.
  vxtest::TestHttpServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/stalled.png", vxtest::HttpResponse::text(200, "x", "image/png").withDelay(600000));
  const QString notice =
      QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(server.url("/stalled.png").toString());
  const ProgramRun r = run(notice, {{"QT_QUICK_BACKEND", "opengl"}, {"DISPLAY", QString()},
                                    {"WAYLAND_DISPLAY", QString()}});
  EXPECT_EQ(r.exitCode, 0) << r.log.constData();
  EXPECT_FALSE(r.log.contains("cover picture not loaded")) << r.log.constData();
  EXPECT_EQ(r.log.count("page cannot be shown: Failed to create OpenGL context"), 1) << r.log.constData();
  EXPECT_TRUE(r.log.contains("exitProgram"));
}

TEST_F(BubbleProgramTest, ShownTextNoticeClosesAfterEightSeconds) {
  const ProgramRun r = run(kTextPush);
  EXPECT_EQ(r.exitCode, 0);
  // Qt's coarse timers may fire up to 5% early; the bound only shows the close timer, not an earlier exit, ended it.
  EXPECT_GE(r.msTo("exitProgram"), 7000) << r.log.constData();
  EXPECT_LT(r.msTo("exitProgram"), 30000);
  EXPECT_TRUE(r.log.contains("exitProgram"));
}

TEST_F(BubbleProgramTest, PagesWithoutTheirPictureEndAtOnce) {
  vxtest::TestHttpServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/missing.png", vxtest::HttpResponse::text(404, "no"));
  struct Case {
    const char* name;
    QString notice;
    const char* logLine;
  };
  const Case cases[] = {
      {"unknown kind has no cover address", R"({"msg_type":12345,"data":{}})", "no cover picture"},
      {"video notice without img", R"({"msg_type":21001,"data":{"title":"t"}})", "no cover picture"},
      {"picture notice whose cover fails",
       QString(R"({"msg_type":88005,"data":{"image":"%1"}})").arg(server.url("/missing.png").toString()),
       "exitProgram"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run(c.notice);
    EXPECT_EQ(r.exitCode, 0);
    // Ended by the page itself, not by the cover's time limit.
    EXPECT_GE(r.msTo("exitProgram"), 0) << r.log.constData();
    EXPECT_LT(r.msTo("exitProgram"), Application::kCoverLoadLimitMs - 5000);
    EXPECT_FALSE(r.log.contains("cover picture not loaded"));
    EXPECT_TRUE(r.log.contains(c.logLine)) << r.log.constData();
    QFile::remove(dataFolder() + "logs/bubbles.dat");
  }
}

TEST_F(BubbleProgramTest, CoverThatNeverArrivesEndsAtTheTimeLimit) {
  vxtest::TestHttpServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/stalled.png", vxtest::HttpResponse::text(200, "x", "image/png").withDelay(600000));
  const ProgramRun r =
      run(QString(R"({"msg_type":21001,"data":{"img":"%1"}})").arg(server.url("/stalled.png").toString()));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_GE(r.msTo("exitProgram"), 28000) << r.log.constData();
  EXPECT_LT(r.msTo("exitProgram"), 40000);
  EXPECT_TRUE(r.log.contains("cover picture not loaded in 30000 ms")) << r.log.constData();
}

TEST_F(BubbleProgramTest, LiveEntryMessageReachesThePlayerWindowAndEndsAtOnce) {
  vxplatform::WindowEndpoint player(L"PeluTV-playerwin", L"PeluTV");
  ASSERT_TRUE(player.isOpen());
  const ProgramRun r = run(R"({"msg_type":85200,"data":{"notify_type":"-1","rid":12}})");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_GE(r.msTo("exitProgram"), 0) << r.log.constData();
  EXPECT_LT(r.msTo("exitProgram"), 7000);  // not after a page's time
  const auto messages = player.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].msg, static_cast<UINT>(WM_COPYDATA));
  EXPECT_EQ(messages[0].dwData, 0u);
  EXPECT_EQ(messages[0].data, std::string("{\"act\":1,\"rid\":12}\0", 19));
  EXPECT_TRUE(r.log.contains("player window is exist, send message to hide live entry")) << r.log.constData();
  EXPECT_FALSE(r.log.contains("no cover picture"));
}

TEST_F(BubbleProgramTest, LiveEntryMessageWithoutAPlayerWindow) {
  const ProgramRun r = run(R"({"msg_type":85200,"data":{"notify_type":-1,"rid":3}})");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.log.contains("not find player window")) << r.log.constData();
  EXPECT_FALSE(r.log.contains("no cover picture"));  // ended in the message step, no page
}

TEST_F(BubbleProgramTest, HungPlayerWindowHoldsTheLiveEntryMessageOnlyAWhile) {
  vxplatform::WindowEndpoint player(L"PeluTV-playerwin", L"");
  ASSERT_TRUE(player.isOpen());
  player.setHung(true);
  const ProgramRun r = run(R"({"msg_type":85200,"data":{"notify_type":-1,"rid":7}})");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_GE(r.msTo("exitProgram"), 0) << r.log.constData();
  EXPECT_LT(r.msTo("exitProgram"), 20000);
  EXPECT_EQ(player.messages().size(), 1u);
  EXPECT_TRUE(r.log.contains("SendMessage Failed (1460)!")) << r.log.constData();
}

TEST_F(BubbleProgramTest, LiveEntryOfAnotherNotifyTypeShowsNothing) {
  vxplatform::WindowEndpoint player(L"PeluTV-playerwin", L"");
  ASSERT_TRUE(player.isOpen());
  const ProgramRun r = run(R"({"msg_type":85200,"data":{"notify_type":2,"rid":7}})");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(player.messages().empty());
  EXPECT_TRUE(r.log.contains("notify_type is not equal -1. value = 2")) << r.log.constData();
}

// From the command line to the report server: the arrival report of a push notice goes out through the real
// vexoUpload beside the program and reaches the server exactly as the notice program built it.
TEST_F(BubbleProgramTest, ArrivalReportReachesTheServerThroughTheUploadProgram) {
  vxtest::TestHttpServer server;
  ASSERT_TRUE(server.start());
  server.setRoute("/dispatcher.do", vxtest::HttpResponse::text(200, "ok"));
  setIni("setting/dispatcherHost", server.baseUrl() + "/");
  ASSERT_TRUE(CommonUtil::setAppReg(L"dch", L"ch9", L"Software\\VEXOPCC", HKEY_LOCAL_MACHINE));
  const ProgramRun r = run(kTextPush);
  EXPECT_EQ(r.exitCode, 0);

  // The address the notice program handed over, as its log shows it.
  const QByteArray marker = "act:8|params:";
  const int at = r.log.indexOf(marker);
  ASSERT_GE(at, 0) << r.log.constData();
  const int end = r.log.indexOf('\n', at);
  const QUrl address(QString::fromUtf8(r.log.mid(at + marker.size(), end < 0 ? -1 : end - at - marker.size())).trimmed());
  ASSERT_TRUE(address.isValid());

  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount("/dispatcher.do") >= 1; }, 20000));
  // The upload program has ended its job.
  EXPECT_TRUE(vxtest::waitUntil([&] {
    QFile f(dataFolder() + "logs/upload.dat");
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("Application destory");
  }, 20000));
  const QList<vxtest::HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "GET");
  // The log line names the address without its query.
  EXPECT_TRUE(address.query().isEmpty());
  EXPECT_EQ(requests[0].path, address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
  const QUrlQuery query(QString::fromUtf8(requests[0].query));
  EXPECT_EQ(query.queryItemValue("ch"), "ch9");
  EXPECT_EQ(query.queryItemValue("logtype"), "click");
  EXPECT_EQ(query.queryItemValue("cont", QUrl::FullyDecoded), QString::fromUtf8("push到达"));
  EXPECT_EQ(query.queryItemValue("mod"), "ma");
  // The notice program encodes the message id item once more than the other values.
  EXPECT_EQ(query.queryItemValue("lob", QUrl::FullyDecoded), "msgid%3D77");
}

// The report program runs on after the notice program: it gets none of the notice program's standard streams, so
// a caller that reads the notice program's output has it all when the notice program ends.
TEST_F(BubbleProgramTest, ReportUploadDoesNotHoldTheCallersOutput) {
  // A copy of the notice program with a stand-in upload program beside it that stays for two minutes.
  const QString folder = root() + "/program";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + "/" + QFileInfo(VX_BUBBLE).fileName();
  ASSERT_TRUE(QFile::copy(VX_BUBBLE, program));
  const QString upload = folder + "/vexoUpload" VX_EXE_SUFFIX;
  {
    QFile f(upload);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho $$ > \"$VX_STANDIN_PID\"\nexec sleep 120\n");
  }
  ASSERT_TRUE(QFile::setPermissions(upload, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString pidFile = root() + "/upload.pid";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_QUICK_BACKEND", "software");
  env.insert("VX_STANDIN_PID", pidFile);
  // The copy finds the build's libraries by its run path no longer: it stands outside the build tree.
  env.insert("LD_LIBRARY_PATH", VX_COMMON_LIB_DIR);
  // A held stream would keep bash until the stand-in ends, two minutes on.
  const vxtest::CallerRead caller = vxtest::readStarterOutput(
      "out=$(\"$0\" \"$1\" 2>&1); echo done", {program, kTextPush}, [&] { return vxtest::pidInFile(pidFile); }, {}, env,
      90000);
  EXPECT_TRUE(vxtest::childHoldsNoneOfTheCallersStreams(caller));
  EXPECT_EQ(caller.out, "done\n");
  EXPECT_EQ(caller.streams, QStringList({"/dev/null", "/dev/null", "/dev/null"}));
}

}  // namespace
