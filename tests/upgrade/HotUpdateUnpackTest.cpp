// The hot-update unpack with real packages made by vexoTools -p and unpacked by the program itself: the copy
// into the data folder, the refusals, the bounded wait for the tool and the links that are never followed.
#include <gtest/gtest.h>

#include <QCryptographicHash>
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
#include "support/SmallDisk.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/process.h"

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

  // Packs res (name -> content) with its description into a package of the download folder; the release folder
  // beside it.
  QString makePackage(const QMap<QString, QByteArray>& res, const QString& name = "hot.7z") {
    const QString package = downloadFolder() + name;
    upgradetest::packHotUpdate(VX_TOOLS, root(), res, package);
    return package;
  }
  QString downloadFolder() const { return dataFolder + "download/1_0/"; }
  QString packagePath() const { return downloadFolder() + "hot.7z"; }
  QString releaseFolder() const { return downloadFolder() + "release"; }

  void run(const QString& package, VexoUpgradeFileUnZipTask& task, const QString& release = QString()) {
    task.exec(package, release.isNull() ? releaseFolder() : release);
    EXPECT_FALSE(outcome.done) << "the event is queued";
    ASSERT_TRUE(vxtest::waitUntil([this] { return outcome.done; }, 10000));
  }

  // The release folder as a finished unpack of a package file with that content leaves it.
  void markUnpacked(const QByteArray& package) {
    writeFile(packagePath(), package);
    writeFile(releaseFolder() + "/" + VexoUpgradeFileUnZipTask::kUnpackedMark,
              QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex());
  }
  QString installRecord() const {
    QString folder;
    VexoAppUtil::getDatDir(folder);
    return folder + VexoUpgradeFileUnZipTask::kInstallRecord;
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
  writeFile(packagePath(), "package");
  VexoUpgradeFileUnZipTask task;
  task.setToolWaitMs(1500);
  QElapsedTimer timer;
  timer.start();
  run(packagePath(), task);
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.config.isEmpty());
  EXPECT_TRUE(logText().contains("vexoTools did not end within 1500 ms, killed"));
  // What the tool left half done in a folder it made is never taken as unpacked later.
  EXPECT_FALSE(QFileInfo::exists(releaseFolder()));
}

TEST_F(HotUpdateUnpackTest, LinksAreNeverFollowed) {
  const QString outside = root() + "/outside";
  QDir().mkpath(outside);
  writeFile(releaseFolder() + "/packet.xml", "<packet/>");
  writeFile(releaseFolder() + "/res/upgradeConfig.json", R"({"updateType": 4})");
  writeFile(releaseFolder() + "/res/skin/a.txt", "a");
  markUnpacked("package");
  ASSERT_TRUE(QFile::link(outside, releaseFolder() + "/res/skin/out"));
  VexoUpgradeFileUnZipTask task;
  run(packagePath(), task);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(QFileInfo::exists(dataFolder + "skin"));

  // A link in the data folder where a package folder would go is not written through either.
  QFile::remove(releaseFolder() + "/res/skin/out");
  QDir().mkpath(dataFolder);
  ASSERT_TRUE(QFile::link(outside, dataFolder + "skin"));
  outcome = Outcome();
  run(packagePath(), task);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(QDir(outside).isEmpty());
}

// A failed unpack removes only a release folder that it made itself.
TEST_F(HotUpdateUnpackTest, FailedUnpackKeepsAFolderItDidNotMake) {
  writeFile(releaseFolder() + "/keep.txt", "mine");
  writeFile(packagePath(), "not a package");
  useToolFolder(root() + "/nothing");
  VexoUpgradeFileUnZipTask task;
  run(packagePath(), task);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(readFile(releaseFolder() + "/keep.txt"), "mine");
}

