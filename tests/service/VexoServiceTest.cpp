// The service program run as a process: its command line, its entry in the service table, the
// debug output of its start and stop handlers, what it keeps of its starter and who may control it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/utils/ProcessUtil.h"
#include "support/ParallelRuns.h"
#include "support/SmallDisk.h"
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

// On a full disk the service's entry cannot be written: the start fails and leaves no daemon
// behind, so once there is room again the service starts and stops as usual.
TEST_F(VexoServiceTest, StartOnAFullDiskFailsAndLeavesNoDaemon) {
  VX_SMALL_DISK(disk, 1 << 20);
  auto onDisk = [&](const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEXO_PLATFORM_ROOT", disk.path());
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(errorFile(), QIODevice::Append);
    p.start(QStringLiteral(VX_SERVICE_PROGRAM), args);
    Result r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit) r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
  };
  ASSERT_EQ(onDisk({"-i"}).code, 0) << debugOutput().constData();
  ASSERT_TRUE(disk.fill());
  EXPECT_NE(onDisk({}).code, 0) << debugOutput().constData();
  EXPECT_NE(onDisk({"-p"}).code, 0);
  disk.release();
  // A daemon left from the failed start would hold the control socket: this start would fail.
  EXPECT_EQ(onDisk({}).code, 0) << debugOutput().constData();
  const Result v = onDisk({"-v"});
  EXPECT_TRUE(v.out.contains("installed and running")) << v.out.constData();
  EXPECT_EQ(onDisk({"-t"}).code, 0) << debugOutput().constData();
  EXPECT_EQ(onDisk({"-u"}).code, 0) << debugOutput().constData();
}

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

// SIGTERM, SIGINT and SIGHUP (a daemon has no terminal: a hang-up is a stop) each stop the service.
TEST_F(VexoServiceTest, TerminationSignalStopsCleanly) {
  ASSERT_EQ(run({"-i"}).code, 0);
  int stops = 0;
  for (const char* name : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run({}).code, 0);
    ASSERT_TRUE(running());
    signal(name, entry().processId);
    ++stops;
    EXPECT_TRUE(vxtest::waitUntil([&] { return count(kStopLine) == stops && entry().state == SERVICE_STOPPED; }, 20000))
        << debugOutput().constData();
    EXPECT_FALSE(running());
  }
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


// A local connection to the running service's control socket, made as the service's own kit makes
// it: the abstract name "vexo-service:" and the first 32 hex digits of the SHA-256 of the platform
// root, a NUL and the service name in lower case.
QByteArray controlSocketName() {
  const QByteArray key = QByteArray::fromStdString(vxplatform::platformRoot()) + '\0' + QByteArray("vexoservice");
  return "vexo-service:" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
}

