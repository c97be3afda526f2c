#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>
#include <vector>

#include "framework/utils/FileUtil.h"
#include "framework/utils/ProcessUtil.h"
#include "support/CallerRead.h"
#include "support/TestEnv.h"
#include "vxplatform/process.h"
#include "vxplatform/testing/restart.h"
#include "vxplatform/testing/services.h"
#include "win/psapi.h"
#include "win/windows.h"
#include "win/winsvc.h"

namespace {

class ProcessUtilTest : public vxtest::PlatformRootTest {
 protected:
  void TearDown() override {
    for (auto& p : m_processes) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
    m_processes.clear();
    PlatformRootTest::TearDown();
  }

  // A name no other test program uses.
  static QString uniqueName(const QString& tag) {
    return QString("vxph%1%2").arg(QCoreApplication::applicationPid()).arg(tag);
  }

  // Copies the helper program to folder/name.
  QString install(const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    EXPECT_TRUE(QFile::copy(VX_PROCESS_HELPER, path)) << path.toStdString();
    return path;
  }

  QProcess* start(const QString& program, const QStringList& args = {"sleep", "60000"}) {
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess* p = m_processes.back().get();
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(5000)) << program.toStdString();
    return p;
  }

  static bool ends(QProcess* p) { return p->state() == QProcess::NotRunning || p->waitForFinished(5000); }

  static std::wstring w(const QString& s) { return s.toStdWString(); }

 private:
  std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ProcessUtilTest, FindsProcessesByNameAndFolder) {
  const QString name = uniqueName("Find");
  const QString running = install(root() + "/run", name);
  install(root() + "/idle", name);  // the same name, not running
  start(running);

  EXPECT_EQ(ProcessUtil::IsProcessRunningByFile(w(name).c_str()), 1);
  EXPECT_EQ(ProcessUtil::IsProcessRunningByFile(w(name.toUpper()).c_str()), 1);
  EXPECT_EQ(ProcessUtil::IsProcessRunningByFile(w(running).c_str()), 0);  // names carry no folder
  EXPECT_EQ(ProcessUtil::IsProcessRunningByFile(w(uniqueName("None")).c_str()), 0);

  EXPECT_EQ(ProcessUtil::IsProcessRunningByDirectory(w(root() + "/run/").c_str()), 1);
  EXPECT_EQ(ProcessUtil::IsProcessRunningByDirectory(w(root() + "/idle/").c_str()), 0);
  EXPECT_EQ(ProcessUtil::IsProcessRunningByDirectory(w(root() + "/").c_str()), 0);
}

