// The service program run as a process: its command line, its entry in the service table, the
// debug output of its start and stop handlers, what it keeps of its starter and who may control it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "framework/utils/ProcessUtil.h"
#include "support/CallerRead.h"
#include "support/Conditions.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/services.h"
#include "win/winsvc.h"

namespace {

const QByteArray kStartLine = "virtual void VexoService::start()";
const QByteArray kStopLine = "virtual void VexoService::stop()";

struct Result {
  int code = -1;
  QByteArray out;
};

class VexoServiceTest : public vxtest::PlatformRootTest {
 protected:
  void TearDown() override {
    // A service left running by a failed test must not outlive its root.
    const DWORD pid = entry().processId;
    if (pid) {
      signal("KILL", pid);
      vxtest::waitUntil([&] { return entry().state == SERVICE_STOPPED; });
    }
    PlatformRootTest::TearDown();
  }

  // Runs the program to its end. Its standard error goes to one file of the test; a daemon it
  // starts writes to the service's log. debugOutput() is the two together.
  Result run(const QStringList& args) { return runAs({}, args); }

  // The same as another user, through the switch from vxtest::userSwitch() (none: this user).
  Result runAs(const QStringList& userSwitch, const QStringList& args) {
    QProcess p;
    if (userSwitch.isEmpty()) {
      p.setProgram(QStringLiteral(VX_SERVICE_PROGRAM));
      p.setArguments(args);
    } else {
      p.setProgram(userSwitch.first());
      p.setArguments(userSwitch.mid(1) + QStringList{QStringLiteral(VX_SERVICE_PROGRAM)} + args);
    }
    p.setStandardErrorFile(errorFile(), QIODevice::Append);
    p.start();
    Result r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
  }

  QString errorFile() const { return root() + "/service.err"; }
  static QString logFile() {
    return QString::fromStdString(vxplatform::platformRoot()) + "/ServiceLogs/VexoService.log";
  }
  static QByteArray read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QByteArray serviceLog() const { return read(logFile()); }
  QByteArray debugOutput() const { return read(errorFile()) + serviceLog(); }
  int count(const QByteArray& line) const { return debugOutput().split('\n').count(line); }