// Only a package below the client's download folder is unpacked, and only into that folder: anything else is
// refused before a tool runs or a file is touched.
TEST_F(HotUpdateUnpackTest, PathsOutsideTheDownloadFolderAreRefused) {
  const QString victim = root() + "/victim";
  writeFile(victim + "/pkg.7z", "package");
  writeFile(victim + "/release/precious.txt", "precious");
  QDir().mkpath(dataFolder + "download");
  ASSERT_TRUE(QFile::link(victim, dataFolder + "download/linked"));
  struct Case {
    const char* name;
    QString package;
    QString release;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"empty package", "", releaseFolder()},
      {"outside", victim + "/pkg.7z", victim + "/release"},
      {"release outside", packagePath(), victim + "/release"},
      {"dot dot", downloadFolder() + QDir(downloadFolder()).relativeFilePath(victim + "/pkg.7z"),
       downloadFolder() + QDir(downloadFolder()).relativeFilePath(victim + "/release")},
      {"through a link", dataFolder + "download/linked/pkg.7z", dataFolder + "download/linked/release"},
      {"the download folder", dataFolder + "download", dataFolder + "download"},
      {"relative", "download/1_0/hot.7z", "download/1_0/release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxplatform::recordLaunches(false);
    outcome = Outcome();
    VexoUpgradeFileUnZipTask task;
    run(c.package, task, c.release);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.config.isEmpty());
    EXPECT_TRUE(vxplatform::launchRecords().empty());
    EXPECT_EQ(readFile(victim + "/release/precious.txt"), "precious");
    EXPECT_EQ(readFile(victim + "/pkg.7z"), "package");
  }
  vxplatform::stopRecordingLaunches();
  EXPECT_TRUE(logText().contains("package refused, not below the download folder: path = , release = "));
  EXPECT_FALSE(logText().contains("start extract zip"));
}

// A package's name reaches the tool inside one argument, whatever it holds.
TEST_F(HotUpdateUnpackTest, PackageNameIsOneArgument) {
  QDir().mkpath(downloadFolder());
  const QString names[] = {"x\" \"--op=elsewhere\" \"y.7z", "a\"b\\ c.7z", "tail\\\\", "\u4f60 %TEMP% $(id).7z"};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    vxplatform::recordLaunches(false);
    outcome = Outcome();
    VexoUpgradeFileUnZipTask task;
    run(downloadFolder() + name, task);
    const auto launches = vxplatform::launchRecords();
    ASSERT_EQ(launches.size(), 1u);
    const std::vector<std::wstring> expected = {L"-e", (QString("--ip=") + downloadFolder() + name).toStdWString(),
                                                (QString("--op=") + releaseFolder()).toStdWString()};
    EXPECT_EQ(std::vector<std::wstring>(launches[0].arguments.begin() + 1, launches[0].arguments.end()), expected);
  }
  vxplatform::stopRecordingLaunches();

  // And the real tool unpacks such a package.
  outcome = Outcome();
  const QString package = makePackage({{"upgradeConfig.json", R"({"updateType": 4})"}, {"q.txt", "q"}}, "hot \"q\" 1.7z");
  VexoUpgradeFileUnZipTask task;
  run(package, task);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(readFile(dataFolder + "q.txt"), "q");
}

// What a killed unpack leaves (the tool's early files, no mark) is never taken as unpacked: the package is
// unpacked again, whatever the offer's MD5, and only then marked.
TEST_F(HotUpdateUnpackTest, FolderWithoutTheMarkIsUnpackedAgain) {
  const QString package = makePackage({{"upgradeConfig.json", R"({"updateType": 4})"},
                                       {"skin/a.txt", "a"},
                                       {"skin/b.txt", "b"},
                                       {"web/index.html", "<html/>"}});
  writeFile(releaseFolder() + "/packet.xml", "<packet/>");
  writeFile(releaseFolder() + "/res/upgradeConfig.json", R"({"updateType": 4})");
  writeFile(releaseFolder() + "/res/skin/a.txt", "");
  // A mark of another package counts for nothing either.
  writeFile(releaseFolder() + "/" + VexoUpgradeFileUnZipTask::kUnpackedMark, "0123456789abcdef0123456789abcdef");
  VexoUpgradeFileUnZipTask task;
  run(package, task);
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(logText().contains("start extract zip"));
  EXPECT_EQ(readFile(dataFolder + "skin/a.txt"), "a");
  EXPECT_EQ(readFile(dataFolder + "skin/b.txt"), "b");
  EXPECT_EQ(readFile(dataFolder + "web/index.html"), "<html/>");
  EXPECT_EQ(readFile(releaseFolder() + "/" + VexoUpgradeFileUnZipTask::kUnpackedMark),
            QCryptographicHash::hash(readFile(package), QCryptographicHash::Md5).toHex());
  EXPECT_FALSE(QFileInfo::exists(installRecord()));
}