// Processes in app/, app/sub/ and app2/, matched by a folder prefix or an exact image path.
TEST_F(ProcessUtilTest, KillProcessByPath) {
  struct Case {
    const char* name;
    const char* path;  // below the root
    int prefix;
    int killed;
    bool survivors[3];  // app/a, app/sub/b, app2/c still running afterwards
  } cases[] = {
      {"folder prefix ends at a separator", "/app", 1, 2, {false, false, true}},
      {"prefix with a trailing separator", "/app/", 1, 2, {false, false, true}},
      {"exact image path", "/app2/c", 0, 1, {true, true, false}},
      {"a folder without the prefix flag", "/app", 0, 0, {true, true, true}},
      {"nothing there", "/none", 1, 0, {true, true, true}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString base = root() + "/r" + QString::number(round++);
    QProcess* procs[3] = {start(install(base + "/app", uniqueName("a"))), start(install(base + "/app/sub", uniqueName("b"))),
                          start(install(base + "/app2", uniqueName("c")))};
    const QString target = base + (QString(c.path) == "/app2/c" ? "/app2/" + uniqueName("c") : QString(c.path));
    int killed = -1;
    SetLastError(12345);
    EXPECT_EQ(ProcessUtil::KillProcessByPath(w(target).c_str(), &killed, c.prefix), 0);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(killed, c.killed);
    for (int i = 0; i < 3; ++i) {
      const bool running = !procs[i]->waitForFinished(c.survivors[i] ? 100 : 5000);
      EXPECT_EQ(running, c.survivors[i]) << i;
      procs[i]->kill();
      procs[i]->waitForFinished(5000);
    }
  }
  // An empty path matches nothing, even as a prefix.
  int killed = -1;
  EXPECT_EQ(ProcessUtil::KillProcessByPath(L"", &killed, 1), 0);
  EXPECT_EQ(killed, 0);
}

TEST_F(ProcessUtilTest, KillProcessByFileEndsEveryProcessOfTheName) {
  const QString name = uniqueName("Kill");
  QProcess* one = start(install(root() + "/one", name));
  QProcess* two = start(install(root() + "/two", name));
  EXPECT_EQ(ProcessUtil::KillProcessByFile(w(name.toUpper()).c_str()), 1);
  EXPECT_TRUE(ends(one));
  EXPECT_TRUE(ends(two));
  EXPECT_EQ(ProcessUtil::KillProcessByFile(w(name).c_str()), 0);
}

TEST_F(ProcessUtilTest, TerminateByNameAndByFolder) {
  const QString name = uniqueName("Term");
  QProcess* byName = start(install(root() + "/n", name));
  EXPECT_TRUE(ProcessUtil::terminaProcessByName(w(name).c_str()));
  EXPECT_TRUE(ends(byName));

  QProcess* inFolder = start(install(root() + "/f", uniqueName("Dir")));
  QProcess* below = start(install(root() + "/f/deeper", uniqueName("Deep")));
  QProcess* beside = start(install(root() + "/f2", uniqueName("Beside")));
  EXPECT_TRUE(ProcessUtil::terminaProcessByPath(w(root() + "/f/").c_str()));
  EXPECT_TRUE(ends(inFolder));
  EXPECT_TRUE(ends(below));
  EXPECT_EQ(beside->state(), QProcess::Running);
}

TEST_F(ProcessUtilTest, OpenedProcessReportsStillActiveThenItsEnd) {
  QProcess* p = start(install(root() + "/o", uniqueName("Open")));
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(p->processId()));
  ASSERT_NE(process, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(process, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  wchar_t image[MAX_PATH] = {0};
  EXPECT_GT(GetModuleFileNameExW(process, nullptr, image, MAX_PATH), 0u);
  EXPECT_EQ(QString::fromWCharArray(image), root() + "/o/" + uniqueName("Open"));

  ASSERT_TRUE(TerminateProcess(process, 3));
  EXPECT_EQ(WaitForSingleObject(process, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(TerminateProcess(process, 0));
  CloseHandle(process);
  EXPECT_TRUE(ends(p));

  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessUtilTest, RunAppAndGetExitCode) {
  const QString program = install(root() + "/bin", uniqueName("Run"));
  DWORD code = 0;
  EXPECT_EQ(ProcessUtil::runAppAndGetExitCode(w(program).c_str(), L"sleep 60000", &code, 0, 0), 1);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(ProcessUtil::terminaProcessByName(w(uniqueName("Run")).c_str()));

  EXPECT_EQ(ProcessUtil::runAppAndGetExitCode(w(program).c_str(), L"exit 7", &code, 10000, 1), 1);
  EXPECT_EQ(code, 7u);

  code = 99;
  EXPECT_EQ(ProcessUtil::runAppAndGetExitCode(w(root() + "/bin/missing").c_str(), L"", &code, 1000, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(code, 99u);
}

// Each text, whatever it holds, reaches the started program as exactly one argument: the line is split by the
// platform's Windows rules and, for real, by a started program's argv.
TEST_F(ProcessUtilTest, QuotedArgumentsArriveAsGiven) {
  const std::vector<std::wstring> texts = {
      L"plain",
      L"",
      L"two words",
      L"tab\there",
      L"a\"b",
      L"\"",
      L"x\" \"--op=elsewhere\" \"y.7z",
      L"C:\\dir\\",
      L"\\\\server\\share\\a b\\",
      L"back\\\"slash",
      L"\\\\\"",
      L"%PATH% & | < > ^ $HOME `id` ;",
      L"--ip=/tmp/pkg a\"b\\ c.7z",
      L"\u4f60\u597d \u00e9",
      L"line\nfeed",
  };
  const QString program = install(root() + "/bin", uniqueName("Args"));
  const QString out = root() + "/args.out";
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(QString::fromStdWString(text).toStdString());
    const std::wstring quoted = ProcessUtil::quoteArgument(text);
    // Split by the rules the platform starts programs with.
    std::wstring line;
    ASSERT_TRUE(ProcessUtil::buildCommandLine(w(program), {L"args", text, text}, line));
    EXPECT_EQ(vxplatform::splitCommandLine(line), (std::vector<std::wstring>{w(program), L"args", text, text}));
    // Received by a program that was started with it.
    QFile::remove(out);
    DWORD code = 99;
    const std::wstring args = L"args " + ProcessUtil::quoteArgument(w(out)) + L" " + quoted + L" " + quoted;
    ASSERT_EQ(ProcessUtil::runAppAndGetExitCode(w(program).c_str(), args.c_str(), &code, 10000, 0), 1);
    EXPECT_EQ(code, 0u);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray one = QString::fromStdWString(text).toUtf8() + '\0';
    EXPECT_EQ(f.readAll(), one + one);
  }

  // What no command line can carry is refused rather than cut or split.
  std::wstring line = L"left";
  EXPECT_FALSE(ProcessUtil::buildCommandLine(L"/bin/a\"b", {}, line));
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(ProcessUtil::buildCommandLine(w(program), {std::wstring(L"a\0b", 3)}, line));
  DWORD code = 99;
  EXPECT_EQ(ProcessUtil::runAppAndGetExitCode(L"/bin/sh\" -c \"exit 3", L"", &code, 1000, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(code, 99u);
}

// The program file of a running process is in use: it cannot be deleted, so the folder is
// cleared at the next restart, and the program keeps running meanwhile.
// A program started without a wait and without a console of the starter's gets none of the
// starter's standard streams: whoever reads the starter's output gets its end when the starter
// ends, not when the child does.
TEST_F(ProcessUtilTest, DetachedChildDoesNotHoldTheStartersOutput) {
  const char* modes[] = {"detached", "nowindow", "shell"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    const QString pidFile = root() + "/" + mode + ".pid";
    // The child lives for two minutes: a held stream would keep bash well past the wait.
    const vxtest::CallerRead caller = vxtest::readStarterOutput(
        "out=$(\"$0\" \"$1\" \"$2\" \"$3\" 2>&1); echo \"[$out]\"",
        {VX_PROCESS_STARTER, mode, pidFile, VX_PROCESS_HELPER}, [&] { return vxtest::pidInFile(pidFile); });
    EXPECT_TRUE(vxtest::childHoldsNoneOfTheCallersStreams(caller));
    EXPECT_EQ(caller.out, "[started]\n");
    EXPECT_EQ(caller.streams, QStringList({"/dev/null", "/dev/null", "/dev/null"}));
  }
}

TEST_F(ProcessUtilTest, DeleteFolderWithARunningProgram) {
  const QString folder = root() + "/inuse";
  QProcess* p = start(install(folder, uniqueName("Busy")));
  EXPECT_EQ(DeleteFileW(w(folder + "/" + uniqueName("Busy")).c_str()), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(FileUtil::deleteFolder(w(folder).c_str(), 0, 0, 0));
  EXPECT_TRUE(FileUtil::deleteFolder(w(folder).c_str(), 0, 0, 1));
  EXPECT_EQ(vxplatform::pendingFileOperations().size(), 2u);
  EXPECT_EQ(p->state(), QProcess::Running);
  EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(ProcessUtilTest, IsServiceRunningAsksOnlyToQuery) {
  // A service that is not stopped belongs to a live process: this one.
  const DWORD self = GetCurrentProcessId();
  vxplatform::setService({L"UpdateService", 0x10, SERVICE_RUNNING, self, SERVICE_ACCEPT_STOP});
  vxplatform::setService({L"StoppedService", 0x10, SERVICE_STOPPED, 0, 0});
  vxplatform::setService({L"PausedService", 0x10, SERVICE_PAUSED, self, 0});
  vxplatform::setServiceCallerIsAdministrator(false);

  struct Case {
    const wchar_t* name;
    bool running;
  } cases[] = {{L"UpdateService", true}, {L"updateservice", true}, {L"StoppedService", false},
               {L"PausedService", false}, {L"Missing", false}};
  for (const auto& c : cases) EXPECT_EQ(ProcessUtil::isServiceRunning(c.name), c.running);

  // Without administrator rights, full access is refused.
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceW(manager, L"UpdateService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenServiceW(manager, L"Missing", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(manager);

  // A change made through the table is seen by the next query.
  vxplatform::setService({L"UpdateService", 0x10, SERVICE_STOPPED, 0, 0});
  EXPECT_FALSE(ProcessUtil::isServiceRunning(L"UpdateService"));
}

}  // namespace
