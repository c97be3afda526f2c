/*
 * Tests the start of other programs: the splitting of Windows command lines, the process handles,
 * and the helpers that find and open applications. Most fixture tests copy a stub program into the
 * test's own folder and launch it. The stub writes its arguments to the file named by VX_STUB_OUT,
 * and stubArgs() reads them back, so the checks cover what the child received. Launch records and
 * the captured log cover what the child cannot see, such as the window mode and error paths.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "framework/tarn/TarnAppUtil.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/KRegister.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/LogCapture.h"
#include "vxplatform/process.h"
#include "vxplatform/testing/process.h"
#include "win/windows.h"

namespace {

// Children inherit the VX_STUB_* variables, so a test sets them before the launch they should
// affect.
class LaunchTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    // A static value would otherwise carry over from one test to the next in the same process.
    KRegister::s_nIsWow64 = -1;
    ASSERT_TRUE(QDir().mkpath(appDataFolder() + "/VEXO"));
    m_out = root() + "/stub.out";
    qputenv("VX_STUB_OUT", m_out.toUtf8());
    // Values left in the environment would delay the stub or change its exit code.
    qunsetenv("VX_STUB_SLEEP_MS");
    qunsetenv("VX_STUB_EXIT");
  }
  void TearDown() override {
    vxplatform::stopRecordingLaunches();
    // A test's handler may capture its local variables by reference, so it must not outlive that
    // test.
    vxplatform::setShellExecuteHandler(L"runas", nullptr);
    qunsetenv("VX_STUB_OUT");
    qunsetenv("VX_STUB_SLEEP_MS");
    qunsetenv("VX_STUB_EXIT");
    LoggedTest::TearDown();
  }

  // The arguments the stub received (argv[0] dropped); empty when it did not run.
  QStringList stubArgs() {
    // After ten seconds without a file the marker "<not run>" comes back, which no test can
    // mistake for a run without arguments. The stub renames a finished file into place, so
    // existence means complete.
    if (!vxtest::waitUntil([this] { return QFile::exists(m_out); }, 10000)) return {"<not run>"};
    QFile f(m_out);
    if (!f.open(QIODevice::ReadOnly)) return {"<unreadable>"};
    QList<QByteArray> parts = f.readAll().split('\0');
    f.close();
    // Removing the file makes the next call wait for the next launch instead of reading this one
    // again.
    QFile::remove(m_out);
    QStringList out;
    // Entry 0 is the process id, entry 1 is argv[0], and the final NUL leaves an empty last part.
    // Arguments a and b give five parts, of which 2 and 3 are kept.
    for (int i = 2; i < parts.size() - 1; ++i) out << QString::fromUtf8(parts[i]);
    return out;
  }

  // Copies the stub under the given name and returns its path. The checks are EXPECT_* because
  // ASSERT_* needs a void function. QFile::copy does not overwrite, so a name can be used once per
  // folder. Without the execute permission the file exists but cannot be started directly.
  QString copyStub(const QString& folder, const QString& name, bool executable = true) {
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/" + name;
    EXPECT_TRUE(QFile::copy(QStringLiteral(VX_ARG_STUB), path));
    if (!executable) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
  }

  // The log as text.
  QString logText() const { return QString::fromUtf8(LoggedTest::logText()); }

  // A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
  static void setInstPath(const wchar_t* key, const QString& folder) {
    ASSERT_TRUE(CommonUtil::setAppReg(L"InstPath", CStringW(folder.toStdWString()), key, HKEY_LOCAL_MACHINE));
  }

  // Returns the state letter from /proc, or 0 when the entry cannot be read.
  static char processState(DWORD pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The program name stands in parentheses and may hold ")" itself, so the last one counts: in
    // "12 (a) b) S 1" it is at 8 and the state at 10.
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat[close + 2] : 0;
  }
  // A zombie has exited but keeps its /proc entry until its parent reaps it, so Z counts as ended.
  static bool ended(DWORD pid) {
    char s = processState(pid);
    return s == 0 || s == 'Z' || s == 'X';
  }

  QString m_out;
};

std::wstring w(const QString& s) { return s.toStdWString(); }

}  // namespace

// Before a quote, each pair of backslashes gives one: four and a quote give two and open a quoted
// part, three and a quote give one and a literal quote. Elsewhere backslashes stay as they are. In
// the program name a backslash never escapes a quote, and shell characters are plain text.
TEST(CommandLineSplit, WindowsRules) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> argv;
  } rows[] = {
      {L"\"/a b/x\" --src 1", {L"/a b/x", L"--src", L"1"}},
      {L"\"/a b/x\" ", {L"/a b/x"}},
      {L"x a\"b c\"d", {L"x", L"ab cd"}},
      {L"x \"a\\\"b\"", {L"x", L"a\"b"}},
      {L"x a\\\\\\\\\"b c\"", {L"x", L"a\\\\b c"}},
      {L"x a\\\\\\\"b", {L"x", L"a\\\"b"}},
      {L"x a\\b\\", {L"x", L"a\\b\\"}},
      {L"x \"\" y", {L"x", L"", L"y"}},
      {L"x \"a\"\"b\" c", {L"x", L"a\"b", L"c"}},
      {L"x \"open end", {L"x", L"open end"}},
      {L"\"a\"b c", {L"ab", L"c"}},
      {L"\"a\\\" b", {L"a\\", L"b"}},
      {L"x\t$(id) ; rm -rf / | cat `id` > f", {L"x", L"$(id)", L";", L"rm", L"-rf", L"/", L"|", L"cat", L"`id`", L">", L"f"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(vxplatform::splitCommandLine(r.line), r.argv) << QString::fromWCharArray(r.line).toStdString();
  }
}

TEST_F(LaunchTest, RunAppPassesArgumentsAsWindowsSplitsThem) {
  // The blank in the folder shows that the program path is quoted.
  const QString program = copyStub(root() + "/with blank", "prog");
  vxplatform::recordLaunches();
  const wchar_t* args = L"--src 1 --param \"a b\" \"$(touch pwned)\" 'x' ; \"q\\\"uote\"";
  ASSERT_TRUE(CommonUtil::runApp(w(program).c_str(), args, 0, 1, 0));
  EXPECT_EQ(stubArgs(), QStringList({"--src", "1", "--param", "a b", "$(touch pwned)", "'x'", ";", "q\"uote"}));
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));

  ASSERT_TRUE(CommonUtil::runApp(w(program).c_str(), L"", 0, 0, 0));
  EXPECT_EQ(stubArgs(), QStringList());

  const auto records = vxplatform::launchRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].commandLine, L"\"" + w(program) + L"\" " + args);
  EXPECT_EQ(records[0].showWindow, SW_SHOWDEFAULT);
  // The blank after the quoted program stays even without arguments, and splitting makes no empty
  // argument of it.
  EXPECT_EQ(records[1].commandLine, L"\"" + w(program) + L"\" ");
  EXPECT_EQ(records[1].showWindow, SW_HIDE);
}

TEST_F(LaunchTest, RunAppFailures) {
  EXPECT_FALSE(CommonUtil::runApp(w(root() + "/missing").c_str(), L"--src 1", 0, 1, 0));
  const QString log = logText();
  EXPECT_TRUE(log.contains("[info] [CommonUtil::runApp:"));
  EXPECT_TRUE(log.contains("KFunction::RunApp CreateProcessW error:2, wait:0, show:1, path:" + root() +
                           "/missing, cmd:--src 1"));

  // A quote in the path would end the quoted program name early.
  const QString program = copyStub(root(), "prog");
  // Recording starts after the failed launch above, so the empty list speaks for this path alone.
  vxplatform::recordLaunches();
  EXPECT_FALSE(CommonUtil::runApp(w(program + "\" --evil \"").c_str(), L"", 0, 1, 0));
  EXPECT_TRUE(vxplatform::launchRecords().empty());
}

TEST_F(LaunchTest, RunAppWaitAndKill) {
  const QString program = copyStub(root(), "sleeper");
  // The sleep is far longer than the 200 ms wait and the 5 s limit below, so an early end can only
  // come from the kill. The last argument of runApp decides it: 1 ends the program after the wait,
  // 0 leaves it running.
  qputenv("VX_STUB_SLEEP_MS", "30000");
  vxplatform::recordLaunches();
  ASSERT_TRUE(CommonUtil::runApp(w(program).c_str(), L"", 200, 1, 1));
  ASSERT_TRUE(CommonUtil::runApp(w(program).c_str(), L"", 200, 1, 0));
  const auto records = vxplatform::launchRecords();
  ASSERT_EQ(records.size(), 2u);
  const DWORD killed = records[0].processId, spared = records[1].processId;
  EXPECT_TRUE(vxtest::waitUntil([&] { return ended(killed); }, 5000));
  EXPECT_FALSE(ended(spared));
  ::kill(static_cast<pid_t>(spared), SIGKILL);
}

TEST_F(LaunchTest, ProcessHandles) {
  const QString program = copyStub(root(), "prog");
  // CreateProcessW takes a writable buffer for the command line, hence the non-const string.
  std::wstring cmd = L"\"" + w(program) + L"\" x";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  qputenv("VX_STUB_EXIT", "7");
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The thread handle stands for the process here: it can be waited on, and below it also yields
  // the exit code.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 7u);
  // A process that has already ended cannot be terminated, and the call reports that.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  qputenv("VX_STUB_SLEEP_MS", "30000");
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // VX_STUB_EXIT is still 7, so an exit code of 42 can only come from this call.
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(GetExitCodeProcess(pi.hThread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::wstring missing = L"no-such-program-here --x";
  EXPECT_FALSE(CreateProcessW(nullptr, &missing[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(LaunchTest, LumaroHelperArguments) {
  // With true the text travels as one Base64 argument behind a fixed --act 3; with false it is
  // split into arguments as it stands.
  VexoAppUtil::openLumaroApp("--src 1 --act 200", true);
  EXPECT_EQ(stubArgs(), QStringList({"--src", "1", "--act", "3", "--paramb64", "LS1zcmMgMSAtLWFjdCAyMDA="}));

  // Page text travels inside the Base64 argument, whatever it holds.
  const QString hostile = QString::fromUtf8("x\" --act 9 \"$(id) \\\" ; \u00fc");
  VexoAppUtil::openLumaroApp(hostile, true);
  const QStringList args = stubArgs();
  // The index 5 below needs all six arguments.
  ASSERT_EQ(args.size(), 6);
  EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(args[5].toLatin1())), hostile);

  VexoAppUtil::openLumaroApp("--src 1 --act 200", false);
  EXPECT_EQ(stubArgs(), QStringList({"--src", "1", "--act", "200"}));
}

TEST_F(LaunchTest, OpenVexoApp) {
  const wchar_t* key = L"Software\\VEXOPCC";
  VexoAppUtil::openVexoApp("x");
  EXPECT_TRUE(logText().contains("[error] [VexoAppUtil::openVexoApp:"));
  EXPECT_TRUE(logText().contains("PeluTV not found!"));

  const QString folder = root() + "/Program Files/PeluTV";
  copyStub(folder, "PeluTV");
  setInstPath(key, folder);
  VexoAppUtil::openVexoApp("vexopcclient://play?id=1 --src \"a b\"");
  EXPECT_EQ(stubArgs(), QStringList({"vexopcclient://play?id=1", "--src", "a b"}));
  EXPECT_TRUE(logText().contains("runapp succeed"));
}

TEST_F(LaunchTest, OpenVexoAppFallsBackToElevation) {
  const QString folder = root() + "/Program Files/PeluTV";
  const QString player = copyStub(folder, "PeluTV", false);
  // The trailing slash must not double in the path: the handler below expects folder/PeluTV.
  setInstPath(L"Software\\VEXOPCC", folder + "/");

  // Declined by default, as when the user refuses the prompt.
  VexoAppUtil::openVexoApp("--a");
  // Taken before the handler is set, so the missing success lines belong to the declined attempt.
  QString log = logText();
  EXPECT_TRUE(log.contains("ShellExecuteEx failed, errCode = 1223"));
  EXPECT_TRUE(log.contains("user cancled"));
  EXPECT_FALSE(log.contains("shellexecute succeed"));
  EXPECT_FALSE(log.contains("runapp succeed"));

  std::vector<vxplatform::ShellExecuteCall> calls;
  vxplatform::setShellExecuteHandler(L"runas", [&](const vxplatform::ShellExecuteCall& call) {
    calls.push_back(call);
    // ERROR_SUCCESS makes the elevated start count as done, though nothing runs.
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  VexoAppUtil::openVexoApp("--b \"c d\"");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].verb, L"runas");
  EXPECT_EQ(calls[0].file, w(player));
  EXPECT_EQ(calls[0].parameters, L"--b \"c d\"");
  EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
  EXPECT_TRUE(logText().contains("[info] [VexoAppUtil::openVexoApp:"));
  EXPECT_TRUE(logText().contains("shellexecute succeed"));
}

TEST_F(LaunchTest, OpenTarnApp) {
  const wchar_t* key = L"Software\\TARNPCC";
  const QString folder = root() + "/Program Files/Tarn";
  setInstPath(key, folder);
  // A registered folder alone does not count as installed; the program file must be there too.
  EXPECT_FALSE(TarnAppUtil::isTarnAppInstalled());
  TarnAppUtil::openTarnApp("--a");
  EXPECT_TRUE(logText().contains("[error] [TarnAppUtil::openTarnApp:"));
  EXPECT_TRUE(logText().contains("tarnmain.exe not found!"));

  copyStub(folder, "tarnperdant");
  EXPECT_TRUE(TarnAppUtil::isTarnAppInstalled());
  TarnAppUtil::openTarnApp("--a \"b c\"");
  EXPECT_EQ(stubArgs(), QStringList({"--a", "b c"}));
}