// A copy that fails (a folder in the data folder where the package has a file) is a failure, never "UPDATE COPY
// SUCCESS"; its record stays and the next attempt completes it from the release folder.
TEST_F(HotUpdateUnpackTest, FailedCopyIsReportedAndCompletedLater) {
  const QString package = makePackage({{"upgradeConfig.json", R"({"updateType": 4, "version": "2.0"})"},
                                       {"skin/a.txt", "a"},
                                       {"skin/main.qss", "new qss"},
                                       {"skin/z.txt", "z"}});
  QDir().mkpath(dataFolder + "skin/main.qss");
  writeFile(dataFolder + "skin/z.txt", "old z");
  VexoUpgradeFileUnZipTask task;
  run(package, task);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.config.value("version").toString(), "2.0");
  EXPECT_FALSE(logText().contains("UPDATE COPY SUCCESS"));
  EXPECT_TRUE(logText().contains("SUC = 0"));
  EXPECT_TRUE(QFileInfo::exists(installRecord()));
  EXPECT_EQ(readFile(dataFolder + "skin/z.txt"), "old z");

  QDir(dataFolder + "skin/main.qss").removeRecursively();
  outcome = Outcome();
  // Whatever the server offers now (here: nothing), the recorded install completes from the disk.
  EXPECT_TRUE(task.resumeInstall());
  ASSERT_TRUE(vxtest::waitUntil([this] { return outcome.done; }, 10000));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(readFile(dataFolder + "skin/main.qss"), "new qss");
  EXPECT_EQ(readFile(dataFolder + "skin/z.txt"), "z");
  EXPECT_TRUE(logText().contains("UPDATE COPY SUCCESS"));
  EXPECT_FALSE(QFileInfo::exists(installRecord()));
  EXPECT_FALSE(task.resumeInstall()) << "nothing left to complete";

  // A record whose release folder is gone is dropped.
  writeFile(installRecord(), QString(R"({"release":"%1","md5":"00"})").arg(releaseFolder()).toUtf8());
  QDir(releaseFolder()).removeRecursively();
  EXPECT_FALSE(task.resumeInstall());
  EXPECT_FALSE(QFileInfo::exists(installRecord()));
}

// On a full disk (a real size-limited tmpfs) the copy fails, says so, and every file of the data folder keeps its
// old content whole.
TEST_F(HotUpdateUnpackTest, CopyOntoAFullDiskFailsAndKeepsOldFiles) {
  VX_SMALL_DISK(disk, 256 * 1024);
  const QString source = root() + "/release/res/";
  writeFile(source + "upgradeConfig.json", R"({"updateType": 4})");
  writeFile(source + "skin/a.txt", QByteArray(16 * 1024, 'a'));
  writeFile(source + "skin/b.txt", QByteArray(16 * 1024, 'b'));
  writeFile(disk.path() + "/skin/a.txt", "old a");
  writeFile(disk.path() + "/skin/b.txt", "old b");
  ASSERT_TRUE(disk.fill());
  VexoUpgradeFileUnZipTask task;
  EXPECT_FALSE(task.hotUpdateCopy(source, disk.path()));
  EXPECT_EQ(readFile(disk.path() + "/skin/a.txt"), "old a");
  EXPECT_EQ(readFile(disk.path() + "/skin/b.txt"), "old b");
  EXPECT_FALSE(logText().contains("UPDATE COPY SUCCESS"));
  disk.release();
  EXPECT_TRUE(task.hotUpdateCopy(source, disk.path()));
  EXPECT_EQ(readFile(disk.path() + "/skin/b.txt"), QByteArray(16 * 1024, 'b'));
}

}  // namespace