  static vxplatform::ServiceRecord entry() {
    for (const auto& r : vxplatform::services()) {
      if (QString::fromStdWString(r.name).compare("VexoService", Qt::CaseInsensitive) == 0) return r;
    }
    return {};
  }
  static bool installed() { return !entry().name.empty(); }
  static bool running() { return ProcessUtil::isServiceRunning(L"VexoService"); }
  static void signal(const char* name, DWORD pid) {
    QProcess::execute("kill", {QString("-") + name, QString::number(pid)});
  }
};

TEST_F(VexoServiceTest, InstallsStartsPausesResumesStopsAndUninstalls) {
  Result r = run({"-i"});
  EXPECT_EQ(r.code, 0);
  ASSERT_TRUE(installed());
  EXPECT_EQ(entry().description, L"vexo service test");
  EXPECT_EQ(entry().state, SERVICE_STOPPED);
  r = run({"-v"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains("VexoService (vexo service test)")) << r.out.constData();
  EXPECT_TRUE(r.out.contains("installed and stopped")) << r.out.constData();
  EXPECT_FALSE(running());

  r = run({});
  EXPECT_EQ(r.code, 0) << debugOutput().constData();
  EXPECT_TRUE(running());
  const DWORD pid = entry().processId;
  EXPECT_NE(pid, 0u);
  EXPECT_EQ(entry().controlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
  EXPECT_EQ(count(kStartLine), 1) << debugOutput().constData();
  // The started service writes to its log, not to its starter's standard error.
  EXPECT_EQ(serviceLog().split('\n').count(kStartLine), 1) << serviceLog().constData();
  EXPECT_FALSE(read(errorFile()).contains(kStartLine));
  r = run({"-v"});
  EXPECT_TRUE(r.out.contains("installed and running (process " + QByteArray::number(pid) + ")")) << r.out.constData();

  // Pause and resume are taken and write nothing.
  const QByteArray before = debugOutput();
  r = run({"-p"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(entry().state, SERVICE_PAUSED);
  EXPECT_FALSE(running());
  r = run({"-v"});
  EXPECT_TRUE(r.out.contains("installed and paused")) << r.out.constData();
  r = run({"-r"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(running());
  EXPECT_EQ(run({"-c", "5"}).code, 0);
  EXPECT_EQ(debugOutput(), before);
  EXPECT_EQ(entry().processId, pid);

  r = run({"-t"});
  EXPECT_EQ(r.code, 0) << debugOutput().constData();
  EXPECT_FALSE(running());
  EXPECT_EQ(entry().state, SERVICE_STOPPED);
  EXPECT_EQ(entry().processId, 0u);
  EXPECT_EQ(count(kStopLine), 1) << debugOutput().constData();
  EXPECT_EQ(count(kStartLine), 1);

  r = run({"-u"});
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(installed());
  r = run({"-v"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.contains("not installed")) << r.out.constData();
}

TEST_F(VexoServiceTest, RequestsThatCannotBeCarriedOutFail) {
  struct Case {
    const char* what;
    QStringList args;
    bool install;  // install first
    int code;
  } cases[] = {
      {"start without install", {}, false, 1},
      {"stop without install", {"-t"}, false, 1},
      {"uninstall without install", {"-u"}, false, 1},
      {"second install", {"-i"}, true, 1},
      {"stop while stopped", {"-t"}, true, 1},
      {"pause while stopped", {"-p"}, true, 1},
      {"command while stopped", {"-c", "3"}, true, 1},
      {"command without a number", {"-c", "x"}, true, 2},
      {"unknown option", {"-x"}, false, 2},
      {"too many arguments", {"-t", "now"}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxplatform::removeService(L"VexoService");
    if (c.install) {
      ASSERT_EQ(run({"-install", "svcuser", "secret"}).code, 0);
    }
    EXPECT_EQ(run(c.args).code, c.code);
    EXPECT_FALSE(running());
    EXPECT_EQ(count(kStartLine), 0);
  }
  // The password given at install is kept nowhere.
  QFile table(QString::fromStdString(vxplatform::serviceTableFile()));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QByteArray text = table.readAll();
  EXPECT_TRUE(text.contains("svcuser"));
  EXPECT_FALSE(text.contains("secret"));
}

TEST_F(VexoServiceTest, UsageTextListsTheOptions) {
  const Result help = run({"-h"});
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"-i(nstall) [account] [password]", "-u(ninstall)", "-e(xec)", "-t(erminate)",
                             "-p(ause)", "-r(esume)", "-c(ommand) num", "-v(ersion)", "-h(elp)"}) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(help.out.contains(option)) << help.out.constData();
  }
  const Result unknown = run({"-bogus"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(unknown.out.isEmpty());
  EXPECT_TRUE(debugOutput().contains("Unknown or incomplete option: -bogus"));
  EXPECT_TRUE(debugOutput().contains("-c(ommand) num"));
}

TEST_F(VexoServiceTest, SecondStartLeavesTheRunningServiceAlone) {
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  const DWORD pid = entry().processId;
  EXPECT_EQ(run({}).code, 1);
  EXPECT_TRUE(debugOutput().contains("already running"));
  EXPECT_TRUE(running());
  EXPECT_EQ(entry().processId, pid);
  EXPECT_EQ(count(kStartLine), 1);
  EXPECT_EQ(run({"-t"}).code, 0);
  EXPECT_EQ(count(kStopLine), 1);
}

TEST_F(VexoServiceTest, TerminationSignalStopsCleanly) {
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  signal("TERM", entry().processId);
  EXPECT_TRUE(vxtest::waitUntil([&] { return count(kStopLine) == 1 && entry().state == SERVICE_STOPPED; }, 20000))
      << debugOutput().constData();
  EXPECT_FALSE(running());
  // It can be started again at once.
  EXPECT_EQ(run({}).code, 0);
  EXPECT_TRUE(running());
  EXPECT_EQ(run({"-t"}).code, 0);
}

TEST_F(VexoServiceTest, CrashedServiceDoesNotStayRunning) {
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  signal("KILL", entry().processId);
  EXPECT_TRUE(vxtest::waitUntil([&] { return !running(); }, 20000));
  EXPECT_EQ(entry().state, SERVICE_STOPPED);
  EXPECT_EQ(count(kStopLine), 0);
  EXPECT_TRUE(run({"-v"}).out.contains("installed and stopped"));
  EXPECT_EQ(run({"-t"}).code, 1);
  EXPECT_EQ(run({}).code, 0);
  EXPECT_TRUE(running());
}

TEST_F(VexoServiceTest, UninstallStopsARunningService) {
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  EXPECT_EQ(run({"-u"}).code, 0);
  EXPECT_FALSE(installed());
  EXPECT_FALSE(running());
  EXPECT_EQ(count(kStopLine), 1);
}


// Whoever reads the starter's output to its end, as a shell's $(...) does, gets it when the
// starter ends; the service keeps running with none of the caller's descriptors.
TEST_F(VexoServiceTest, CallerReadingTheStartersOutputReturnsWhileTheServiceRuns) {
  ASSERT_EQ(run({"-i"}).code, 0);
  struct Case {
    const char* what;
    const char* script;  // $1 is the program
    QByteArray out;      // what the caller read
  } cases[] = {
      {"standard output and error into the caller's pipe", R"(out=$("$1" 2>&1); printf '%s' "$out")",
       "The service VexoService has been started."},
      {"the caller's pipe as a further descriptor", R"(out=$("$1" 3>&1 >/dev/null 2>&1); printf '%s' "$out")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held to the service's end this would not return until the stop.
    const vxtest::CallerRead caller = vxtest::readStarterOutput(
        c.script, {"bash", QStringLiteral(VX_SERVICE_PROGRAM)}, [] { return qint64(entry().processId); },
        [&](qint64) {
          EXPECT_TRUE(running());
          EXPECT_EQ(run({"-t"}).code, 0);
        });
    EXPECT_TRUE(vxtest::childHoldsNoneOfTheCallersStreams(caller));
    EXPECT_EQ(caller.exitCode, 0);
    EXPECT_EQ(caller.out, c.out);
    // The daemon's standard streams: nothing of the caller.
    EXPECT_EQ(caller.streams, QStringList({"/dev/null", "/dev/null", QFileInfo(logFile()).canonicalFilePath()}));
  }
  EXPECT_EQ(serviceLog().split('\n').count(kStartLine), 2) << serviceLog().constData();
  EXPECT_EQ(serviceLog().split('\n').count(kStopLine), 2) << serviceLog().constData();
}

// The control socket is open to every local process: the service asks who is calling. Another
// user is refused and logged; the service's own user and root are obeyed.
TEST_F(VexoServiceTest, ControlFromAnotherUserIsRefused) {
  const QStringList asNobody = vxtest::userSwitch("nobody");
  const QStringList asDaemon = vxtest::userSwitch("daemon");
  VX_REQUIRE(!asNobody.isEmpty() && !asDaemon.isEmpty(), true,
             "cannot run programs as the users nobody and daemon here (needs root and setpriv or runuser)");
  // The other users read the service table of this root, as they could read a real one.
  ASSERT_TRUE(QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  const DWORD pid = entry().processId;
  const QByteArray refusedLine = "The service VexoService refused a control request from process ";
  struct Case {
    const char* what;
    QStringList args;
  } refused[] = {{"stop", {"-t"}}, {"pause", {"-p"}}, {"command", {"-c", "5"}}, {"uninstall", {"-u"}}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const int before = serviceLog().count(refusedLine);
    EXPECT_EQ(runAs(asNobody, c.args).code, 1);
    EXPECT_TRUE(read(errorFile()).endsWith("The service VexoService refused the request: access denied\n"))
        << read(errorFile()).constData();
    EXPECT_TRUE(running());
    EXPECT_TRUE(installed());
    EXPECT_EQ(entry().processId, pid);
    EXPECT_EQ(serviceLog().count(refusedLine), before + 1) << serviceLog().constData();
  }
  EXPECT_TRUE(serviceLog().contains(" of user 65534.")) << serviceLog().constData();
  EXPECT_EQ(count(kStopLine), 0);
  // Root is obeyed.
  EXPECT_EQ(run({"-p"}).code, 0);
  EXPECT_EQ(entry().state, SERVICE_PAUSED);
  EXPECT_EQ(run({"-t"}).code, 0);
  EXPECT_EQ(count(kStopLine), 1);

  // A service of another user: that user and root are obeyed, a third user is not.
  ASSERT_TRUE(QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::WriteOther | QFile::ExeOther));
  ASSERT_TRUE(QDir(QFileInfo(logFile()).path()).removeRecursively());
  ASSERT_EQ(runAs(asNobody, {}).code, 0) << debugOutput().constData();
  EXPECT_TRUE(running());
  EXPECT_EQ(runAs(asNobody, {"-p"}).code, 0);
  EXPECT_EQ(entry().state, SERVICE_PAUSED);
  EXPECT_EQ(runAs(asDaemon, {"-r"}).code, 1);
  EXPECT_EQ(entry().state, SERVICE_PAUSED);
  EXPECT_TRUE(serviceLog().contains(" of user 1.")) << serviceLog().constData();
  EXPECT_EQ(run({"-r"}).code, 0);
  EXPECT_TRUE(running());
  EXPECT_EQ(runAs(asNobody, {"-t"}).code, 0);
  EXPECT_FALSE(running());
  EXPECT_EQ(serviceLog().split('\n').count(kStopLine), 1) << serviceLog().constData();
}

TEST_F(VexoServiceTest, ExecRunsInTheForegroundUntilStopped) {
  QProcess p;
  p.setProgram(QStringLiteral(VX_SERVICE_PROGRAM));
  p.setArguments({"-e"});
  p.setStandardErrorFile(errorFile());
  p.start();
  ASSERT_TRUE(p.waitForStarted(20000));
  EXPECT_TRUE(vxtest::waitUntil([&] { return count(kStartLine) == 1; }, 20000)) << debugOutput().constData();
  EXPECT_EQ(p.state(), QProcess::Running);
  // Not a service run: the table knows nothing of it.
  EXPECT_FALSE(installed());
  p.terminate();  // SIGTERM
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(count(kStopLine), 1);
}

}  // namespace
