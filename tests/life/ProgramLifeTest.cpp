// The programs run as processes the way users, service managers and scripts start them: stopped by signals,
// with a closed output, starved of threads, without HOME, as two users side by side.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "framework/vexo/VexoAppUtil.h"
#include "support/Conditions.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "vxplatform/process_life.h"

namespace {

using vxtest::HttpResponse;
using vxtest::TestHttpServer;
using vxtest::waitUntil;

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// Whether the process has ended (gone, or a zombie that nobody reaps here).
bool hasEnded(qint64 pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  const QByteArray text = readAll(QString("/proc/%1/stat").arg(pid));
  const int close = text.lastIndexOf(')');
  return close < 0 || text.mid(close + 2, 1) == "Z";
}

class ProgramLifeTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    ASSERT_TRUE(m_server.start());
    VexoAppUtil::getAppDataPath(m_data);
    QDir().mkpath(m_data + "config");
    QSettings ini(m_data + "config/vexoConf.ini", QSettings::IniFormat);
    for (const char* key : {"setting/statHost", "setting/feedbackHost", "setting/dispatcherHost"})
      ini.setValue(key, m_server.baseUrl());
    m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok"));
    m_server.setRoute("/pcc/pcc.gif", HttpResponse::text(200, "ok"));
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The player channel's socket lands in this test's own folder.
    env.insert("TMPDIR", root());
    env.remove("XDG_RUNTIME_DIR");
    return env;
  }

  // A folder that another user may use: the platform root of a run as that user.
  static QString sharedFolder(QTemporaryDir& dir) {
    ::chmod(dir.path().toUtf8().constData(), 01777);
    return dir.path();
  }

  QByteArray log(const char* name) const { return readAll(m_data + "logs/" + name); }

  TestHttpServer m_server;
  QString m_data;
};

// SIGTERM, SIGINT and SIGHUP end each program through its own exit step, which says so in its log.
TEST_F(ProgramLifeTest, StopSignalsEndEachProgramThroughItsOwnExit) {
  struct Program {
    const char* name;
    const char* path;
    QStringList arguments;
    const char* logFile;
    const char* readyLine;  // logged once the program has its application object
    const char* exitLine;
  } programs[] = {
      {"vexoUpdate", VX_UPDATE, {}, "update.dat", "suc : ", "exitProgram"},
      {"vxBubble", VX_BUBBLE, {R"({"msg_type":88005,"data":{"title":"t","content":"c"}})"}, "bubbles.dat",
       "enter bubble.exe", "exitProgram"},
      {"vexoUpload", VX_UPLOAD, {"--act", "3", "--param", "a=1"}, "upload.dat", "act = 3", "exitProgram1"},
  };
  m_server.setRoute("/dispatcher.do", HttpResponse::text(200, "ok").withDelay(30000));
  for (const Program& program : programs) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(program.name) + " " + std::to_string(signal));
      QFile::remove(m_data + "logs/" + program.logFile);
      QProcess p;
      p.setProcessEnvironment(environment());
      p.start(program.path, program.arguments);
      ASSERT_TRUE(waitUntil([&] { return log(program.logFile).contains(program.readyLine); }, 30000))
          << log(program.logFile).constData();
      ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), signal), 0);
      ASSERT_TRUE(p.waitForFinished(30000));
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p.exitCode(), 0);
      const QByteArray text = log(program.logFile);
      EXPECT_TRUE(text.contains("stop signal " + QByteArray::number(signal) + ", the program ends")) << text.constData();
      EXPECT_TRUE(text.contains(program.exitLine)) << text.constData();
    }
  }
}

