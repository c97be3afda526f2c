#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include "support/ParallelRuns.h"
#include "support/TestEnv.h"

namespace {

// The output of a program run to its end (at most timeoutMs), with its exit code.
struct ProgramRun {
  int exitCode = -1;
  QString standardOutput;
  QString output;  // standard output, then standard error
};

ProgramRun runProgram(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  process.start(program, arguments);
  ProgramRun result;
  const bool finished = process.waitForFinished(timeoutMs);
  if (!finished) {
    process.kill();
    process.waitForFinished();
  }
  result.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
  result.output = result.standardOutput + QString::fromUtf8(process.readAllStandardError());
  if (!finished) {
    result.output += "\n(timed out)";
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

// The lines of the library that reached the host's standard output by themselves (the host
// prints some of the lines it is given, after "log: ").
QStringList libraryLinesOnStandardOutput(const QString& standardOutput) {
  QStringList lines;
  for (const QString& line : standardOutput.split('\n', Qt::SkipEmptyParts)) {
    if (line.contains("[VXABR") && !line.startsWith("log: ") && !line.startsWith("called after deinit")) {
      lines << line;
    }
  }
  return lines;
}

}  // namespace

TEST(AbrHostTest, OnlyTheInterfaceIsExported) {
  const ProgramRun nm = runProgram("nm", {"-D", "--defined-only", "-C", VX_ABR_LIBRARY}, 30000);
  ASSERT_EQ(nm.exitCode, 0) << nm.output.toStdString();
  QSet<QString> names;
  for (const QString& line : nm.output.split('\n', Qt::SkipEmptyParts)) {
    names.insert(line.section(' ', 2));  // "<address> <kind> <name>"
  }
  QSet<QString> expected;
  for (const char* name : {"vxabr_init", "vxabr_deinit", "vxabr_isInited", "vxabr_runTask", "vxabr_stopTask",
                           "vxabr_setGlobalConfig", "vxabr_setProperty", "vxabr_setSegmentDownloadInfo",
                           "vxabr_setSegmentDownloadInfoEx", "vxabr_getTaskDelegate", "vxabr_enableAbrCheck",
                           "vxabr_sdkVersion", "VXABR::VXAbr::shared()", "VXABR::VXAbr::init(VXABR::IVXAbrDelegate*)",
                           "VXABR::VXAbr::deinit()", "VXABR::VXAbr::isInited() const",
                           "VXABR::VXAbr::runTask(VXABR::TaskPayload const&, char*, unsigned int)",
                           "VXABR::VXAbr::stopTask(char const*)", "VXABR::VXAbr::setGlobalConfig(char const*)",
                           "VXABR::VXAbr::setProperty(char const*, VXABR::PropertyID, void*, void*)",
                           "VXABR::VXAbr::setSegmentDownloadInfo(char const*, VXABR::SegmentDownloadInfo const&)",
                           "VXABR::VXAbr::setSegmentDownloadInfo(char const*, char const*)",
                           "VXABR::VXAbr::getTaskDelegate(char const*)",
                           "VXABR::VXAbr::enableAbrCheck(char const*, bool)", "VXABR::VXAbr::sdkVersion()",
                           "VXABR::VXAbr::VXAbr()", "VXABR::VXAbr::~VXAbr()",
                           "VXABR::VXAbr::operator=(VXABR::VXAbr const&)", "VXABR::VXAbr::_instance"}) {
    expected.insert(name);
  }
  for (const char* cls : {"IVXAbrDelegate", "IVXAbrTaskDelegate"}) {
    const QString c = QString("VXABR::") + cls;
    expected << c + "::" + cls + "()" << c + "::" + cls + "(" + c + " const&)" << c + "::~" + cls + "()"
             << c + "::operator=(" + c + " const&)" << "vtable for " + c << "typeinfo for " + c
             << "typeinfo name for " + c;
  }
  EXPECT_EQ(names - expected, QSet<QString>()) << "exported beyond the interface";
  EXPECT_EQ(expected - names, QSet<QString>()) << "not exported";
}

TEST(AbrHostTest, AStandInPlayerPlaysScriptedSessions) {
  struct Row {
    const char* scenario;
    int timeoutMs;
  };
  const Row rows[] = {{"codes", 60000},     {"session", 120000},  {"reentry", 120000},
                      {"many", 120000},     {"slowcalls", 120000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    const ProgramRun host = runProgram(VX_ABR_FAKE_HOST, {row.scenario}, row.timeoutMs);
    EXPECT_EQ(host.exitCode, 0) << host.output.toStdString();
    EXPECT_TRUE(host.standardOutput.split(QChar(10)).contains("OK")) << host.output.toStdString();
    // The library never writes to its host's standard output, also not the lines that were still
    // queued when the host de-initialised it from inside a log line.
    EXPECT_EQ(libraryLinesOnStandardOutput(host.standardOutput), QStringList()) << host.output.toStdString();
  }
}

// A host built from the exported header alone links every member that the header declares and
// plays a task through the class VXABR::VXAbr.
TEST(AbrHostTest, AHostBuiltFromTheExportedHeaderAloneLinksAndRuns) {
  const ProgramRun host = runProgram(VX_ABR_HEADER_HOST, {}, 60000);
  EXPECT_EQ(host.exitCode, 0) << host.output.toStdString();
  EXPECT_TRUE(host.standardOutput.split(QChar(10)).contains("OK")) << host.output.toStdString();
  EXPECT_EQ(libraryLinesOnStandardOutput(host.standardOutput), QStringList()) << host.output.toStdString();
}

// A host whose log, request or switch call throws: the library catches it, says so once through
// the log (not for the log call itself) and carries on; nothing ends the host's process.
TEST(AbrHostTest, AHostOperationThatThrowsEndsNothing) {
  for (const char* mode : {"throw-log", "throw-http", "throw-other", "throw-switch"}) {
    SCOPED_TRACE(mode);
    const ProgramRun host = runProgram(VX_ABR_HEADER_HOST, {mode}, 120000);
    EXPECT_EQ(host.exitCode, 0) << host.output.toStdString();
    EXPECT_TRUE(host.standardOutput.split(QChar(10)).contains("OK")) << host.output.toStdString();
  }
}

// A host that plays a task and returns from main without deinit ends with 0, every time, while
// the library's threads are still at work and other cores are busy.
TEST(AbrHostTest, AHostReturningFromMainEndsCleanlyEveryTime) {
  vxtest::ParallelRuns runs;
  runs.program = VX_ABR_HEADER_HOST;
  runs.arguments = QStringList{"return-from-main"};
  const QStringList failures = vxtest::runInParallel(runs);
  EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
}

// The host of the soak run plays tasks until its standard input ends, is told to switch quality while it
// plays, then stops them and ends cleanly.
TEST(AbrHostTest, AStandInPlayerPlaysUntilItsInputEnds) {
  QProcess host;
  host.start(VX_ABR_FAKE_HOST, {"soak"});
  ASSERT_TRUE(host.waitForStarted(30000));
  QByteArray out;
  const QRegularExpression switched(QStringLiteral("cycles \\d+ switches [1-9]"));
  const bool playing = vxtest::waitUntil([&] {
    host.waitForReadyRead(100);
    out += host.readAllStandardOutput();
    return switched.match(QString::fromUtf8(out)).hasMatch();
  }, 60000);
  host.closeWriteChannel();
  const bool finished = host.waitForFinished(60000);
  if (!finished) host.kill();
  out += host.readAllStandardOutput();
  const std::string output = out.toStdString() + host.readAllStandardError().toStdString();
  ASSERT_TRUE(playing) << output;
  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0) << output;
  const QStringList lines = QString::fromUtf8(out).split(QChar(10));
  EXPECT_TRUE(lines.contains("playing")) << output;
  EXPECT_TRUE(lines.contains("OK")) << output;
  EXPECT_EQ(libraryLinesOnStandardOutput(QString::fromUtf8(out)), QStringList()) << output;
}
