// The service program run as a process: its command line, its entry in the service table and
// the debug output of its start and stop handlers.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include "framework/utils/ProcessUtil.h"
#include "support/TestEnv.h"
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

  // Runs the program to its end. Its standard error, and that of a daemon it starts, goes to
  // one file of the test (debugOutput()).
  Result run(const QStringList& args) {
    QProcess p;
    p.setProgram(QStringLiteral(VX_SERVICE_PROGRAM));
    p.setArguments(args);
    p.setStandardErrorFile(errorFile(), QIODevice::Append);
    p.start();
    Result r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
  }

  QString errorFile() const { return root() + "/service.err"; }
  QByteArray debugOutput() const {
    QFile f(errorFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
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