// The feedback job waits for its packaging program: a stop ends that program too, and then the job.
TEST_F(ProgramLifeTest, AStopEndsThePackagingProgramTheJobWaitsFor) {
  // vexoUpload finds its packaging program beside itself: a copy of it beside a tool that never ends.
  const QString bin = root() + "/bin";
  QDir().mkpath(bin);
  ASSERT_TRUE(QFile::copy(VX_UPLOAD, bin + "/vexoUpload"));
  const QString pidFile = root() + "/tool.pid";
  writeFile(bin + "/vexoTools", QString("#!/bin/sh\necho $$ > '%1'\nexec sleep 300\n").arg(pidFile).toUtf8());
  QFile::setPermissions(bin + "/vexoTools", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::setPermissions(bin + "/vexoUpload", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  writeFile(m_data + "logs/app.log", "app log\n");

  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(bin + "/vexoUpload", {"--act", "1", "--param", "a=1"});
  ASSERT_TRUE(waitUntil([&] { return readAll(pidFile).trimmed().toLongLong() > 0; }, 30000)) << log("upload.dat").constData();
  const qint64 tool = readAll(pidFile).trimmed().toLongLong();
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_TRUE(waitUntil([&] { return hasEnded(tool); }, 10000));
  const QByteArray text = log("upload.dat");
  EXPECT_TRUE(text.contains("stop signal 15, the program ends")) << text.constData();
  EXPECT_TRUE(text.contains("make zip failed")) << text.constData();
}

// A reader that goes away (`| head -c1`) does not end a program: its writes fail and it goes on to its end.
TEST_F(ProgramLifeTest, AClosedOutputDoesNotEndAProgram) {
  for (const QString& act : {"0", "2", "3"}) {
    SCOPED_TRACE(act.toStdString());
    QProcess shell;
    shell.setProcessEnvironment(environment());
    shell.start("bash", {"-c", QString("'%1' --act %2 --param a=1 2>&1 | head -c1 >/dev/null; echo \"${PIPESTATUS[0]}\"")
                                   .arg(VX_UPLOAD, act)});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.readAllStandardOutput().trimmed(), "0");
  }
}

// Started with its standard descriptors closed (a careless service script), a program lends none of their numbers
// to a file of its own: what it says for the console goes nowhere, and its log holds its own lines only.
TEST_F(ProgramLifeTest, ClosedStandardDescriptorsLendTheirNumbersToNoFile) {
  const QString src = root() + "/src";
  writeFile(src + "/a.txt", "a\n");
  struct Run {
    const char* log;
    QString command;
    const char* status;
  } runs[] = {
      {"tools.dat", QString("'%1' -z --op '%2/o.7z' --rp '%3' --ip '%3' --verbose").arg(VX_TOOLS, root(), src), "1"},
      {"upload.dat", QString("'%1' --act 0 --verbose").arg(VX_UPLOAD), "0"},
  };
  for (const Run& run : runs) {
    for (const char* closed : {" >&- 2>&-", " 2>&-", " <&- >&- 2>&-"}) {
      SCOPED_TRACE(std::string(run.log) + closed);
      QFile::remove(m_data + "logs/" + run.log);
      QProcess shell;
      shell.setProcessEnvironment(environment());
      shell.start("bash", {"-c", run.command + closed + "; echo $?"});
      ASSERT_TRUE(shell.waitForFinished(60000));
      EXPECT_EQ(shell.readAllStandardOutput().trimmed(), run.status);
      const QByteArray text = log(run.log);
      EXPECT_FALSE(text.isEmpty());
      // The console's form of a line: "<level> :  [method:line] ..."
      EXPECT_FALSE(text.contains(" :  [")) << text.left(400).constData();
    }
  }
}

// Runs the program as user `user` under the limits given to prlimit (and with the environment given).
struct UserRun {
  int exitCode = -1;  // -2: ended by a signal, -1: did not end in time
  QByteArray output;
};
UserRun runAs(const QString& user, const QStringList& limits, const QProcessEnvironment& env, const QString& program,
              const QStringList& arguments, int timeoutMs = 90000) {
  UserRun r;
  const QStringList userSwitch = vxtest::userSwitch(user);
  if (userSwitch.isEmpty()) return r;
  QProcess p;
  QProcessEnvironment runEnv = env;
  // LeakSanitizer's check at exit needs a thread of its own, which a process limit may refuse.
  if (!limits.isEmpty()) runEnv.insert("ASAN_OPTIONS", runEnv.value("ASAN_OPTIONS") + ":detect_leaks=0");
  p.setProcessEnvironment(runEnv);
  p.setProcessChannelMode(QProcess::MergedChannels);
  QStringList args = userSwitch.mid(1);
  if (!limits.isEmpty()) args << "prlimit" << limits;
  args << program << arguments;
  p.start(userSwitch.first(), args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
  } else {
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  }
  r.output = p.readAll();
  return r;
}

// With few processes allowed to its user, threads cannot all be started: the task pool runs with those it has,
// a request that gets no thread fails, and the job ends either way.
TEST_F(ProgramLifeTest, StarvedOfThreadsAJobEndsWithoutHangingOrAborting) {
  VX_REQUIRE(!vxtest::userSwitch("nobody").isEmpty(), true, "no switch to user nobody");
  QTemporaryDir dir(QDir::tempPath() + "/vexo-life-XXXXXX");
  ASSERT_TRUE(dir.isValid());
  const QString shared = sharedFolder(dir);
  QProcessEnvironment env = environment();
  env.insert("VEXO_PLATFORM_ROOT", shared + "/root");
  env.insert("TMPDIR", shared);
  // The data folder of that root, made here and open to nobody, with the endpoints on the test server.
  const QByteArray ownRoot = qgetenv("VEXO_PLATFORM_ROOT");
  qputenv("VEXO_PLATFORM_ROOT", (shared + "/root").toUtf8());
  QString data;
  VexoAppUtil::getAppDataPath(data);
  qputenv("VEXO_PLATFORM_ROOT", ownRoot);
  {
    QSettings ini(data + "config/vexoConf.ini", QSettings::IniFormat);
    for (const char* key : {"setting/statHost", "setting/dispatcherHost"}) ini.setValue(key, m_server.baseUrl());
  }
  QProcess::execute("chmod", {"-R", "a+rwX", shared + "/root"});
  // With 3 to 5 processes a thread Qt starts for itself (the network access manager's) may be the one refused:
  // Qt would wait for it for ever, so the program ends at once and says why.
  for (int processes : {1, 2, 3, 4, 5, 8, 12}) {
    for (const char* act : {"3", "2"}) {
      SCOPED_TRACE(std::to_string(processes) + " processes, act " + act);
      const UserRun r = runAs("nobody", {"--nproc=" + QString::number(processes)}, env, VX_UPLOAD,
                              {"--act", act, "--param", "a=1"});
      if (r.exitCode == vxplatform::kLostThreadExit)
        EXPECT_TRUE(r.output.contains("a thread could not be started")) << r.output.right(3000).constData();
      else
        EXPECT_EQ(r.exitCode, 0) << r.output.right(3000).constData();
    }
  }
}

// Started without HOME, a program of a user takes the home the password database gives it: nothing goes to a
// folder shared with other users (nobody's home cannot be made, so its data folder stays out of reach).
TEST_F(ProgramLifeTest, WithoutHomeNothingGoesToASharedFolder) {
  VX_REQUIRE(!vxtest::userSwitch("nobody").isEmpty(), true, "no switch to user nobody");
  const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
  QProcessEnvironment env = environment();
  for (const char* name : {"HOME", "VEXO_PLATFORM_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    env.remove(name);
  const UserRun r = runAs("nobody", {}, env, VX_UPLOAD, {"--act", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.output.constData();
  for (const QString& shared : {QString("/tmp/.local"), QString("/tmp/.config"), QDir::tempPath() + "/.local"}) {
    QDirIterator it(shared, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo entry(it.next());
      EXPECT_FALSE(entry.ownerId() == getpwnam("nobody")->pw_uid && entry.lastModified() >= started)
          << entry.filePath().toStdString();
    }
  }
}

// A log file that is a link, or another user's file, is not written through: the log stays unwritten.
TEST_F(ProgramLifeTest, APlantedLogFileIsNotWrittenThrough) {
  const QString victim = root() + "/victim.txt";
  writeFile(victim, "victim");
  QDir().mkpath(m_data + "logs");
  ASSERT_EQ(::symlink(victim.toUtf8().constData(), (m_data + "logs/upload.dat").toUtf8().constData()), 0);
  const QString other = m_data + "logs/p2p.dat";
  writeFile(other, "nobody's");
  if (::geteuid() == 0) ASSERT_EQ(::chown(other.toUtf8().constData(), getpwnam("nobody")->pw_uid, 0), 0);

  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(VX_UPLOAD, {"--act", "0"});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(readAll(victim), "victim");
  EXPECT_TRUE(QFileInfo(m_data + "logs/upload.dat").isSymLink());
  if (::geteuid() == 0) EXPECT_EQ(readAll(other), "nobody's");
}

// The player channel is one per user: two users' players listen side by side in one temporary folder, and
// vexoUpdate does not talk to a process of another user that listens under its user's name.
TEST_F(ProgramLifeTest, ThePlayerChannelIsEachUsersOwn) {
  VX_REQUIRE(!vxtest::userSwitch("nobody").isEmpty(), true, "no switch to user nobody");
  QTemporaryDir dir(QDir::tempPath() + "/vexo-life-XXXXXX");
  ASSERT_TRUE(dir.isValid());
  const QString shared = sharedFolder(dir);
  QProcessEnvironment env = environment();
  env.insert("TMPDIR", shared);
  const QString nobodyUid = QString::number(getpwnam("nobody")->pw_uid);
  const QString ownUid = QString::number(::geteuid());

  // nobody's player, then a listener of nobody's under this user's name.
  QProcess nobodyPlayer;
  nobodyPlayer.setProcessEnvironment(env);
  const QStringList asNobody = vxtest::userSwitch("nobody");
  nobodyPlayer.start(asNobody.first(), asNobody.mid(1) + QStringList{VX_PLAYER});
  QByteArray nobodyOut;
  ASSERT_TRUE(waitUntil([&] {
    nobodyOut += nobodyPlayer.readAllStandardOutput();
    return nobodyOut.contains("listening local:vexo_interfaces_v8-" + nobodyUid.toUtf8());
  }, 20000)) << nobodyOut.constData() << nobodyPlayer.readAllStandardError().constData();

  QProcess squatter;
  squatter.setProcessEnvironment(env);
  const QString socket = shared + "/vexo_interfaces_v8-" + ownUid;
  squatter.start(asNobody.first(), asNobody.mid(1) + QStringList{"/usr/bin/python3", "-c",
      QString("import socket,time\ns=socket.socket(socket.AF_UNIX)\ns.bind('%1')\ns.listen(5)\nprint('up',flush=True)\n"
              "c=[]\nwhile True:\n  c.append(s.accept()[0])\n").arg(socket)});
  ASSERT_TRUE(waitUntil([&] { return squatter.readAllStandardOutput().contains("up") || QFileInfo::exists(socket); }, 20000));

  QProcess update;
  update.setProcessEnvironment(env);
  update.start(VX_UPDATE, QStringList());
  EXPECT_TRUE(waitUntil([&] { return log("update.dat").contains("player channel refused"); }, 30000))
      << log("update.dat").constData();
  update.kill();
  update.waitForFinished(10000);
  squatter.kill();
  squatter.waitForFinished(10000);
  QFile::remove(socket);

  // This user's own player under its name beside nobody's: both listen, and vexoUpdate hears its own.
  QProcess ownPlayer;
  ownPlayer.setProcessEnvironment(env);
  ownPlayer.start(VX_PLAYER, QStringList());
  QByteArray ownOut;
  ASSERT_TRUE(waitUntil([&] {
    ownOut += ownPlayer.readAllStandardOutput();
    return ownOut.contains("listening local:vexo_interfaces_v8-" + ownUid.toUtf8());
  }, 20000)) << ownOut.constData();
  QFile::remove(m_data + "logs/update.dat");
  update.start(VX_UPDATE, QStringList());
  ASSERT_TRUE(waitUntil([&] { return log("update.dat").contains("suc : 1"); }, 30000)) << log("update.dat").constData();
  const QByteArray hello = R"({"src":"player","act":"hello","data":{}})";
  EXPECT_TRUE(waitUntil([&] {
    ownPlayer.write(hello + "\n");
    ownPlayer.waitForBytesWritten(1000);
    return waitUntil([&] { return log("update.dat").contains("rcv ipc msg : " + hello); }, 500);
  }, 30000)) << log("update.dat").constData();
  EXPECT_FALSE(log("update.dat").contains("player channel refused"));
  update.kill();
  update.waitForFinished(10000);
  ownPlayer.kill();
  ownPlayer.waitForFinished(10000);
  nobodyPlayer.kill();
  nobodyPlayer.waitForFinished(10000);
}

}  // namespace
