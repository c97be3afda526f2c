/*
 * Runs the Log singleton against a temporary platform root and reads back what it wrote: the main
 * log, the p2p and web logs beside it, and the echo through Qt's message handler. A test calls
 * init, logs through the macros or methods, and then compares the lines of the files byte by byte.
 * State that outlives a test is the main hazard: the spdlog registry and the Qt handler belong to
 * the whole process, so the fixture clears the first and restores the second. Further tests cover
 * rotation, failing starts, logging from several threads and the small path and name helpers.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QStringList>
#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <thread>
#include <vector>

#include "framework/base/Log.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"
#include "win/windows.h"

namespace {

// Qt debug output captured while a test runs.
std::mutex g_echoMutex;
// Shared by the threads that log and the test that reads, hence the mutex above.
QStringList g_echo;
void captureEcho(QtMsgType, const QMessageLogContext&, const QString& msg) {
  std::lock_guard<std::mutex> lock(g_echoMutex);
  g_echo << msg;
}

// A file that cannot be opened reads as empty, so callers cannot tell a missing log from an empty
// one; tests that care ask QFile::exists.
QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Splits at the line feed and leaves the carriage return on each line, which is why the expected
// texts end in \r. The text "a\r\nb\r\n" splits into "a\r", "b\r" and an empty rest that is
// dropped, leaving two lines. An empty file gives none.
QList<QByteArray> lines(const QString& path) {
  QList<QByteArray> out = readAll(path).split('\n');
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

struct LogProbe {
  // Returns the line number of the LOG_INFO call, which the written line must contain. The return
  // has to stay directly below the call, or the number is off.
  static int emitInfo(const char* text) {
    LOG_INFO("%s %d", text, 42);
    return __LINE__ - 1;
  }
};

class LogTest : public vxtest::PlatformRootTest {
 protected:
  // Logger names are unique in the spdlog registry, and names left by an earlier test would make
  // the next init fail. The platform root is set up first, so the log folder belongs to this test.
  void SetUp() override {
    PlatformRootTest::SetUp();
    spdlog::drop_all();
    {
      std::lock_guard<std::mutex> lock(g_echoMutex);
      g_echo.clear();
    }
    m_previousHandler = qInstallMessageHandler(captureEcho);
  }
  // Undoes SetUp in reverse: the handler is put back first, and the loggers are dropped before the
  // platform root is torn down.
  void TearDown() override {
    qInstallMessageHandler(m_previousHandler);
    spdlog::drop_all();
    PlatformRootTest::TearDown();
  }
  // The path comes back with a trailing separator; callers append "logs/" directly.
  QString dataFolder() {
    QString path;
    VexoAppUtil::getAppDataPath(path);
    return path;
  }
  // Returns a copy made under the lock, so the caller can filter it while other threads go on
  // logging.
  QStringList echoes() {
    std::lock_guard<std::mutex> lock(g_echoMutex);
    return g_echo;
  }

  QtMessageHandler m_previousHandler = nullptr;
};

}  // namespace

// Runs first in this program: the log has not been initialised yet.
TEST(LogBeforeInit, WritesNothingAndEchoesNothing) {
  QtMessageHandler previous = qInstallMessageHandler(captureEcho);
  g_echo.clear();
  LOG_INFO("before init %d", 1);
  LOG_DEBUG_P2P("p2p before init");
  LOG_DEBUG_WEB("web before init");
  qInstallMessageHandler(previous);
  // Looks for this test's own texts and not for an empty list, since other Qt messages may arrive
  // meanwhile.
  for (const QString& e : g_echo) EXPECT_FALSE(e.contains("before init")) << e.toStdString();
  QString data;
  VexoAppUtil::getAppDataPath(data);
  EXPECT_FALSE(QDir(data + "logs").exists());
}

TEST_F(LogTest, LineHasExactFormatAndEcho) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  // The braces and the percent sign arrive as an argument and must come out untouched, neither
  // taken as a placeholder nor as a conversion.
  int line = LogProbe::emitInfo("hello {} 100%");
  const QString file = dataFolder() + "logs/tests.dat";
  QList<QByteArray> written = lines(file);
  ASSERT_EQ(written.size(), 1);
  // The three arg() calls fill %1 to %3 in turn with line, process id and thread id. The "100% 42"
  // in the pattern is left alone because a blank follows its percent sign.
  const QString expected = QString(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[tests\] \[info\] )"
                                   R"(\[LogProbe::emitInfo:%1\] \[%2\]\[%3\] hello \{\} 100% 42\r$)")
                               .arg(line)
                               .arg(GetCurrentProcessId())
                               .arg(GetCurrentThreadId());
  EXPECT_TRUE(QRegularExpression(expected).match(QString::fromUtf8(written[0])).hasMatch())
      << written[0].toStdString();
  // The echo is the level tag and the message joined by one blank.
  QStringList echo = echoes().filter("hello");
  ASSERT_EQ(echo.size(), 1);
  EXPECT_TRUE(echo[0].startsWith("info :  [LogProbe::emitInfo:")) << echo[0].toStdString();
}

TEST_F(LogTest, LevelsFileArgumentAndLongText) {
  // A path with a backslash must lead to the same file as one with a slash; the lines are read
  // from logs/tests.dat below.
  Log::getInstance().init("tests", L"logs\\tests.dat");
  Log& log = Log::getInstance();
  log.log_debug("a.cpp", "C::m", 7, "d%d", 1);
  log.log_warning("a.cpp", "C::m", 7, "same");
  log.log_warning("other.cpp", "C::m", 7, "same");
  log.log_error("a.cpp", "C::m", 7, "%s", "e");
  // Far longer than a usual line buffer; the last check demands the text in full, followed by the
  // line end.
  const std::string big(100000, 'x');
  log.log_info("a.cpp", "C::m", 7, "%s", big.c_str());
  QList<QByteArray> written = lines(dataFolder() + "logs/tests.dat");
  ASSERT_EQ(written.size(), 5);
  EXPECT_TRUE(written[0].contains("[debug] [C::m:7]") && written[0].endsWith("] d1\r"));
  EXPECT_TRUE(written[1].contains("[warning]"));
  // Compares from the logger name on, leaving out the timestamps. The two calls differ just in
  // their file argument, so equal rests show that it is not written.
  EXPECT_EQ(written[1].mid(written[1].indexOf("] [tests]")), written[2].mid(written[2].indexOf("] [tests]")));
  EXPECT_TRUE(written[3].contains("[error]"));
  EXPECT_TRUE(written[4].endsWith(QByteArray::fromStdString(big) + "\r"));
}

TEST_F(LogTest, P2pAndWebLoggers) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  LOG_DEBUG_P2P("peer %d", 5);
  LOG_DEBUG_WEB("page %s", "loaded");
  QList<QByteArray> p2p = lines(dataFolder() + "logs/p2p.dat");
  ASSERT_EQ(p2p.size(), 1);
  EXPECT_TRUE(p2p[0].contains("] [p2p] [debug] [")) << p2p[0].toStdString();
  EXPECT_TRUE(p2p[0].endsWith("peer 5\r"));
  QList<QByteArray> web = lines(dataFolder() + "logs/web.dat");
  ASSERT_EQ(web.size(), 1);
  // A web line has no method and line number: the process and thread ids follow the level
  // directly.
  const QByteArray webTail = QString("] [web] [debug] [%1][%2] page loaded\r")
                                 .arg(GetCurrentProcessId())
                                 .arg(GetCurrentThreadId())
                                 .toUtf8();
  EXPECT_TRUE(web[0].endsWith(webTail)) << web[0].toStdString();
  QStringList echo = echoes();
  // p2p lines go to their file without an echo, while web lines are echoed with a tag of their
  // own.
  EXPECT_TRUE(echo.filter("peer 5").isEmpty());
  ASSERT_EQ(echo.filter("page loaded").size(), 1);
  EXPECT_TRUE(echo.filter("page loaded")[0].startsWith("web:  ["));
}

TEST_F(LogTest, SecondStartAppends) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  LOG_INFO("first");
  // Frees the logger names so that init can register them again, as a new start of the program
  // would. The file stays, and the second line must be added behind the first.
  spdlog::drop_all();
  Log::getInstance().init("tests", L"logs/tests.dat");
  LOG_INFO("second");
  QList<QByteArray> written = lines(dataFolder() + "logs/tests.dat");
  ASSERT_EQ(written.size(), 2);
  EXPECT_TRUE(written[0].endsWith("first\r"));
  EXPECT_TRUE(written[1].endsWith("second\r"));
}

TEST_F(LogTest, RotationKeepsThreeFilesAndOneForWeb) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  const std::string chunk(256 * 1024, 'r');
  // 120 chunks of 256 KiB exceed what may be kept. With 0x500000 bytes, or 5 MiB, per file, the
  // main and p2p logs hold at most 4 x 5 = 20 MiB in the current file and three older ones; web
  // holds 10 MiB in two. The oldest files must therefore have been discarded.
  for (int i = 0; i < 120; ++i) {  // 30 MiB per logger
    LOG_INFO("%s", chunk.c_str());
    LOG_DEBUG_P2P("%s", chunk.c_str());
    LOG_DEBUG_WEB("%s", chunk.c_str());
  }
  const QString logs = dataFolder() + "logs/";
  QDir dir(logs);
  QStringList files = dir.entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files, QStringList({"p2p.1.dat", "p2p.2.dat", "p2p.3.dat", "p2p.dat", "tests.1.dat", "tests.2.dat",
                                "tests.3.dat", "tests.dat", "web.1.dat", "web.dat"}));
  // The limit holds for the line prefixes too: a file is changed before a line would take it over
  // 5 MiB.
  for (const QString& f : files) EXPECT_LE(QFileInfo(logs + f).size(), 0x500000) << f.toStdString();
}

TEST_F(LogTest, TakenNameLeavesThatLoggerAndLaterOnesEmpty) {
  // The p2p name is already registered: the main logger works, p2p and web write nothing.
  auto squatter = spdlog::stdout_color_mt("p2p");
  (void)squatter;
  EXPECT_NO_THROW(Log::getInstance().init("tests", L"logs/tests.dat"));
  LOG_INFO("main works");
  LOG_DEBUG_P2P("lost");
  LOG_DEBUG_WEB("lost too");
  EXPECT_EQ(lines(dataFolder() + "logs/tests.dat").size(), 1);
  // An existing but empty p2p file passes here as well, whereas the web file must not exist at
  // all.
  EXPECT_TRUE(lines(dataFolder() + "logs/p2p.dat").isEmpty());
  EXPECT_FALSE(QFile::exists(dataFolder() + "logs/web.dat"));
}

TEST_F(LogTest, UnopenableMainFileDoesNotThrow) {
  // A folder stands where the main log file would be.
  QDir().mkpath(dataFolder() + "logs/tests.dat");
  EXPECT_NO_THROW(Log::getInstance().init("tests", L"logs/tests.dat"));
  EXPECT_NO_THROW(LOG_ERROR("nowhere"));
  // The failure at the main file ends the setup, so the side logs are not started either.
  EXPECT_FALSE(QFile::exists(dataFolder() + "logs/p2p.dat"));
}

TEST_F(LogTest, SideLoggersTakeLinesFromManyThreads) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  // Keep kThreads at ten or below: the pattern further down expects a single digit after the t.
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LOG_DEBUG_P2P("t%d line %d end", t, i);
        LOG_DEBUG_WEB("t%d line %d end", t, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const char* name : {"logs/p2p.dat", "logs/web.dat"}) {
    QList<QByteArray> written = lines(dataFolder() + name);
    // Exactly 8 x 200 = 1600 lines per file, so no line may be lost or split.
    ASSERT_EQ(written.size(), kThreads * kLines) << name;
    // Anchored at both ends, so two messages mixed within one line would not match unnoticed at
    // its start or end.
    QRegularExpression shape(R"(^\[[^\]]+\] \[(p2p|web)\] \[debug\] .*t\d line \d+ end\r$)");
    for (const QByteArray& l : written) ASSERT_TRUE(shape.match(QString::fromUtf8(l)).hasMatch()) << l.toStdString();
  }
}

namespace {

// Logs `format` with `args` and checks that the line's message is what snprintf makes of them.
template <class... Args>
void expectPrintfText(const QString& file, const char* format, Args... args) {
  SCOPED_TRACE(format);
  // The first call just measures. The buffer gets one byte more for the terminator, which the
  // comparison leaves out by taking n bytes.
  const int n = std::snprintf(nullptr, 0, format, args...);
  ASSERT_GE(n, 0);
  std::vector<char> expected(static_cast<size_t>(n) + 1);
  std::snprintf(expected.data(), expected.size(), format, args...);
  Log::getInstance().log_info("a.cpp", "C::m", 7, format, args...);
  // Takes the last line of the file as the result, so the formatted message must not contain a
  // line feed.
  const QList<QByteArray> written = lines(file);
  ASSERT_FALSE(written.isEmpty());
  const QByteArray& last = written.last();
  // Finds where the message begins. "[C::m:7]" has 8 characters; from its end the next "] " is the
  // one closing the thread id, because the process id is followed by "][" without a blank. Adding
  // 2 skips that bracket and blank.
  const int start = last.indexOf("] ", last.indexOf("[C::m:7]") + 8) + 2;
  EXPECT_EQ(last.mid(start), QByteArray(expected.data(), n) + "\r");
}

}  // namespace

TEST_F(LogTest, MessagesAreWhatPrintfMakes) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  const QString file = dataFolder() + "logs/tests.dat";
  // A null string for %s: the expected text comes from snprintf on the same platform, so its way
  // of printing null is not written into the test.
  const char* none = nullptr;
  expectPrintfText(file, "plain text, %d%% sure", 100);
  expectPrintfText(file, "%d %i %d|%u %u", 0, -42, INT_MIN, 7u, UINT_MAX);
  expectPrintfText(file, "%ld %lld %lu %llu", LONG_MIN, LLONG_MIN, ULONG_MAX, ULLONG_MAX);
  expectPrintfText(file, "%x %X %lx %llX %x", 0xbeefu, 0xbeefu, 0x1234abcdUL, 0xFEDCBA9876543210ULL, -1);
  expectPrintfText(file, "[%s][%s][%c%c]", "text", "", 'o', 'k');
  expectPrintfText(file, "%s", none);
  // Width, precision, sign, pointer and wide-string conversions in one format, to check that
  // arguments stay in step with their conversions.
  expectPrintfText(file, "%5d|%-4s|%05.1f|%.3f|%p|%+d|%%|%ls", 42, "ab", 3.14159, 2.5, static_cast<void*>(nullptr), 3,
                   L"wide");
  expectPrintfText(file, "plain %s then %08x", "first", 255u);
  expectPrintfText(file, "%s", std::string(3000, 'y').c_str());
}

TEST_F(LogTest, ReinitWhileOtherThreadsLog) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop, t] {
      while (!stop.load()) {
        LOG_INFO("t%d busy", t);
        LOG_DEBUG_P2P("t%d busy", t);
        LOG_DEBUG_WEB("t%d busy", t);
      }
    });
  }
  // i runs to 29, which is odd, so the last start writes to logs/odd.dat. The loggers are dropped
  // and recreated while four threads keep using them.
  for (int i = 0; i < 30; ++i) {
    spdlog::drop_all();
    Log::getInstance().init("tests", i % 2 ? L"logs/odd.dat" : L"logs/tests.dat");
  }
  // The lines written after the last start go to its file.
  ASSERT_TRUE(vxtest::waitUntil([&] { return lines(dataFolder() + "logs/odd.dat").size() > 100; }));
  stop = true;
  // The file is read again after the join, when no thread can be in the middle of a line.
  for (auto& th : threads) th.join();
  const QList<QByteArray> written = lines(dataFolder() + "logs/odd.dat");
  // Each line has to be whole, even those written around a restart.
  QRegularExpression shape(R"(^\[[^\]]+\] \[tests\] \[info\] \[.*\] t\d busy\r$)");
  for (const QByteArray& l : written) ASSERT_TRUE(shape.match(QString::fromUtf8(l)).hasMatch()) << l.toStdString();
}

TEST_F(LogTest, HandlerThatLogsKeepsItsText) {
  Log::getInstance().init("tests", L"logs/tests.dat");
  // The handler logs a line of its own before it reads the text it was given.
  static QStringList seen;
  seen.clear();
  // Only this thread's lines: the task threads of earlier tests may still print their own.
  static const QThread* testThread = QThread::currentThread();
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (QThread::currentThread() != testThread) return;
    // This nested line goes to the log file but not back into this handler, since Qt does not
    // enter an installed handler again on the same thread. That is why seen ends with two entries
    // and the file with three lines.
    if (msg.endsWith("outer")) LOG_INFO("inner");
    // Copies the characters after the nested call, so a buffer that call had reused would show the
    // wrong text.
    seen << QString(msg.constData(), msg.size());
  });
  LOG_INFO("outer");
  LOG_INFO("h\xc3\xa9 %s", "\xe4\xb8\xad");
  // Takes the temporary handler out before the checks, since a failing ASSERT leaves the test at
  // once.
  qInstallMessageHandler(captureEcho);
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[0].startsWith("info :  [") && seen[0].endsWith("] outer")) << seen[0].toStdString();
  EXPECT_TRUE(seen[1].endsWith(QString::fromLocal8Bit("] h\xc3\xa9 \xe4\xb8\xad"))) << seen[1].toStdString();
  const QList<QByteArray> written = lines(dataFolder() + "logs/tests.dat");
  ASSERT_EQ(written.size(), 3);
  EXPECT_TRUE(written[0].endsWith("] outer\r"));
  // The inner line comes second, so the outer one was already in the file when its echo ran.
  EXPECT_TRUE(written[1].endsWith("] inner\r"));
}

TEST(LogHelpers, PathRemoveFileSpec) {
  // The cut is made at the last separator of either kind, and the separator goes too: "C:\b.exe"
  // leaves "C:". A bare file name leaves an empty path.
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {{L"/a/b.exe", L"/a"}, {L"C:\\a\\b.exe", L"C:\\a"}, {L"C:\\b.exe", L"C:"}, {L"b.exe", L""}};
  for (const auto& c : cases) {
    CStringW p(c.in);
    Log::getInstance().pathRemoveFileSpec(p);
    EXPECT_EQ(p, CStringW(c.out)) << QString::fromWCharArray(c.in).toStdString();
  }
}

TEST(LogHelpers, ModuleFileNameAndNarrowText) {
  Log& log = Log::getInstance();
  CStringW self = log.GetModuleFileNameW(nullptr);
  EXPECT_EQ(QString::fromWCharArray(self.GetString()), QCoreApplication::applicationFilePath());
  // Any address inside a library identifies it; here a function of Log gives the library that
  // contains the logger.
  HMODULE lib = vxplatform::moduleFromAddress(reinterpret_cast<const void*>(&Log::getInstance));
  EXPECT_TRUE(QString::fromWCharArray(log.GetModuleFileNameW(lib).GetString()).contains("libvxCommon"));
  // The address of a local variable is no module handle, and an unknown handle must give an empty
  // name.
  int notLoaded = 0;
  EXPECT_TRUE(log.GetModuleFileNameW(reinterpret_cast<HINSTANCE>(&notLoaded)).IsEmpty());
  EXPECT_EQ(log.wstringToString(L"h\u00e9llo"), "h\xc3\xa9llo");
  EXPECT_EQ(log.wstringToString(L""), "");
}

TEST(LogHelpers, QualifiedMethodNames) {
  // The inputs have the form of the compilers' pretty function names. The return type, parameters,
  // trailing const and the "[with T = int]" part are removed, and unnamed namespaces disappear in
  // both spellings, also inside template arguments. For operator() the first pair of parentheses
  // is part of the name and has to stay.
  struct Case {
    const char* pretty;
    const char* name;
  } cases[] = {
      {"void VexoAppUtil::getDatDir(QString&)", "VexoAppUtil::getDatDir"},
      {"static bool VexoAppUtil::getAppDataPath(std::wstring&)", "VexoAppUtil::getAppDataPath"},
      {"int main(int, char**)", "main"},
      {"std::map<int, int> ns::Foo<T>::bar(int) [with T = int]", "ns::Foo<T>::bar"},
      {"Log::Log()", "Log::Log"},
      {"int {anonymous}::Probe::run()", "Probe::run"},
      {"static int (anonymous namespace)::Probe::run(const char *)", "Probe::run"},
      {"void ns::(anonymous namespace)::Q<(anonymous namespace)::T>::go()", "ns::Q<T>::go"},
      {"bool A::operator()(int) const", "A::operator()"},
      {"const char* X::name() const", "X::name"},
  };
  for (const auto& c : cases) EXPECT_EQ(vxlog::qualifiedMethod(c.pretty), c.name) << c.pretty;
}
