// vexoUpload run as a process: the report acts against the test HTTP server, the command line and the exit step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QUrlQuery>

#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/ConfigParser.h"
#include "support/ShellLinks.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/TestMultipart.h"
#include "vxplatform/testing/desktop.h"
#include "vxplatform/testing/version.h"
#include "win/shlobj.h"
#include "win/user.h"

namespace {

using vxtest::HttpRequest;
using vxtest::HttpResponse;
using vxtest::TestHttpServer;
using vxtest::configParserEntries;

// The two defaults double as failure marks: exitCode stays -1 when the process had to be killed or
// never started, and finish() sets -2 when it crashed. Tests expect 0, 1 or 2, so neither mark can
// pass for a normal end.
struct UploadRun {
  int exitCode = -1;
  qint64 elapsedMs = 0;
};

// Fixture that gives each test its own server and data folder. A test prepares files and server
// answers, runs the program with run(), or with start() and finish() when two must overlap, and
// then judges it from outside by its exit code, log, files, registry values and the requests
// received.
class UploadProgramTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    // The order matters: the server has to be listening before baseUrl() is written to the
    // configuration. A failed assertion here ends SetUp, and gtest then skips the test body, so no
    // test runs against half a setup.
    PlatformRootTest::SetUp();
    ASSERT_TRUE(m_server.start());
    VexoAppUtil::getAppDataPath(m_data);
    // Every endpoint on the test server.
    setIni("setting/statHost", m_server.baseUrl());
    setIni("setting/feedbackHost", m_server.baseUrl());
    setIni("setting/dispatcherHost", m_server.baseUrl());
  }

  // Writes one key of the configuration the program reads. The part before the slash is the INI
  // section, so "setting/statHost" is statHost under [setting]. QSettings stores its changes at
  // the latest when it is destroyed, here on return, so the file is complete before a process
  // started afterwards opens it. A second call for a key replaces the value from SetUp.
  void setIni(const QString& key, const QString& value) {
    QDir().mkpath(m_data + "config");
    QSettings ini(m_data + "config/vexoConf.ini", QSettings::IniFormat);
    ini.setValue(key, value);
  }

  // Starts the program without waiting, which lets a test have two of them running. The caller
  // owns the returned process and must hand it to finish(), which deletes it. The child gets a
  // copy of this process's environment plus the variables set here; with installOut empty the
  // install output variable is not added.
  static QProcess* start(const QStringList& arguments, const QString& installOut = QString(),
                         const QString& workingDir = QString()) {
    auto* p = new QProcess();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets Qt start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!installOut.isEmpty()) env.insert("VX_TEST_WP_INSTALL_OUT", installOut);
    p->setProcessEnvironment(env);
    if (!workingDir.isEmpty()) p->setWorkingDirectory(workingDir);
    p->start(VX_UPLOAD, arguments);
    return p;
  }

  // Waits for the process, records how it ended and deletes it, so the pointer is dead after the
  // call. The caller brings the timer, started before the process if the start is to be part of
  // elapsedMs. After 30 s the process is killed and waited for again, which keeps a hanging
  // program from outliving its test or blocking the suite.
  static UploadRun finish(QProcess* p, const QElapsedTimer& timer) {
    UploadRun r;
    if (!p->waitForFinished(30000)) {
      p->kill();
      p->waitForFinished();
    } else {
      // exitCode() means nothing after a crash, so a crash is turned into -2 instead.
      r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }
    r.elapsedMs = timer.elapsed();
    delete p;
    return r;
  }

  // The usual way to run one job: the timer starts before the process, so elapsedMs covers the
  // whole life of the program.
  static UploadRun run(const QStringList& arguments, const QString& installOut = QString()) {
    QElapsedTimer timer;
    timer.start();
    return finish(start(arguments, installOut), timer);
  }

  // Returns an empty array if there is no log, so a check for an expected line fails while a check
  // that a line is absent passes. Lines of earlier runs in the same test stay in the file; a test
  // that must tell runs apart removes it first.
  QByteArray uploadLog() const {
    QFile f(m_data + "logs/upload.dat");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Creates the missing parent folders and replaces an existing file. A failed assertion leaves
  // only this helper, not the calling test, which goes on and fails at its own checks.
  void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // Reads a value below the user's desktop key as text. The tests treat an empty result as "not
  // written".
  static QString desktopValue(const wchar_t* name) {
    return QString::fromWCharArray(CommonUtil::readAppReg(name, L"Control Panel\\Desktop", HKEY_CURRENT_USER).GetString());
  }

  // The "<missing>" text keeps a file that cannot be opened apart from an empty one, and it shows
  // up in the failure message of a comparison.
  static QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  // Encodes text the way --paramb64 takes it: UTF-8 first, then Base64. "你好 x=1" becomes
  // "5L2g5aW9IHg9MQ==", so the command line itself stays ASCII.
  static QString base64(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

  // The request list grows until clearRequests() is called, so a test that runs the program
  // several times clears it before counting again.
  TestHttpServer m_server;
  // Names are appended without a separator, so this path has to end with one.
  QString m_data;
};

TEST_F(UploadProgramTest, StatisticsActsSendTheParameterAsTheWholeQuery) {
  m_server.setRoute("/pcc/pcc.gif", HttpResponse::text(200, "ok"));
  for (const char* act : {"2", "5"}) {
    SCOPED_TRACE(act);
    m_server.clearRequests();
    // The parameter already holds escapes. Decoding it or escaping it a second time, which would
    // give "%25E4" for "%E4", shows up in the query comparison below.
    const UploadRun r = run({"--act", act, "--param", "a=1&b=%E4%BD%A0"});
    EXPECT_EQ(r.exitCode, 0);
    const QList<HttpRequest> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/pcc/pcc.gif");
    EXPECT_EQ(requests[0].query, "a=1&b=%E4%BD%A0");
  }
  // Checked once after both runs, so it proves that at least one of them logged the answer's body.
  EXPECT_TRUE(uploadLog().contains("request  onSuccess : ok"));
}

TEST_F(UploadProgramTest, AddressActsRequestTheAddressUnchangedAndOnlyWebAddresses) {
  m_server.setRoute("/r/x", HttpResponse::text(200, "ok"));
  const QString address = m_server.baseUrl() + "/r/x?k=v&z=%20";
  const UploadRun r = run({"--src", "1", "--act", "8", "--param", address});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(m_server.requests().size(), 1);
  // target holds path and query as received. "%20" must still be three characters here, neither a
  // blank nor "%2520".
  EXPECT_EQ(m_server.requests()[0].target, "/r/x?k=v&z=%20");

  m_server.clearRequests();
  // Two addresses with a scheme other than the web's and one with no scheme at all. Each is
  // dropped without a request, yet the job still counts as done and exits with 0.
  for (const QString& bad : {QString("file:///etc/passwd"), QString("ftp://127.0.0.1/x"), QString("r/x")}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_EQ(run({"--act", "6", "--param", bad}).exitCode, 0);
  }
  EXPECT_TRUE(m_server.requests().isEmpty());
}

// A statistics request that fails does not change the exit code: the error is logged, the exit
// step runs and the program ends with 0. A refused feedback differs, see
// RefusedFeedbackKeepsThePackage.
TEST_F(UploadProgramTest, FailedRequestStillEndsTheJob) {
  m_server.setRoute("/pcc/pcc.gif", HttpResponse::text(500, "no"));
  const UploadRun r = run({"--act", "2", "--param", "x=1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(uploadLog().contains("request onFailed, error = 500"));
  EXPECT_TRUE(uploadLog().contains("exitProgram2"));
}

TEST_F(UploadProgramTest, CommandLineTable) {
  struct Case {
    QStringList arguments;
    int exitCode;
    // Text the log must contain. A null pointer marks the cases that end while the command line is
    // read, before the job's exit step.
    const char* logged;
  };
  const Case cases[] = {
      {{}, 0, "do nothing！"},
      {{"--act", "7"}, 0, "do nothing！"},
      {{"--act", "18"}, 0, "do nothing！"},
      // An act that is no number is refused like an unknown option; --help prints the usage.
      {{"--act", "abc"}, 1, nullptr},
      {{"--bogus", "1"}, 1, nullptr},
      {{"--help"}, 0, nullptr},
      {{"--act"}, 1, nullptr},
      // Plain --param wins over --paramb64.
      {{"--act", "0", "--param", "plain", "--paramb64", "YmFzZQ=="}, 0, "param={plain}"},
      // Base64 of UTF-8 text with non-ASCII characters; characters outside the alphabet are skipped.
      {{"--act", "0", "--paramb64", "5L2g5aW9IHg9MQ=="}, 0, "param={你好 x=1}"},
      {{"--act", "0", "--paramb64", "5L2g*5aW9!IHg9MQ=="}, 0, "param={你好 x=1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // Without the removal, a line such as "do nothing！" from one case would satisfy the next.
    QFile::remove(m_data + "logs/upload.dat");
    const UploadRun r = run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (c.logged) {
      EXPECT_TRUE(uploadLog().contains(c.logged)) << uploadLog().toStdString();
      // The exit step's 500 ms timer ends the loop.
      EXPECT_GE(r.elapsedMs, 450);
    } else {
      // Bad options and --help must leave without passing through the exit step, whose log line
      // would appear here.
      EXPECT_FALSE(uploadLog().contains("exitProgram1"));
    }
  }
  EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(UploadProgramTest, BadBase64AddressSendsNothing) {
  // The decoded bytes are no web address: the act ends with the exit step and no request.
  const UploadRun r = run({"--act", "8", "--paramb64", "!!!!"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(uploadLog().contains("exitProgram2"));
  EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(UploadProgramTest, UnreachableServerEndsTheJob) {
  // Replaces the address from SetUp with a loopback port where normally nothing listens, so the
  // connection is refused at once. This covers a failure without any HTTP status, unlike the 500
  // answer above.
  setIni("setting/statHost", "http://127.0.0.1:1");
  const UploadRun r = run({"--act", "2", "--param", "x=1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(uploadLog().contains("request onFailed"));
}

TEST_F(UploadProgramTest, PlayerErrorEventsAreJoinedEncodedAndRemovedOnlyWhenAccepted) {
  // The first file ends with CR LF, the second with LF: both line feeds go, the carriage return stays.
  writeFile(m_data + "event/e1", "a&b#c%\r\n");
  writeFile(m_data + "event/e2", "\xe4\xbd\xa0\n");
  m_server.setRoute("/dispatcher.do", HttpResponse::text(503, "busy"));
  EXPECT_EQ(run({"--act", "3", "--param", "ver=1&ch=x"}).exitCode, 0);
  QList<HttpRequest> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "POST");
  // The events travel in the query, even though the method is POST.
  EXPECT_TRUE(requests[0].body.isEmpty());
  ASSERT_TRUE(requests[0].query.startsWith("ver=1&ch=x&data="));
  // "ver=1&ch=x&data=" is 16 characters long, so mid(16) is the escaped event data alone. In the
  // comparison below, one literal is split after \xa0 because a hex escape would otherwise swallow
  // the "a" that follows.
  const QByteArray data = QByteArray::fromPercentEncoding(requests[0].query.mid(16));
  // Listing order is the file system's: either file may come first.
  EXPECT_TRUE(data == "a&b#c%\r\xe4\xbd\xa0" || data == "\xe4\xbd\xa0" "a&b#c%\r") << data.toStdString();
  // The fields are ver, ch and data. An unescaped "&" from the first event would cut data in two
  // and make it four.
  EXPECT_EQ(QUrlQuery(QString::fromUtf8(requests[0].query)).queryItems().size(), 3);
  // Refused: the events stay for the next start.
  EXPECT_TRUE(QFile::exists(m_data + "event/e1"));
  EXPECT_TRUE(QFile::exists(m_data + "event/e2"));

  m_server.clearRequests();
  m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok"));
  // The same two files are still queued from the refused run, so this run needs no new events to
  // show that acceptance removes them.
  EXPECT_EQ(run({"--act", "3", "--param", "ver=1"}).exitCode, 0);
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_FALSE(QFile::exists(m_data + "event/e1"));
  EXPECT_FALSE(QFile::exists(m_data + "event/e2"));

  // Nothing queued: the query and "&data=" alone.
  m_server.clearRequests();
  EXPECT_EQ(run({"--act", "3", "--param", "ver=1"}).exitCode, 0);
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_server.requests()[0].query, "ver=1&data=");
}

// The report query of the command line reaches the server as it was written: its own escapes and separators as
// they are, the characters a query cannot hold ("#", a blank, a lone "%", non-ASCII) escaped. The statistics
// acts send their parameter the same way.
TEST_F(UploadProgramTest, ReportQueryReachesTheServerAsGiven) {
  // query is the parameter as typed; sent is the exact query the server must receive, before any
  // decoding.
  struct Case {
    QString query;
    QByteArray sent;
  };
  // A "%" counts as an escape only with two hex digits behind it. In "p=50%&q=%zz&r=%4" the first
  // is followed by "&", the second by "zz" and the third by a single digit, so each becomes "%25".
  // "%2B" is complete and stays, and "+" stays as well, since swapping one for the other would
  // change the value.
  const Case cases[] = {
      {"ver=1#frag&ch=x", "ver=1%23frag&ch=x"},
      {"a=1+2&b=%2B", "a=1+2&b=%2B"},
      {"p=50%&q=%zz&r=%4", "p=50%25&q=%25zz&r=%254"},
      {"n=a b&m=\xe4\xbd\xa0", "n=a%20b&m=%E4%BD%A0"},
      {"k='(x)'!*,;:@/?=", "k='(x)'!*,;:@/?="},
      {"e=\"<>[]\\^`{|}", "e=%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
  };
  m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok"));
  m_server.setRoute("/pcc/pcc.gif", HttpResponse::text(200, "ok"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.toStdString());
    // Written again for each case because the accepted request removes the file.
    writeFile(m_data + "event/e1", "event&1");
    m_server.clearRequests();
    EXPECT_EQ(run({"--act", "3", "--param", c.query}).exitCode, 0);
    ASSERT_EQ(m_server.requests().size(), 1);
    // The event's own "&" goes out as "%26": event text is always escaped as data, while the
    // command line's query keeps its separators.
    EXPECT_EQ(m_server.requests()[0].query, c.sent + "&data=event%261");
    EXPECT_FALSE(QFile::exists(m_data + "event/e1"));

    // The same query through a statistics act, which adds no data field.
    m_server.clearRequests();
    EXPECT_EQ(run({"--act", "2", "--param", c.query}).exitCode, 0);
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests()[0].query, c.sent);
  }
}

// The events' bytes are sent exactly, NUL bytes and bytes that are no UTF-8 included; the files are removed once
// the server took them.
TEST_F(UploadProgramTest, EventBytesAreSentExactly) {
  // The lengths are given because the text holds NUL bytes, at which a plain conversion would
  // stop. Here 11 counts the ten bytes written out and the literal's closing NUL, so this event
  // goes on for one byte after its line feed.
  const QByteArray first("a\0b\xff\xfe%+#\r\n", 11);
  // Seven bytes with the last NUL written out. The line feed sits inside the three bytes of one
  // character; dropping it joins them again, which shows that the removal works on bytes and not
  // on decoded text.
  const QByteArray second("\xe4\xbd\n\xa0 z\0", 7);
  writeFile(m_data + "event/e1", first);
  writeFile(m_data + "event/e2", second);
  m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok"));
  EXPECT_EQ(run({"--act", "3", "--param", "v=1"}).exitCode, 0);
  ASSERT_EQ(m_server.requests().size(), 1);
  const QByteArray query = m_server.requests()[0].query;
  ASSERT_TRUE(query.startsWith("v=1&data="));
  const QByteArray data = QByteArray::fromPercentEncoding(query.mid(9));
  // The expected data is each file without its line feeds, 10 and 6 bytes here. The carriage
  // return and the NUL bytes stay.
  const QByteArray a = QByteArray(first).replace('\n', QByteArray());
  const QByteArray b = QByteArray(second).replace('\n', QByteArray());
  EXPECT_TRUE(data == a + b || data == b + a) << data.toHex().toStdString();
  EXPECT_TRUE(QDir(m_data + "event").entryList(QDir::Files).isEmpty());
}

// Only the event folder's own regular files are events: links (to a file, a folder or nothing), a hard link to a
// file elsewhere, a pipe and a folder are left out with a line naming each, never read, sent or deleted.
TEST_F(UploadProgramTest, EventFolderEntriesThatAreNotItsOwnFilesAreLeftOut) {
  const QString outside = root() + "/outside/";
  ASSERT_TRUE(QDir().mkpath(outside + "folder"));
  writeFile(outside + "secret", "outside-secret");
  writeFile(outside + "shared", "outside-shared");
  writeFile(outside + "folder/inner", "outside-inner");
  writeFile(m_data + "event/e1", "event-one");
  const QString event = m_data + "event/";
  ASSERT_TRUE(QFile::link(outside + "secret", event + "fileLink"));
  ASSERT_TRUE(QFile::link(outside + "folder", event + "folderLink"));
  ASSERT_TRUE(QFile::link(outside + "missing", event + "danglingLink"));
  // A hard link is a regular file by type. What sets it apart is its second name outside the
  // folder, so a check of the type alone would send it.
  ASSERT_EQ(::link(QFile::encodeName(outside + "shared").constData(), QFile::encodeName(event + "hardLink").constData()), 0);
  // Opening a pipe for reading blocks while nobody writes to it. A program that tried would hang
  // until finish() kills it, and the exit code would be -1.
  ASSERT_EQ(::mkfifo(QFile::encodeName(event + "pipe").constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(event + "sub"));
  // QDir leaves out pipes and dangling links unless System is given, and the comparison after the
  // run has to see them.
  const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
  // A snapshot of the names before the run. Without e1 it is what must remain afterwards, and it
  // also gives the names looked for in the log.
  QStringList kept = QDir(event).entryList(all, QDir::Name);
  kept.removeAll("e1");

  m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok"));
  EXPECT_EQ(run({"--act", "3", "--param", "v=1"}).exitCode, 0);
  ASSERT_EQ(m_server.requests().size(), 1);
  EXPECT_EQ(m_server.requests()[0].query, QByteArray("v=1&data=event-one"));
  // Both lists are sorted by name, so equal text means that e1 is gone and nothing else was
  // removed or added.
  EXPECT_EQ(QDir(event).entryList(all, QDir::Name).join("|").toStdString(), kept.join("|").toStdString());
  EXPECT_EQ(readAll(outside + "secret"), QByteArray("outside-secret"));
  EXPECT_EQ(readAll(outside + "shared"), QByteArray("outside-shared"));
  EXPECT_EQ(readAll(outside + "folder/inner"), QByteArray("outside-inner"));
  const QByteArray log = uploadLog();
  // Each of the six entries left out needs its own line, so a user can find out why a file was not
  // sent.
  for (const QString& name : kept) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(log.contains("event folder entry " + name.toUtf8() + " is not a regular file of its own, left out"));
  }
}

// Events that do not fit one request go in several, each request line within the limit; an event too large for
// any request is set aside beside the event folder and blocks nothing. A refused request keeps its files and ends
// the job.
TEST_F(UploadProgramTest, EventsAreSplitAcrossRequests) {
  const int kLimit = 8000;
  // Each event is 600 bytes, its three-character name and 597 times "x". None of these characters
  // needs escaping, so an event takes 600 characters of a query as well. The 30 events make 18000,
  // more than two requests of 8000 can hold, so events remain unsent when the second request is
  // refused.
  QMap<QString, QByteArray> events;
  for (int i = 0; i < 30; ++i) {
    const QString name = QString("e%1").arg(i, 2, 10, QChar('0'));
    events.insert(name, name.toUtf8() + QByteArray(597, 'x'));
  }
  // At 71680 bytes this event is above the limit even on its own.
  const QByteArray huge(70 * 1024, 'h');
  for (auto it = events.begin(); it != events.end(); ++it) writeFile(m_data + "event/" + it.key(), it.value());
  writeFile(m_data + "event/huge", huge);
  const QStringList before = QDir(m_data + "event").entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(before.size(), 31);

  // The second request is refused.
  int served = 0;
  m_server.setHandler("/dispatcher.do", [&served](const vxtest::HttpRequest&) {
    return ++served == 2 ? HttpResponse::text(503, "busy") : HttpResponse::text(200, "ok");
  });
  EXPECT_EQ(run({"--act", "3", "--param", "ver=1"}).exitCode, 0);
  QList<HttpRequest> requests = m_server.requests();
  // The job stops at the refusal instead of trying the remaining events.
  ASSERT_EQ(requests.size(), 2);
  // The huge one is kept aside, with a line in the log.
  EXPECT_EQ(readAll(m_data + "event_toolarge/huge"), huge);
  EXPECT_TRUE(uploadLog().contains("event huge too large for one request"));
  // Exactly the files of the accepted request are gone.
  QStringList after = QDir(m_data + "event").entryList(QDir::Files, QDir::Name);
  const QByteArray accepted = QByteArray::fromPercentEncoding(requests[0].query.mid(QByteArray("ver=1&data=").size()));
  // Dividing by 600 gives the number of events accepted. If the first request took 13, for
  // example, 17 files must remain; the huge one is not among them because it was moved.
  EXPECT_EQ(accepted.size() / 600 + after.size(), 30);
  // Two truth values that must differ: an event was either accepted or is still on disk. Both true
  // would send it twice, both false would lose it. The name at the start of each event keeps the
  // contents distinct.
  for (auto it = events.begin(); it != events.end(); ++it)
    EXPECT_NE(accepted.contains(it.value()), after.contains(it.key())) << it.key().toStdString();

  // The next start sends the rest.
  m_server.clearRequests();
  m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok"));
  EXPECT_EQ(run({"--act", "3", "--param", "ver=1"}).exitCode, 0);
  requests = m_server.requests();
  ASSERT_GE(requests.size(), 1);
  QByteArray all;
  for (const HttpRequest& r : requests) {
    // "POST " + target + " HTTP/1.1\r\n", with the absolute address as a proxy would get it.
    EXPECT_LE(5 + m_server.baseUrl().size() + r.target.size() + 11, kLimit);
    ASSERT_TRUE(r.query.startsWith("ver=1&data="));
    all += QByteArray::fromPercentEncoding(r.query.mid(11));
  }
  // The total shows that each byte left over was sent once: 17 remaining files would give 10200.
  EXPECT_EQ(all.size(), after.size() * 600);
  EXPECT_TRUE(QDir(m_data + "event").entryList(QDir::Files).isEmpty());
  // The event set aside stays where it is and is not tried again by the second run.
  EXPECT_EQ(QDir(m_data + "event_toolarge").entryList(QDir::Files), QStringList{"huge"});
}

TEST_F(UploadProgramTest, TwoPlayerErrorProcessesNeverSendAnEventTwice) {
  writeFile(m_data + "event/e1", "one\n");
  HttpResponse slow = HttpResponse::text(200, "ok");
  // The slow answer keeps the first request open while the other process starts. Without the delay
  // one could be finished before the other looks into the folder, and the test would show nothing.
  slow.withDelay(1500);
  m_server.setRoute("/dispatcher.do", slow);
  QElapsedTimer timer;
  timer.start();
  QProcess* first = start({"--act", "3", "--param", "v=1"});
  QProcess* second = start({"--act", "3", "--param", "v=2"});
  EXPECT_EQ(finish(first, timer).exitCode, 0);
  EXPECT_EQ(finish(second, timer).exitCode, 0);
  int withEvent = 0;
  // Either process may get the event, so the parameter is not checked. The other one may still
  // send a request with empty data, which does not count.
  for (const HttpRequest& request : m_server.requests())
    if (request.query.endsWith("data=one")) ++withEvent;
  EXPECT_EQ(withEvent, 1);
  EXPECT_FALSE(QFile::exists(m_data + "event/e1"));
}

// The names 7zz lists in a zip, one per line of its technical listing.
QStringList zipEntries(const QByteArray& zip, const QString& folder) {
  // The archive is written to a file because 7zz is given a path. Each failure returns an empty
  // list, so a caller's check for an expected name fails.
  const QString path = folder + "/listed.zip";
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(zip);
  // Closing flushes the buffered bytes; otherwise 7zz could read a truncated archive.
  f.close();
  QProcess p;
  // "-slt" prints one property per line and "-ba" drops the headers, which would add the archive's
  // own path to the names.
  p.start("7zz", {"l", "-slt", "-ba", path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  QStringList names;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (line.startsWith("Path = ")) names << QString::fromUtf8(line.mid(7)).trimmed();
  names.sort();
  return names;
}

TEST_F(UploadProgramTest, FeedbackUploadsTheZippedLogsWithTheQueryAsFormFields) {
  struct Case {
    const char* act;
    bool withCrashReports;
  };
  writeFile(m_data + "logs/app.log", "app log\n");
  writeFile(m_data + "logs/sub/more.log", "more\n");
  // The reports lie outside the logs folder, so only act 4, which copies them, can bring this file
  // into the package.
  writeFile(m_data + ".sentry-native/reports/c1.dmp", "crash");
  m_server.setRoute("/pcclient/report", HttpResponse::text(200, "{\"code\":0}"));
  const Case cases[] = {{"1", false}, {"4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.act);
    m_server.clearRequests();
    // uid appears twice and msg holds escaped bytes, to show which value wins and that form fields
    // are sent decoded.
    const QByteArray query = QByteArray("uid=7&msg=%E4%BD%A0%20a&uid=8").toBase64();
    EXPECT_EQ(run({"--src", "1", "--act", c.act, "--paramb64", QString::fromLatin1(query)}).exitCode, 0);
    const QList<HttpRequest> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    const HttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/pcclient/report");
    EXPECT_EQ(r.header("Origin"), "file://");
    EXPECT_EQ(r.header("Accept"), "application/json, text/plain, */*");
    const vxtest::MultipartForm form = vxtest::parseMultipart(r);
    ASSERT_TRUE(form.valid) << form.error.toStdString();
    // Inserting replaces an earlier part of the same name, so the map holds the last value sent
    // for each field.
    QMap<QByteArray, QByteArray> fields;
    QByteArray zip;
    for (const vxtest::MultipartPart& part : form.parts) {
      if (part.name() == "log") {
        EXPECT_EQ(part.fileName(), "logs.zip");
        EXPECT_EQ(part.header("Content-Type"), "application/zip");
        zip = part.body;
      } else {
        fields.insert(part.name(), part.body);
      }
    }
    // Values decoded; a repeated name sends its last value.
    EXPECT_EQ(fields.size(), 2);
    EXPECT_EQ(fields.value("uid"), "8");
    EXPECT_EQ(fields.value("msg"), "\xe4\xbd\xa0 a");
    // Packed below the data folder: the log files (the program's own log among them) under "temp".
    const QStringList entries = zipEntries(zip, root());
    for (const char* name : {"temp/app.log", "temp/sub/more.log", "temp/upload.dat"})
      EXPECT_TRUE(entries.contains(name)) << name << " in " << entries.join(' ').toStdString();
    // The report is expected directly below "temp", without its "reports" folder, and only for act
    // 4.
    EXPECT_EQ(entries.contains("temp/c1.dmp"), c.withCrashReports);
    // The archive is created in the folder it packs, so it must not contain itself.
    EXPECT_FALSE(entries.contains("temp/logs.zip"));
    // Accepted: the working folder goes.
    EXPECT_FALSE(QFile::exists(m_data + "temp"));
  }
}

// A refused feedback is not silent: a line says so and the program ends with its own exit code.
TEST_F(UploadProgramTest, RefusedFeedbackKeepsThePackage) {
  writeFile(m_data + "logs/app.log", "app log\n");
  m_server.setRoute("/pcclient/report", HttpResponse::text(500, "no"));
  // Exit code 2 tells the caller that the feedback was not delivered. The package stays on disk
  // for that case, while an accepted one is removed with the whole temp folder.
  EXPECT_EQ(run({"--act", "1", "--param", "a=1"}).exitCode, 2);
  EXPECT_EQ(m_server.requestCount("/pcclient/report"), 1);
  EXPECT_TRUE(QFile::exists(m_data + "temp/logs.zip"));
  EXPECT_FALSE(uploadLog().contains("copy dmp file error"));
  EXPECT_TRUE(uploadLog().contains("feedback not sent, its files stay in the temp folder until the next feedback job"));
}

// Two feedback jobs at once: the second waits for the first, and each uploads a whole package of the logs.
TEST_F(UploadProgramTest, TwoFeedbackJobsAtOnceBothDeliverTheirPackage) {
  writeFile(m_data + "logs/app.log", "app log\n");
  // Both jobs work in the same temp folder. The delay holds the first one there while the second
  // starts, so without waiting, one would delete or repack the files the other still needs.
  m_server.setRoute("/pcclient/report", HttpResponse::text(200, "{\"code\":0}").withDelay(1500));
  QElapsedTimer timer;
  timer.start();
  QProcess* first = start({"--act", "1", "--param", "job=1"});
  QProcess* second = start({"--act", "4", "--param", "job=2"});
  EXPECT_EQ(finish(first, timer).exitCode, 0);
  EXPECT_EQ(finish(second, timer).exitCode, 0);
  const QList<HttpRequest> requests = m_server.requests();
  ASSERT_EQ(requests.size(), 2);
  QStringList jobs;
  for (const HttpRequest& r : requests) {
    const vxtest::MultipartForm form = vxtest::parseMultipart(r);
    ASSERT_TRUE(form.valid) << form.error.toStdString();
    QByteArray zip;
    for (const vxtest::MultipartPart& part : form.parts) {
      if (part.name() == "log") zip = part.body;
      if (part.name() == "job") jobs << QString::fromUtf8(part.body);
    }
    // An archive spoiled by the other job would give an empty or incomplete list here.
    EXPECT_TRUE(zipEntries(zip, root()).contains("temp/app.log")) << zipEntries(zip, root()).join(' ').toStdString();
  }
  // Either job may go first, so the fields are sorted before they are compared.
  jobs.sort();
  EXPECT_EQ(jobs, QStringList({"1", "2"}));
  EXPECT_FALSE(uploadLog().contains("make zip failed")) << uploadLog().constData();
}

// Act 4 without a crash-report folder uploads the logs alone and logs no copy error.
TEST_F(UploadProgramTest, CrashFeedbackWithoutReportsUploadsTheLogs) {
  writeFile(m_data + "logs/app.log", "app log\n");
  // The precondition of the test: a leftover report folder would turn it into the ordinary act 4
  // case.
  ASSERT_FALSE(QFile::exists(m_data + ".sentry-native"));
  m_server.setRoute("/pcclient/report", HttpResponse::text(200, "{\"code\":0}"));
  EXPECT_EQ(run({"--act", "4", "--param", "a=1"}).exitCode, 0);
  ASSERT_EQ(m_server.requestCount("/pcclient/report"), 1);
  const vxtest::MultipartForm form = vxtest::parseMultipart(m_server.requests()[0]);
  ASSERT_TRUE(form.valid);
  QByteArray zip;
  for (const vxtest::MultipartPart& part : form.parts)
    if (part.name() == "log") zip = part.body;
  EXPECT_TRUE(zipEntries(zip, root()).contains("temp/app.log"));
  // This line proves that the copy step was reached, so the missing error below is not due to the
  // step being skipped.
  EXPECT_TRUE(uploadLog().contains("copy dmp,"));
  EXPECT_FALSE(uploadLog().contains("copy dmp file error"));
  EXPECT_FALSE(uploadLog().contains("copy log file error"));
}

// Act 9 starts what it is given and ends without waiting for it.
TEST_F(UploadProgramTest, OpenActDoesNotWaitForTheProgram) {
  // Three marker files make the timing observable: the opened program creates "started", waits for
  // "release" and then creates "finished".
  const QString started = root() + "/started";
  const QString release = root() + "/release";
  const QString finished = root() + "/finished";
  // The blank in the name checks that the parameter is taken as one path and not split into a
  // program and an argument. The script gives up after 600 turns of 0.1 s, so it ends by itself
  // even if the test fails before "release" is written.
  const QString program = root() + "/bin/opened program";
  writeFile(program, QString("#!/bin/sh\ntouch '%1'\ni=0\nwhile [ ! -e '%2' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                             "touch '%3'\n")
                         .arg(started, release, finished)
                         .toUtf8());
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // If the program waited for the script, finish() would kill it after 30 s, half of the script's
  // own limit, and the exit code would be -1.
  EXPECT_EQ(run({"--act", "9", "--param", program}).exitCode, 0);
  // vexoUpload has ended while the program it started still waits.
  ASSERT_TRUE(vxtest::waitUntil([&] { return QFile::exists(started); }, 10000));
  EXPECT_FALSE(QFile::exists(finished));
  // The script only tests that the file exists, so an empty one is enough.
  writeFile(release, "");
  EXPECT_TRUE(vxtest::waitUntil([&] { return QFile::exists(finished); }, 10000));
}

TEST_F(UploadProgramTest, ScreensaverActWritesTheDesktopValue) {
  // A path with backslashes and non-ASCII characters, which must come back from the registry
  // unchanged.
  const QString saver = QString::fromUtf8("C:\\Pelu\xe5\xb1\x8f\xe4\xbf\x9d.scr");
  EXPECT_EQ(run({"--act", "13", "--paramb64", QString::fromLatin1(saver.toUtf8().toBase64())}).exitCode, 0);
  const CStringT<wchar_t> value =
      CommonUtil::readAppReg(L"SCRNSAVE.EXE", L"Control Panel\\Desktop", HKEY_CURRENT_USER);
  EXPECT_EQ(QString::fromWCharArray(value.GetString()), saver);
  EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(UploadProgramTest, LibraryInstallCallsInstallOnlyForAnAbsolutePath) {
  // The test library's install() writes its argument to this file, so the file shows both that the
  // function was called and with what.
  const QString out = root() + "/install.txt";
  const QString library = QString::fromUtf8(VX_TEST_WP_LIBRARY);
  EXPECT_EQ(run({"--act", "16", "--paramb64", QString::fromLatin1(library.toUtf8().toBase64())}, out).exitCode, 0);
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "/s /nboot /nshortcut /nss");
  f.close();
  // The checks below take an existing file as proof of a call, so the one from the successful run
  // has to go first.
  QFile::remove(out);

  // A relative name, a missing file and a folder are refused without loading anything.
  const QString relative = QFileInfo(library).fileName();
  for (const QString& bad : {relative, root() + "/missing.so", root()}) {
    SCOPED_TRACE(bad.toStdString());
    // Run from the library's own folder, where the relative name would be found.
    QProcess* p = start({"--act", "16", "--param", bad}, out, QFileInfo(library).absolutePath());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(finish(p, timer).exitCode, 0);
    EXPECT_FALSE(QFile::exists(out));
  }
  // A NUL byte would leave the path of the real library in front of it: refused, nothing loaded.
  const QByteArray cut = library.toUtf8() + QByteArray("\0/elsewhere.so", 14);
  EXPECT_EQ(run({"--act", "16", "--paramb64", QString::fromLatin1(cut.toBase64())}, out).exitCode, 0);
  EXPECT_FALSE(QFile::exists(out));
  EXPECT_TRUE(uploadLog().contains("WPDLLInstall:"));
}

TEST_F(UploadProgramTest, ScreensaverTimeoutActWritesTheTextAndSetsTheTimeout) {
  struct Case {
    const char* parameter;
    UINT seconds;
  };
  // The registry receives the text as given, while the system call receives the number at its
  // start: "90s" gives 90, and "abc", with no digits, gives 0.
  const Case cases[] = {{"600", 600}, {"abc", 0}, {"90s", 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    // The records last across runs, and each case expects exactly one call.
    vxplatform::clearDesktopRecords();
    EXPECT_EQ(run({"--act", "14", "--param", c.parameter}).exitCode, 0);
    EXPECT_EQ(desktopValue(L"ScreenSaveTimeOut"), c.parameter);
    const auto calls = vxplatform::systemParametersCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, static_cast<UINT>(SPI_SETSCREENSAVETIMEOUT));
    EXPECT_EQ(calls[0].uiParam, c.seconds);
    EXPECT_EQ(calls[0].winIni, static_cast<UINT>(SPIF_UPDATEINIFILE));
  }
  // Setting the timeout must not choose a screensaver as well.
  EXPECT_TRUE(desktopValue(L"SCRNSAVE.EXE").isEmpty());
}

TEST_F(UploadProgramTest, WallpaperActUsesTheActiveDesktopOnlyOnWindows7WithoutJpg) {
  struct Case {
    DWORD major, minor;
    WORD servicePack;
    const char* picture;
    bool activeDesktop;
  };
  // The active desktop is used for version 6.1 with any service pack, unless the path ends in
  // ".jpg". The comparison respects case, so "A.JPG" counts as not being a jpg. Versions 6.2 and
  // 10.0 take the system call even for a png.
  const Case cases[] = {
      {6, 1, 0, "/pics/\xe5\xa3\x81\xe7\xba\xb8.png", true},
      {6, 1, 0, "/pics/a.jpg", false},
      {6, 1, 0, "/pics/A.JPG", true},
      {6, 1, 1, "/pics/a.bmp", true},
      {6, 2, 0, "/pics/a.png", false},
      {10, 0, 0, "/pics/a.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1.%2 sp%3 %4").arg(c.major).arg(c.minor).arg(c.servicePack).arg(c.picture).toStdString());
    vxplatform::SystemProfile profile;
    profile.majorVersion = c.major;
    profile.minorVersion = c.minor;
    profile.servicePackMajor = c.servicePack;
    // The profile is stored because the program that reads it is another process. It has to be in
    // place before run().
    ASSERT_TRUE(vxplatform::storeSystemProfile(profile));
    vxplatform::clearDesktopRecords();
    const QString picture = QString::fromUtf8(c.picture);
    EXPECT_EQ(run({"--act", "15", "--paramb64", base64(picture)}).exitCode, 0);
    EXPECT_EQ(desktopValue(L"TileWallpaper"), "0");
    EXPECT_EQ(desktopValue(L"WallpaperStyle"), "10");
    const auto changes = vxplatform::activeDesktopChanges();
    const auto calls = vxplatform::systemParametersCalls();
    if (c.activeDesktop) {
      // Exactly one of the two ways may be used for a picture, so each branch also checks that the
      // other left no record.
      EXPECT_TRUE(calls.empty());
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(QString::fromStdWString(changes[0].wallpaper), picture);
      EXPECT_EQ(changes[0].style, static_cast<DWORD>(WPSTYLE_CROPTOFIT));
      EXPECT_EQ(changes[0].applyFlags, static_cast<DWORD>(AD_APPLY_ALL));
    } else {
      EXPECT_TRUE(changes.empty());
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].action, static_cast<UINT>(SPI_SETDESKWALLPAPER));
      EXPECT_EQ(calls[0].uiParam, 0u);
      EXPECT_EQ(QString::fromStdWString(calls[0].text), picture);
      EXPECT_EQ(calls[0].winIni, static_cast<UINT>(SPIF_UPDATEINIFILE));
    }
  }
  EXPECT_TRUE(uploadLog().contains("set wallpaperpath = /pics/\xe5\xa3\x81\xe7\xba\xb8.png"));

  // A path holding a NUL byte changes nothing: the desktop would get the part before it.
  vxplatform::clearDesktopRecords();
  // The 16 bytes are "/pics/a.png", a NUL and ".jpg". The whole text ends in ".jpg", while a C
  // string would end at the png.
  const QByteArray cut = QByteArray("/pics/a.png\0.jpg", 16);
  EXPECT_EQ(run({"--act", "15", "--paramb64", QString::fromLatin1(cut.toBase64())}).exitCode, 0);
  EXPECT_TRUE(vxplatform::systemParametersCalls().empty());
  EXPECT_TRUE(vxplatform::activeDesktopChanges().empty());
  EXPECT_TRUE(uploadLog().contains("wallpaper path holds a NUL byte, not set"));
}

TEST_F(UploadProgramTest, AddToDeskIntegratesTheInstalledProduct) {
  const QString folder = root() + "/Program Files/Tarn";
  const QString program = folder + "/tarnperdant" VX_EXE_SUFFIX;
  const QString uninstaller = folder + "/uninst" VX_EXE_SUFFIX;
  writeFile(program, "program");
  writeFile(uninstaller, "uninstaller");
  // The act takes no parameter; it finds the product through this machine-wide value.
  ASSERT_TRUE(CommonUtil::setAppReg(L"InstPath", folder.toStdWString().c_str(), L"Software\\TARNPCC", HKEY_LOCAL_MACHINE));
  // An existing file keeps its other entries; the key is found without case.
  writeFile(m_data + "config/tarn.ini", "[other]\r\nk=v\r\n[Wallpaper]\r\nAutoStart=0\r\nmode=2\r\n\r\n[last]\r\nz=1\r\n");

  EXPECT_EQ(run({"--act", "17"}).exitCode, 0);

  // The value is built from the install folder. No such .scr file exists in this test, so the act
  // writes the value without requiring one.
  EXPECT_EQ(desktopValue(L"SCRNSAVE.EXE"), folder + QString::fromUtf8("/Pelu\xe5\xb1\x8f\xe4\xbf\x9d.scr"));
  EXPECT_EQ(desktopValue(L"ScreenSaveTimeOut"), "180");
  const auto calls = vxplatform::systemParametersCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].action, static_cast<UINT>(SPI_SETSCREENSAVETIMEOUT));
  EXPECT_EQ(calls[0].uiParam, 180u);

  const QString link = QString::fromUtf8("Pelu\xe5\xa3\x81\xe7\xba\xb8.lnk");
  const QString uninstallLink = QString::fromUtf8("\xe5\x8d\xb8\xe8\xbd\xbd") + link;
  // The start-menu folder is called "tarnperdant.exe" whatever suffix the platform's programs
  // have, unlike the link targets, which use VX_EXE_SUFFIX.
  const QString startMenu = root() + "/ProgramData/Start Menu/Programs/tarnperdant.exe/";
  const QString desktop = root() + "/Public/Desktop/";
  const std::pair<QString, QString> links[] = {
      {startMenu + link, program}, {startMenu + uninstallLink, uninstaller}, {desktop + link, program}};
  for (const auto& l : links) {
    SCOPED_TRACE(l.first.toStdString());
    const vxtest::LinkFields read = vxtest::readLink(l.first.toStdWString());
    ASSERT_EQ(read.loaded, S_OK);
    EXPECT_EQ(QString::fromStdWString(read.path), l.second);
    EXPECT_TRUE(read.arguments.empty());
  }
  // The uninstaller gets a shortcut in the start menu only, never on the desktop.
  EXPECT_EQ(QDir(desktop).entryList(QDir::Files), QStringList{link});
  const auto notifications = vxplatform::shellChangeNotifications();
  // One notification covers all three shortcuts.
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].eventId, static_cast<LONG>(SHCNE_ASSOCCHANGED));
  EXPECT_EQ(notifications[0].flags, static_cast<UINT>(SHCNF_IDLIST));

  // AutoStart changes from 0 to 1 under its existing spelling, and no second key is added beside
  // it.
  EXPECT_EQ(configParserEntries(m_data + "config/tarn.ini"),
            (QStringList{"Wallpaper.AutoStart=1", "Wallpaper.mode=2", "last.z=1", "other.k=v"}));
}

TEST_F(UploadProgramTest, AddToDeskCreatesOnlyWhatTheInstalledProductHas) {
  const QString folder = root() + "/Program Files/Tarn";
  const QString startMenu = root() + "/ProgramData/Start Menu/Programs/tarnperdant.exe";

  // Nothing installed: nothing changes.
  EXPECT_EQ(run({"--act", "17"}).exitCode, 0);
  EXPECT_TRUE(uploadLog().contains("tarn InstPath is empty or file is not exist!"));
  EXPECT_TRUE(desktopValue(L"SCRNSAVE.EXE").isEmpty());
  EXPECT_TRUE(vxplatform::systemParametersCalls().empty());
  EXPECT_FALSE(QFile::exists(m_data + "config/tarn.ini"));
  EXPECT_FALSE(QFile::exists(startMenu));

  // The program missing, the uninstaller present: only the uninstaller's start-menu shortcut; a new INI file.
  writeFile(folder + "/uninst" VX_EXE_SUFFIX, "uninstaller");
  // Only now is the product registered, so the run above had no install path to work with.
  ASSERT_TRUE(CommonUtil::setAppReg(L"InstPath", folder.toStdWString().c_str(), L"Software\\TARNPCC", HKEY_LOCAL_MACHINE));
  EXPECT_EQ(run({"--act", "17"}).exitCode, 0);
  EXPECT_EQ(QDir(startMenu).entryList(QDir::Files),
            QStringList{QString::fromUtf8("\xe5\x8d\xb8\xe8\xbd\xbdPelu\xe5\xa3\x81\xe7\xba\xb8.lnk")});
  EXPECT_TRUE(QDir(root() + "/Public/Desktop").entryList(QDir::Files).isEmpty());
  // A missing program is skipped before a shortcut is tried, so it does not count as a failed one.
  EXPECT_FALSE(uploadLog().contains("createShortCutLink fail"));
  // In a new file the section and key are written in lower case, since there is no existing
  // spelling to keep.
  EXPECT_EQ(configParserEntries(m_data + "config/tarn.ini"), QStringList{"wallpaper.autostart=1"});
}

}  // namespace
