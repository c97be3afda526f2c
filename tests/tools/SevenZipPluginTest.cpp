// The system's 7-Zip plug-in as vexoTools loads it: in use where installed, switched off by
// VX_7Z_PLUGIN=off, and refused (the built-in code then, with a log line) when a check fails.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "7zip/SystemPlugin.h"
#include "SevenZipFixture.h"

namespace {

using vxtest::SevenZipTest;

using vxtest::ToolRun;

class SevenZipPluginTest : public SevenZipTest {
 protected:
  void SetUp() override {
    SevenZipTest::SetUp();
    m_tree = folder("tree");
    // A program file (the writer's choice of filter shows which writer packed) and some text.
    write(m_tree + "/bin/part.so", read(QFileInfo("/usr/lib/x86_64-linux-gnu/liblzma.so.5").canonicalFilePath()));
    write(m_tree + "/bin/notes.txt", QByteArray(20000, 'n'));
  }

  // Runs vexoTools with VX_7Z_PLUGIN (and the fake plug-in's fault) set as given; null: unset.
  static ToolRun runTools(const QStringList& arguments, const char* plugin, const char* fault = nullptr) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VX_7Z_PLUGIN");
    env.remove("VX_FAKE_7Z_FAULT");
    if (plugin) env.insert("VX_7Z_PLUGIN", plugin);
    if (fault) env.insert("VX_FAKE_7Z_FAULT", fault);
    return SevenZipTest::runTools(arguments, QString(), env);
  }

  // The coders of the program file as 7zz lists them.
  static QString programMethod(const QString& archive) {
    QByteArray listing;
    EXPECT_EQ(run7zz({"l", "-ba", "-slt", archive}, &listing), 0) << listing.toStdString();
    QString path;
    for (const QString& line : QString::fromUtf8(listing).split('\n')) {
      if (line.startsWith("Path = ")) path = line.mid(7);
      if (path == "bin/part.so" && line.startsWith("Method = ")) return line.mid(9);
    }
    return QString();
  }

  QString m_tree;
};

// Each way of loading: which writer packs (BCJ2 is 7-Zip's own choice for program code, the
// built-in writer takes BCJ), what the log says, and that the archive unpacks the same way.
TEST_F(SevenZipPluginTest, PacksThroughThePluginOrSaysWhyNot) {
  struct Row {
    const char* what;
    const char* plugin;
    const char* fault;
    bool used;
    const char* log;  // a line part on stderr; null: no line at all
  };
  const std::string fake = VX_FAKE_7Z_PLUGIN;
  const Row rows[] = {
      {"installed", nullptr, nullptr, true, nullptr},
      {"switched off", "off", nullptr, false, nullptr},
      {"missing", "/nonexistent/7z.so", nullptr, false, "7-Zip plug-in /nonexistent/7z.so not used ("},
      {"not a plug-in", "/usr/lib/x86_64-linux-gnu/liblzma.so.5", nullptr, false,
       "not used (a function of its interface is missing)"},
      {"IUnknown with a virtual destructor", fake.c_str(), "interface", false,
       "not used (its IUnknown is not of the form declared here)"},
      {"too old", fake.c_str(), "version", false, "not used (its version is older than 23.01)"},
      {"another interface id", fake.c_str(), "iid", false, "not used (its IID_IInArchive differs)"},
      {"no 7z format", fake.c_str(), "format", false, "not used (it has no 7z format of the class known here)"},
      {"no BCJ2 coder", fake.c_str(), "coder", false, "not used (it has no coder 303011B)"},
      {"no handler made", fake.c_str(), "none", false, "The 7-Zip plug-in made no 7z handler (0x80004001)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QString archive = root() + "/payload.7z";
    QFile::remove(archive);
    const ToolRun pack =
        runTools({"-z", "--op", archive, "--rp", m_tree, "--ip", m_tree + "/bin"}, row.plugin, row.fault);
    ASSERT_EQ(pack.exitCode, 1) << pack.err.toStdString();
    const QString method = programMethod(archive);
    if (row.used) {
      EXPECT_TRUE(method.contains("BCJ2")) << method.toStdString();
    } else {
      EXPECT_TRUE(method.startsWith("BCJ LZMA")) << method.toStdString();
    }
    if (row.log) {
      EXPECT_TRUE(pack.err.contains(row.log)) << pack.err.toStdString();
      EXPECT_TRUE(pack.err.contains("the built-in 7z code takes its place.")) << pack.err.toStdString();
    } else {
      EXPECT_FALSE(pack.err.contains("7-Zip plug-in")) << pack.err.toStdString();
    }

    const QString out = root() + "/out";
    QDir(out).removeRecursively();
    const ToolRun unpack = runTools({"-e", "--ip", archive, "--op", out}, row.plugin, row.fault);
    ASSERT_EQ(unpack.exitCode, 1) << unpack.err.toStdString();
    EXPECT_EQ(read(out + "/bin/part.so"), read(m_tree + "/bin/part.so"));
    EXPECT_EQ(read(out + "/bin/notes.txt"), read(m_tree + "/bin/notes.txt"));
  }
}

// The switch is read whenever a handler is made.
TEST_F(SevenZipPluginTest, TheSwitchTakesEffectAtOnce) {
  const QByteArray previous = qgetenv("VX_7Z_PLUGIN");
  qunsetenv("VX_7Z_PLUGIN");
  const bool installed = sevenzip::pluginInUse();
  EXPECT_TRUE(installed) << "p7zip-full is one of the packages scripts/setup installs";
  if (installed) {
    EXPECT_GE(sevenzip::pluginVersion(), 23u << 16 | 1u);
  }
  qputenv("VX_7Z_PLUGIN", "off");
  EXPECT_FALSE(sevenzip::pluginInUse());
  EXPECT_EQ(sevenzip::pluginVersion(), 0u);
  qunsetenv("VX_7Z_PLUGIN");
  EXPECT_EQ(sevenzip::pluginInUse(), installed);
  if (!previous.isNull()) qputenv("VX_7Z_PLUGIN", previous);
}

}  // namespace