int connectToService() {
  const QByteArray name = controlSocketName();
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()))) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The processor time the process has used, in clock ticks.
long long cpuTicks(DWORD pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// With its descriptors used up the service cannot take a caller: it says so once and waits between tries instead
// of turning a processor; once descriptors are free again it takes requests as before.
TEST_F(VexoServiceTest, ALowDescriptorLimitDoesNotKeepTheServiceBusy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks open descriptors, which the limit takes away";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizers' own checks open descriptors, which the limit takes away";
#endif
#endif
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  const DWORD pid = entry().processId;
  ASSERT_NE(pid, 0u);
  const int open = QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
  ASSERT_GT(open, 0);
  ASSERT_EQ(QProcess::execute("prlimit", {"--pid", QString::number(pid), "--nofile=" + QString::number(open + 2) + ":"}), 0);
  std::vector<int> callers;
  for (int i = 0; i < 8; ++i) {
    const int fd = connectToService();
    if (fd >= 0) callers.push_back(fd);
  }
  ASSERT_TRUE(vxtest::waitUntil([&] { return debugOutput().contains("cannot take control requests now"); }, 10000))
      << debugOutput().constData();
  const long long before = cpuTicks(pid);
  QThread::msleep(2000);
  const long long used = cpuTicks(pid) - before;
  // A turning loop uses the whole of the two seconds (about 200 ticks); a waiting one next to nothing.
  EXPECT_LT(used, 60) << used << " ticks in 2 s";
  EXPECT_EQ(debugOutput().count("cannot take control requests now"), 1);
  for (int fd : callers) ::close(fd);
  ASSERT_EQ(QProcess::execute("prlimit", {"--pid", QString::number(pid), "--nofile=1024:"}), 0);
  EXPECT_EQ(run({"-t"}).code, 0);
  EXPECT_FALSE(running());
}

// Callers of the service's own user that send nothing, or a byte now and then, hold up neither
// another caller nor a stop signal.
TEST_F(VexoServiceTest, IdleAndSlowCallersHoldUpNeitherOthersNorAStop) {
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) {
    const int fd = connectToService();
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // Each idle caller used to hold the control thread for 5 s: the request below went unanswered.
  EXPECT_EQ(run({"-p"}).code, 0) << debugOutput().constData();
  EXPECT_EQ(entry().state, SERVICE_PAUSED);
  EXPECT_EQ(run({"-r"}).code, 0) << debugOutput().constData();
  EXPECT_TRUE(running());

  // A caller that sends one byte every half second, never a whole line, until the service ends.
  std::atomic<bool> done{false};
  const int slowFd = connectToService();
  ASSERT_GE(slowFd, 0);
  std::thread slow([&] {
    while (!done.load()) {
      if (::send(slowFd, "x", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  signal("TERM", entry().processId);
  const bool stopped = vxtest::waitUntil([&] { return count(kStopLine) == 1 && entry().state == SERVICE_STOPPED; }, 20000);
  done.store(true);
  slow.join();
  ::close(slowFd);
  for (const int fd : idle) ::close(fd);
  EXPECT_TRUE(stopped) << debugOutput().constData();
  EXPECT_FALSE(running());
}

// What has arrived on a caller's connection without waiting: its answer so far, and whether the service closed it.
struct Arrived {
  QByteArray text;
  bool closed = false;
};
Arrived arrivedOn(int fd) {
  Arrived a;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      a.text.append(buffer, static_cast<int>(n));
      continue;
    }
    a.closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    return a;
  }
}

// Callers that have not sent their request line are bounded: at most 32 wait at once (the oldest is turned away
// with an answer when one more comes), and each is dropped without an answer 5 s after its connection.
TEST_F(VexoServiceTest, CallersWaitingForTheirLineAreBoundedInNumberAndTime) {
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  QElapsedTimer since;
  since.start();
  std::vector<int> idle;
  for (int i = 0; i < 32; ++i) {
    const int fd = connectToService();
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  const int asking = connectToService();
  ASSERT_GE(asking, 0);
  ASSERT_EQ(::send(asking, "pause\n", 6, MSG_NOSIGNAL), 6);
  QByteArray answer;
  ASSERT_TRUE(vxtest::waitUntil([&] {
    const Arrived a = arrivedOn(asking);
    answer += a.text;
    return answer.endsWith('\n') || a.closed;
  }, 10000));
  ::close(asking);
  EXPECT_EQ(answer, "ok\n") << debugOutput().constData();
  // The one more came after the 32: the oldest alone was turned away, the others still wait.
  const Arrived oldest = arrivedOn(idle[0]);
  EXPECT_EQ(oldest.text, "error too many requests at once\n");
  for (size_t i = 1; i < idle.size(); ++i) {
    const Arrived a = arrivedOn(idle[i]);
    EXPECT_EQ(a.text, "") << i;
    EXPECT_FALSE(a.closed && since.elapsed() < 4900) << i;
  }
  // Their time runs from their connection: once it is up they are dropped, without an answer (one by one: the
  // service may be between two of them when the test looks).
  for (size_t i = 1; i < idle.size(); ++i) {
    QByteArray text;
    EXPECT_TRUE(vxtest::waitUntil([&] {
      const Arrived a = arrivedOn(idle[i]);
      text += a.text;
      return a.closed;
    }, 20000)) << i;
    EXPECT_EQ(text, "") << i;
  }
  EXPECT_GE(since.elapsed(), 4900);
  for (const int fd : idle) ::close(fd);
  EXPECT_EQ(entry().state, SERVICE_PAUSED);  // the request that came after the 32
}

// Another user's connections in a loop: each refusal is no longer a line of its own in the log.
// The first ten of an interval are; the rest are counted and logged as one line.
TEST_F(VexoServiceTest, RefusalsOfAnotherUserAreSummarised) {
  const QStringList asNobody = vxtest::userSwitch("nobody");
  VX_REQUIRE(!asNobody.isEmpty(), true, "cannot run programs as the user nobody here (needs root and setpriv or runuser)");
  ASSERT_EQ(run({"-i"}).code, 0);
  ASSERT_EQ(run({}).code, 0);
  const int kConnections = 400;
  const char* script = R"(
import socket, sys
name = sys.argv[1].encode()
for i in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(b"\0" + name)
    s.sendall(b"stop\n")
    s.recv(64)
    s.close()
)";
  // The system's interpreter: one found through root's own folders is out of the other user's reach.
  QProcess loop;
  loop.start(asNobody.first(), asNobody.mid(1) + QStringList{"/usr/bin/python3", "-c", script, QString::fromLatin1(controlSocketName()),
                                                            QString::number(kConnections)});
  ASSERT_TRUE(loop.waitForFinished(120000));
  ASSERT_EQ(loop.exitCode(), 0) << loop.readAllStandardError().constData();
  EXPECT_TRUE(running());
  ASSERT_EQ(run({"-t"}).code, 0);
  // The count of the interval is logged at the stop at the latest.
  const QByteArray log = serviceLog();
  const int lines = log.count("The service VexoService refused a control request from process ");
  int summarised = 0;
  const QRegularExpression summary("The service VexoService refused (\\d+) more control requests from other users "
                                   "in the last (\\d+) seconds\\.");
  for (auto it = summary.globalMatch(QString::fromUtf8(log)); it.hasNext();) summarised += it.next().captured(1).toInt();
  EXPECT_LE(lines, 20) << log.constData();
  EXPECT_GE(lines, 10);
  EXPECT_EQ(lines + summarised, kConnections) << log.constData();
  EXPECT_LT(log.size(), 8000);
}

// The service log is rotated as the framework's logs are: at 5 MB it becomes VexoService.1.log,
// the older ones move up, three are kept. A full log is rotated when the service starts and
// while it runs.
TEST_F(VexoServiceTest, ServiceLogIsRotatedAtItsSize) {
  ASSERT_EQ(run({"-i"}).code, 0);
  const QString folder = QFileInfo(logFile()).path();
  ASSERT_TRUE(QDir().mkpath(folder));
  auto rotated = [&](int n) { return folder + QString("/VexoService.%1.log").arg(n); };
  auto write = [](const QString& file, const QByteArray& text, bool append) {
    QFile f(file);
    ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text), text.size());
  };
  const qint64 kMax = 0x500000;
  write(logFile(), QByteArray("first\n") + QByteArray(kMax, 'a'), false);
  write(rotated(1), "second\n", false);
  write(rotated(2), "third\n", false);
  write(rotated(3), "fourth\n", false);

  ASSERT_EQ(run({}).code, 0) << debugOutput().constData();
  EXPECT_EQ(serviceLog().split('\n').count(kStartLine), 1) << serviceLog().left(200).constData();
  EXPECT_LT(serviceLog().size(), 4096);
  EXPECT_TRUE(read(rotated(1)).startsWith("first\n"));
  EXPECT_EQ(read(rotated(2)), "second\n");
  EXPECT_EQ(read(rotated(3)), "third\n");
  EXPECT_FALSE(QFile::exists(rotated(4)));

  // Grown past its size while the service runs (its standard error appends to the same file).
  write(logFile(), QByteArray(kMax, 'b') + "\n", true);
  EXPECT_TRUE(vxtest::waitUntil([&] { return QFileInfo(logFile()).size() < kMax; }, 20000));
  EXPECT_TRUE(read(rotated(1)).contains(kStartLine));
  EXPECT_TRUE(read(rotated(2)).startsWith("first\n"));
  EXPECT_EQ(read(rotated(3)), "second\n");
  ASSERT_EQ(run({"-t"}).code, 0);
  EXPECT_EQ(serviceLog().split('\n').count(kStopLine), 1) << serviceLog().left(200).constData();
  EXPECT_FALSE(QFile::exists(rotated(4)));
}

// After a kill the table may name a process number that another live process holds by now. The
// service's control socket decides: no listener, no running service.
TEST_F(VexoServiceTest, StaleProcessNumberBlocksNeitherStartNorStop) {
  ASSERT_EQ(run({"-i"}).code, 0);
  QProcess other;
  other.start("sleep", {"120"});
  ASSERT_TRUE(other.waitForStarted(20000));
  const DWORD otherPid = static_cast<DWORD>(other.processId());
  auto recordAsRunningIn = [&](DWORD state) {
    ASSERT_TRUE(vxplatform::changeService(L"VexoService", [&](vxplatform::ServiceRecord& r) {
      r.state = state;
      r.processId = otherPid;
      r.controlsAccepted = SERVICE_ACCEPT_STOP;
    }));
    ASSERT_EQ(entry().state, state);
  };
  struct Case {
    const char* what;
    DWORD state;
    QStringList args;
    int code;
    bool runsAfter;
  } cases[] = {
      {"start", SERVICE_RUNNING, {}, 0, true},
      {"start over a paused record", SERVICE_PAUSED, {}, 0, true},
      {"stop", SERVICE_RUNNING, {"-t"}, 1, false},
      {"pause", SERVICE_RUNNING, {"-p"}, 1, false},
      {"uninstall", SERVICE_RUNNING, {"-u"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!installed()) {
      ASSERT_EQ(run({"-i"}).code, 0);
    }
    // A service that was killed.
    ASSERT_EQ(run({}).code, 0);
    const DWORD pid = entry().processId;
    signal("KILL", pid);
    ASSERT_TRUE(vxtest::waitUntil([&] { return entry().state == SERVICE_STOPPED; }, 20000));
    recordAsRunningIn(c.state);
    EXPECT_TRUE(run({"-v"}).out.contains("installed and stopped"));
    EXPECT_EQ(entry().state, SERVICE_STOPPED);
    recordAsRunningIn(c.state);
    EXPECT_EQ(run(c.args).code, c.code) << debugOutput().constData();
    EXPECT_EQ(running(), c.runsAfter);
    if (c.runsAfter) {
      EXPECT_NE(entry().processId, otherPid);
      EXPECT_EQ(run({"-t"}).code, 0);
    } else if (installed()) {
      EXPECT_EQ(entry().state, SERVICE_STOPPED);
      EXPECT_EQ(entry().processId, 0u);
    }
  }
  EXPECT_EQ(other.state(), QProcess::Running);
  other.kill();
  other.waitForFinished(20000);
}

// The service kit's program run in the foreground and stopped by SIGTERM returns from main with 0
// every time, its control thread included, while other cores are busy.
TEST_F(VexoServiceTest, ForegroundRunStoppedBySignalEndsCleanlyEveryTime) {
  vxtest::ParallelRuns runs;
  runs.program = QStringLiteral(VX_SERVICE_PROGRAM);
  runs.arguments = QStringList{"-e"};
  runs.terminateWhen = kStartLine;
  const QStringList failures = vxtest::runInParallel(runs);
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
}

}  // namespace
