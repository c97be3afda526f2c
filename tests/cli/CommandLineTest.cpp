// The programs run as processes with the command lines a person types: the help and the version end at once, an
// argument a program does not know is named on standard error with the usage before anything is done, the console
// takes warnings and errors only unless asked, and a long vexoTools job shows its progress on a terminal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "support/TestEnv.h"

namespace {

struct ProgramRun {
  int code = -1;
  QByteArray out;
  QByteArray err;
};

class CommandLineTest : public vxtest::PlatformRootTest {
 protected:
  // A program of the build by its name, another by its path.
  static QString program(const QString& name) {
    return name.startsWith('/') ? name : QStringLiteral(VX_BIN_DIR "/") + name;
  }

  ProgramRun run(const QString& name, const QStringList& args, const QStringList& extraEnv = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEXO_PLATFORM_ROOT", root());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("VX_VERBOSE");
    for (const QString& pair : extraEnv) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(program(name), args);
    EXPECT_TRUE(p.waitForStarted(20000)) << name.toStdString();
    EXPECT_TRUE(p.waitForFinished(60000)) << name.toStdString() << " did not end";
    ProgramRun r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }

  // Nothing was done: no data folder, no log, no settings below the platform root.
  bool rootUntouched() const { return QDir(root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(); }
};

const QStringList kPrograms{"vexoTools", "vexoUpdate", "vexoUpload", "vxBubble", "vexoservice"};

TEST_F(CommandLineTest, HelpPrintsTheUsageAndEndsAtOnce) {
  for (const QString& name : kPrograms) {
    SCOPED_TRACE(name.toStdString());
    const ProgramRun r = run(name, {"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith("Usage: ")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("--version") || r.out.contains("-v(ersion)")) << r.out.constData();
    EXPECT_FALSE(r.err.contains("info : ")) << r.err.constData();
    EXPECT_TRUE(rootUntouched());
  }
}

TEST_F(CommandLineTest, HelpKeepsThePackagingToolsOptionTexts) {
  const ProgramRun r = run("vexoTools", {"-h"});
  EXPECT_EQ(r.code, 0);
  const QString help = QString::fromUtf8(r.out);
  for (const char* text : {"VexoTools命令行解析", "--op, --outputPath <path>", "文件输出路径。", "-z, --zip",
                           "打zip包，需要传入 outputPath、rootPath、inputpath", "--verbose"}) {
    EXPECT_TRUE(help.contains(QString::fromUtf8(text))) << text;
  }
}

TEST_F(CommandLineTest, VersionPrintsTheBuildsVersion) {
  for (const QString& name : kPrograms) {
    SCOPED_TRACE(name.toStdString());
    const ProgramRun r = run(name, {"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith((name + " " VX_VERSION_EXPECTED).toUtf8())) << r.out.constData();
    // The service's version line is followed by its state, read from the service table.
    if (name != "vexoservice") {
      EXPECT_EQ(r.out, (name + " " VX_VERSION_EXPECTED "\n").toUtf8());
      EXPECT_TRUE(rootUntouched());
    }
  }
}

// Each refused line: the exit code of the program's own rules, the argument named in the first line on standard
// error, the usage after it, and nothing done.
TEST_F(CommandLineTest, AnUnknownArgumentIsNamedWithTheUsageBeforeAnythingIsDone) {
  struct Case {
    QString program;
    QStringList args;
    int code;
    QByteArray named;
  };
  const Case cases[] = {
      // vexoTools ends a refused line with 0: its starters count 1 as success.
      {"vexoTools", {"--frobnicate"}, 0, "frobnicate"},
      {"vexoTools", {"-z", "stray"}, 0, "stray"},
      {"vexoTools", {"-e", "--ip"}, 0, "ip"},
      {"vexoUpdate", {"--frobnicate"}, 1, "frobnicate"},
      {"vexoUpdate", {"stray"}, 1, "stray"},
      {"vexoUpload", {"--frobnicate"}, 1, "frobnicate"},
      {"vexoUpload", {"--act", "abc"}, 1, "--act 'abc'"},
      {"vexoUpload", {"--act", ""}, 1, "--act ''"},
      {"vexoUpload", {"--act", "-1"}, 1, "--act '-1'"},
      {"vexoUpload", {"--act", "99999999999"}, 1, "--act '99999999999'"},
      {"vexoUpload", {"--act", "1", "stray"}, 1, "stray"},
      {"vexoUpload", {"--act"}, 1, "act"},
      // A notice that is not JSON ends with 0.
      {"vxBubble", {"--frobnicate"}, 0, "frobnicate"},
      {"vexoservice", {"--frobnicate"}, 2, "--frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.program + " " + c.args.join(' ')).toStdString());
    const ProgramRun r = run(c.program, c.args);
    EXPECT_EQ(r.code, c.code);
    const QByteArray first = r.err.left(r.err.indexOf('\n'));
    EXPECT_TRUE(first.contains(c.named)) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Usage: ")) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    EXPECT_TRUE(rootUntouched());
  }
}

// vexoUpload's "not a web address" is an error line of its log; its info lines ("act = ...") stay in the file.
TEST_F(CommandLineTest, TheConsoleTakesWarningsAndErrorsUnlessAsked) {
  const QStringList args{"--act", "8", "--param", "not an address"};
  const ProgramRun quiet = run("vexoUpload", args);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_TRUE(quiet.err.contains("error : ")) << quiet.err.constData();
  EXPECT_TRUE(quiet.err.contains("not a web address")) << quiet.err.constData();
  EXPECT_FALSE(quiet.err.contains("info : ")) << quiet.err.constData();
  EXPECT_FALSE(quiet.err.contains("debug : ")) << quiet.err.constData();
  EXPECT_FALSE(quiet.err.contains("init log obj")) << quiet.err.constData();
  QFile log(appDataFolder() + "/VEXO/VEXOPCC/logs/upload.dat");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("act = 8")) << "the log file keeps every line";

  const struct {
    QStringList args;
    QStringList env;
  } asked[] = {{QStringList{"--verbose"} + args, {}}, {args, {"VX_VERBOSE=1"}}};
  for (const auto& a : asked) {
    SCOPED_TRACE((a.args.join(' ') + " " + a.env.join(' ')).toStdString());
    const ProgramRun verbose = run("vexoUpload", a.args, a.env);
    EXPECT_EQ(verbose.code, 0);
    EXPECT_TRUE(verbose.err.contains("info : ")) << verbose.err.constData();
    EXPECT_TRUE(verbose.err.contains("act = 8")) << verbose.err.constData();
    EXPECT_TRUE(verbose.err.contains("error : ")) << verbose.err.constData();
  }
  // VX_VERBOSE=0 asks for nothing.
  const ProgramRun zero = run("vexoUpload", args, {"VX_VERBOSE=0"});
  EXPECT_FALSE(zero.err.contains("info : ")) << zero.err.constData();
}

// A notice program asked for --verbose in front of its message still reads the message.
TEST_F(CommandLineTest, TheNoticeProgramReadsItsMessageAfterItsOptions) {
  const ProgramRun r = run("vxBubble", {"--verbose", "{}"});
  EXPECT_TRUE(r.err.contains("winmain enter, cmd =  {}")) << r.err.constData();
}

class ProgressTest : public CommandLineTest {
 protected:
  // A folder of incompressible files, `mib` MiB in all.
  QString makeTree(int mib) {
    const QString tree = root() + "/tree";
    EXPECT_TRUE(QDir().mkpath(tree + "/sub"));
    QRandomGenerator random(67);
    for (int i = 0; i < mib; ++i) {
      QByteArray bytes(1 << 20, '\0');
      random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
      QFile f(tree + (i % 2 ? "/sub/" : "/") + QString("file%1.bin").arg(i));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    return tree;
  }
};

// vexoTools -z with standard error on a terminal (a pseudo-terminal from script) draws "packing: N%" up to 100%;
// with standard error read by a starter it writes no such line.
TEST_F(ProgressTest, ZipShowsProgressOnATerminalOnly) {
  if (QStandardPaths::findExecutable("script").isEmpty()) GTEST_SKIP() << "script (util-linux) is not installed";
  const QString tree = makeTree(24);
  const QStringList args{"-z", "--op", root() + "/out.7z", "--rp", root(), "--ip", tree};

  QStringList quoted;
  for (const QString& a : QStringList{program("vexoTools")} + args) quoted << "'" + a + "'";
  const ProgramRun terminal = run("/usr/bin/script", {"-qec", quoted.join(' '), "/dev/null"});
  EXPECT_EQ(terminal.code, 1) << terminal.out.constData();
  EXPECT_TRUE(terminal.out.contains("packing:   0%")) << terminal.out.constData();
  EXPECT_TRUE(terminal.out.contains("packing: 100% (24 of 24 MiB)")) << terminal.out.constData();
  EXPECT_FALSE(terminal.out.contains("info : ")) << terminal.out.constData();

  QFile::remove(root() + "/out.7z");
  const ProgramRun piped = run("vexoTools", args);
  EXPECT_EQ(piped.code, 1);
  EXPECT_FALSE(piped.err.contains("packing")) << piped.err.constData();
  EXPECT_TRUE(QFile::exists(root() + "/out.7z"));
}

}  // namespace
