// The hot-update unpack with real packages made by vexoTools -p and unpacked by the program itself: the copy
// into the data folder, the refusals, the bounded wait for the tool and the links that are never followed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QElapsedTimer>
#include <memory>

#include "framework/vexo/upgrade/VexoUpgradeFileUnZipTask.h"
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"
#include "UpgradeFiles.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

namespace {

using upgradetest::readFile;
using upgradetest::writeFile;

struct Outcome {
  bool done = false;
  bool ok = false;
  QJsonObject config;
};

class HotUpdateUnpackTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    m_path = qgetenv("PATH");
    // The program search finds the built tool along PATH (the test binary's folder does not hold it).
    useToolFolder(QFileInfo(VX_TOOLS).absolutePath());
    ASSERT_TRUE(VexoAppUtil::getAppDataPath(dataFolder));
    logic.reset(new VexoUpgradeLogic);
    QObject::connect(logic.get(), &VexoUpgradeLogic::unzipComplete, logic.get(), [this](bool ok, const QJsonObject& config) {
      outcome.done = true;
      outcome.ok = ok;
      outcome.config = config;
    });
  }
  void TearDown() override {
    logic.reset();
    qputenv("PATH", m_path);
    LoggedTest::TearDown();
  }

  void useToolFolder(const QString& folder) { qputenv("PATH", folder.toUtf8()); }

  // Packs res (name -> content) with its description into a package; the release folder beside it.
  QString makePackage(const QMap<QString, QByteArray>& res) {
    const QString package = root() + "/download/hot.7z";
    upgradetest::packHotUpdate(VX_TOOLS, root(), res, package);
    return package;
  }
  QString releaseFolder() const { return root() + "/download/release"; }

  void run(const QString& package, VexoUpgradeFileUnZipTask& task) {
    task.exec(package, releaseFolder());
    EXPECT_FALSE(outcome.done) << "the event is queued";
    ASSERT_TRUE(vxtest::waitUntil([this] { return outcome.done; }, 10000));
  }

  // Hears the bus event and turns it into its signal.
  std::unique_ptr<VexoUpgradeLogic> logic;
  Outcome outcome;
  QString dataFolder;

 private:
  QByteArray m_path;
};

TEST_F(HotUpdateUnpackTest, CopiesResIntoDataFolder) {
  writeFile(dataFolder + "top.txt", "old top");
  writeFile(dataFolder + "skin/main.qss", "old qss");
  writeFile(dataFolder + "skin/kept.txt", "kept");
  const QString package = makePackage({{"upgradeConfig.json", R"({"updateType": "4", "extra": 7})"},
                                       {"top.txt", "new top"},
                                       {"skin/main.qss", "new qss"},
                                       {"skin/img/logo.svg", "<svg/>"},
                                       {".hidden", "h"}});
  VexoUpgradeFileUnZipTask task;
  run(package, task);

  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.config.value("extra").toInt(), 7);
  EXPECT_TRUE(outcome.config.contains("version"));
  EXPECT_TRUE(outcome.config.value("version").isNull());
  EXPECT_EQ(readFile(dataFolder + "top.txt"), "old top");
  EXPECT_EQ(readFile(dataFolder + "skin/main.qss"), "new qss");
  EXPECT_EQ(readFile(dataFolder + "skin/kept.txt"), "kept");
  EXPECT_EQ(readFile(dataFolder + "skin/img/logo.svg"), "<svg/>");
  EXPECT_FALSE(QFileInfo::exists(dataFolder + ".hidden"));
  EXPECT_EQ(QJsonDocument::fromJson(readFile(dataFolder + "upgradeConfig.json")).object().value("extra").toInt(), 7);
  EXPECT_TRUE(QFileInfo::exists(releaseFolder() + "/packet.xml"));

  // A second update keeps the first description at the top of the data folder; its release folder counts as
  // unpacked, so no tool is needed.
  writeFile(releaseFolder() + "/res/upgradeConfig.json", R"({"updateType": 4, "version": "2.0"})");
  useToolFolder(root() + "/nothing");
  outcome = Outcome();
  run(package, task);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.config.value("version").toString(), "2.0");
  EXPECT_EQ(QJsonDocument::fromJson(readFile(dataFolder + "upgradeConfig.json")).object().value("extra").toInt(), 7);
}

TEST_F(HotUpdateUnpackTest, RefusedPackagesRaiseFailure) {
  struct Case {
    const char* name;
    QByteArray config;
    bool tool;
    const char* line;
  };
  const Case cases[] = {
      {"kind 2", R"({"updateType": 2})", true, "updateType=2,目前不支持！"},
      {"kind 0 text", R"({"updateType": "0"})", true, "updateType=0,目前不支持！"},
      {"no tool", R"({"updateType": 4})", false, "end extract zip, code = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(releaseFolder()).removeRecursively();
    QDir(root() + "/build").removeRecursively();
    const QString package = makePackage({{"upgradeConfig.json", c.config}, {"a.txt", "a"}});
    useToolFolder(c.tool ? QFileInfo(VX_TOOLS).absolutePath() : root() + "/nothing");
    outcome = Outcome();
    VexoUpgradeFileUnZipTask task;
    run(package, task);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.config.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFolder + "a.txt"));
    EXPECT_TRUE(logText().contains(c.line)) << logText().toStdString();
  }
}

TEST_F(HotUpdateUnpackTest, HungToolIsKilledAndItsFolderRemoved) {
  const QString stubFolder = root() + "/stub";
  writeFile(stubFolder + "/vexoTools", "#!/bin/sh\nmkdir -p \"${4#--op=}/res\"\ntouch \"${4#--op=}/packet.xml\"\n"
                                       "echo '{\"updateType\":4}' > \"${4#--op=}/res/upgradeConfig.json\"\n"
                                       "exec sleep 60\n");
  QFile(stubFolder + "/vexoTools").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  useToolFolder(stubFolder + ":/bin:/usr/bin");
  VexoUpgradeFileUnZipTask task;
  task.setToolWaitMs(1500);
  QElapsedTimer timer;
  timer.start();
  run(root() + "/download/hot.7z", task);
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.config.isEmpty());
  // What the tool left half done is never taken as unpacked later.
  EXPECT_FALSE(QFileInfo::exists(releaseFolder()));
}

TEST_F(HotUpdateUnpackTest, LinksAreNeverFollowed) {
  const QString outside = root() + "/outside";
  QDir().mkpath(outside);
  writeFile(releaseFolder() + "/packet.xml", "<packet/>");
  writeFile(releaseFolder() + "/res/upgradeConfig.json", R"({"updateType": 4})");
  writeFile(releaseFolder() + "/res/skin/a.txt", "a");
  ASSERT_TRUE(QFile::link(outside, releaseFolder() + "/res/skin/out"));
  VexoUpgradeFileUnZipTask task;
  run(root() + "/download/hot.7z", task);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(QFileInfo::exists(dataFolder + "skin"));

  // A link in the data folder where a package folder would go is not written through either.
  QFile::remove(releaseFolder() + "/res/skin/out");
  QDir().mkpath(dataFolder);
  ASSERT_TRUE(QFile::link(outside, dataFolder + "skin"));
  outcome = Outcome();
  run(root() + "/download/hot.7z", task);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(QDir(outside).isEmpty());
}

}  // namespace
