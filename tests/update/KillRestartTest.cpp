// vexoUpdate, with the vexoTools it runs, killed (SIGKILL) at random moments of a hot update's download, unpack and
// copy, each kill followed by a restart: right after every kill each installed file is old or new, whole, and
// there is at most one partial download; after the restart the update is installed in full, from the release
// folder on disk even when the server offers nothing any more. The randomness is seeded (VX_KILL_SEED repeats
// a run) and the seed is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

#include "../upgrade/UpgradeFiles.h"
#include "UpdateProcesses.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/upgrade/VexoUpgradeFileUnZipTask.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

namespace {

using upgradetest::readFile;
using upgradetest::writeFile;

const char kCheckPath[] = "/pc/update";
const char kPetPath[] = "/online/pcc/config";
const char kPackagePath[] = "/files/hot.7z";
const char kVersion[] = "3.2.0.7";
constexpr int kFiles = 120;
constexpr int kKills = 21;

enum Phase { Download, Unpack, Copy, kPhases };
const char* const kPhaseNames[] = {"download", "unpack", "copy"};

QByteArray oldContent(int i) { return "old " + QByteArray::number(i) + QByteArray(i % 7 * 100, 'o'); }
QByteArray newContent(int i) { return "new " + QByteArray::number(i) + QByteArray(i % 5 * 300 + 1, 'n'); }
QString fileName(int i) { return QString("pack/f%1.txt").arg(i, 4, 10, QChar('0')); }

// Bytes no compressor shrinks: they make the package's download and unpack take a while.
QByteArray noise(int size, quint32 seed) {
  QByteArray data(size, Qt::Uninitialized);
  QRandomGenerator gen(seed);
  for (int i = 0; i < size; ++i) data[i] = char(gen.generate() & 0xff);
  return data;
}

// The ids of the processes whose parent is `parent`.
QList<qint64> childrenOf(qint64 parent) {
  QList<qint64> out;
  const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // state, then the parent's id
    if (fields.size() > 1 && fields[1].toLongLong() == parent && fields[0] != "Z") out << pid;
  }
  return out;
}

class KillRestartTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    QDir().mkpath(appDataFolder() + "/VEXO");
    ASSERT_TRUE(VexoAppUtil::getAppDataPath(dataFolder));
    ASSERT_TRUE(VexoAppUtil::getDatDir(datFolder));
    socketFolder = root() + "/run";
    QDir().mkpath(socketFolder);
    ASSERT_TRUE(server.start());
    QDir().mkpath(dataFolder + "config");
    QSettings ini(dataFolder + "config/vexoConf.ini", QSettings::IniFormat);
    ini.setValue("setting/upgradeHost", server.baseUrl());
    ini.setValue("setting/petConfigHost", server.baseUrl());
    ini.setValue("DataConfig/UpdateLoopTime", 3600);
    ini.setValue("dynisland/reqlooptime", 3600);
    server.setRoute(kPetPath, vxtest::HttpResponse::text(404, "none"));
  }
  void TearDown() override {
    stop();
    server.stop();
    PlatformRootTest::TearDown();
  }

  QString downloadFolder() const { return dataFolder + "download/" + QString(kVersion).replace('.', '_') + "/"; }
  QString installRecord() const { return datFolder + VexoUpgradeFileUnZipTask::kInstallRecord; }
  QStringList partFiles() const {
    return QDir(downloadFolder()).entryList({".vxdownload-*.part"}, QDir::Files | QDir::Hidden);
  }

  void offer(bool on) {
    if (!on) {
      server.setRoute(kCheckPath, vxtest::HttpResponse::text(404, "none"));
      return;
    }
    vxtest::UpdateOffer o;
    o.updateType = 4;
    o.version = kVersion;
    o.package = package;
    o.packagePath = kPackagePath;
    server.serveUpdateOffer(o);
    // Sent in pieces, so that the download takes a while.
    vxtest::HttpResponse slow = vxtest::HttpResponse::text(200, package, "application/octet-stream");
    slow.chunkSize = 64 * 1024;
    slow.chunkIntervalMs = 20;
    server.setRoute(kPackagePath, slow);
  }

  // The data folder as the player had it before the update.
  void resetData() {
    QDir(dataFolder + "pack").removeRecursively();
    QDir(dataFolder + "download").removeRecursively();
    QFile::remove(installRecord());
    for (int i = 0; i < kFiles; ++i) writeFile(dataFolder + fileName(i), oldContent(i));
    writeFile(dataFolder + "pack/big.bin", "old big");
  }

  void start() {
    update.reset(new QProcess);
    update->setProcessEnvironment(updatetest::programEnvironment(socketFolder));
    update->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    update->start(VX_UPDATE, QStringList());
    ASSERT_TRUE(update->waitForStarted(10000));
  }
  // Kills vexoUpdate and the tool it runs together.
  void stop() {
    if (!update) return;
    const QList<qint64> tools = childrenOf(update->processId());
    update->kill();
    for (qint64 pid : tools) ::kill(static_cast<pid_t>(pid), SIGKILL);
    update->waitForFinished(10000);
    update.reset();
  }

  // What the program is doing now, as the disk and the process table show it.
  bool inPhase(Phase phase) const {
    switch (phase) {
      case Download: return !partFiles().isEmpty();
      case Unpack: return update && !childrenOf(update->processId()).isEmpty();
      case Copy: return QFileInfo::exists(installRecord());
      default: return false;
    }
  }

  // Each package file in the data folder is either its old or its new content, whole; all new when `installed`.
  void expectOldOrNew(bool installed) {
    int fresh = 0;
    for (int i = 0; i < kFiles; ++i) {
      const QByteArray now = readFile(dataFolder + fileName(i));
      ASSERT_TRUE(now == oldContent(i) || now == newContent(i))
          << fileName(i).toStdString() << " holds " << now.size() << " bytes: " << now.left(40).toStdString();
      if (now == newContent(i)) ++fresh;
    }
    const QByteArray big = readFile(dataFolder + "pack/big.bin");
    ASSERT_TRUE(big == "old big" || big == bigContent) << "big.bin holds " << big.size() << " bytes";
    if (installed) EXPECT_EQ(fresh, kFiles);
    // A copy is cut with at most one work file; the next copy of that file takes it up, so they never pile up
    // (the program may be copying again when the test stops it: the offer still stands).
    const QStringList work = QDir(dataFolder + "pack").entryList({"*.vxcopy"}, QDir::Files | QDir::Hidden);
    EXPECT_LE(work.size(), 1) << work.join(' ').toStdString();
    // A cut copy leaves no short copy under a package file's name; its work file (one per name) may stay.
    EXPECT_LE(partFiles().size(), 1) << partFiles().join(' ').toStdString();
  }

  bool installed() const {
    if (QFileInfo::exists(installRecord()) || readFile(dataFolder + "pack/big.bin") != bigContent) return false;
    for (int i = 0; i < kFiles; ++i)
      if (readFile(dataFolder + fileName(i)) != newContent(i)) return false;
    return true;
  }

  QString dataFolder;
  QString datFolder;
  QString socketFolder;
  QByteArray package;
  QByteArray bigContent;
  vxtest::TestHttpServer server;
  std::unique_ptr<QProcess> update;
};

TEST_F(KillRestartTest, KilledAnywhereTheUpdateEndsInstalledInFull) {
  const unsigned seed = qEnvironmentVariableIsSet("VX_KILL_SEED") ? qEnvironmentVariableIntValue("VX_KILL_SEED")
                                                                   : std::random_device()();
  std::cout << "[ seed     ] VX_KILL_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);

  QMap<QString, QByteArray> res;
  res.insert("upgradeConfig.json", R"({"updateType": 4, "version": "3.2.0.7"})");
  for (int i = 0; i < kFiles; ++i) res.insert(fileName(i), newContent(i));
  bigContent = noise(1536 * 1024, seed);
  res.insert("pack/big.bin", bigContent);
  const QString packageFile = root() + "/work/hot.7z";
  upgradetest::packHotUpdate(VX_TOOLS, root() + "/work", res, packageFile);
  package = readFile(packageFile);
  ASSERT_FALSE(package.isEmpty());

  updatetest::Player player(socketFolder);
  ASSERT_TRUE(player.start());

  // Runs without a kill measure how long each phase lasts here. A phase can be too short to be seen on a fast
  // machine (an unpack of a few milliseconds): it is measured again, and one never seen gets no delay.
  qint64 lasted[kPhases] = {0, 0, 0};
  for (int run = 0; run < 3 && std::find(lasted, lasted + kPhases, 0) != lasted + kPhases; ++run) {
    resetData();
    offer(true);
    QElapsedTimer clock;
    clock.start();
    qint64 began[kPhases] = {-1, -1, -1};
    start();
    ASSERT_TRUE(vxtest::waitUntil(
        [&] {
          for (int p = 0; p < kPhases; ++p) {
            const bool now = inPhase(Phase(p));
            if (now && began[p] < 0) began[p] = clock.elapsed();
            if (!now && began[p] >= 0 && lasted[p] == 0) lasted[p] = qMax<qint64>(1, clock.elapsed() - began[p]);
          }
          return installed();
        },
        120000));
    stop();
  }
  for (int p = 0; p < kPhases; ++p)
    std::cout << "[ phase    ] " << kPhaseNames[p] << " lasts " << lasted[p] << " ms"
              << (lasted[p] == 0 ? " (never seen)" : "") << std::endl;
  ASSERT_GT(lasted[Download], 0) << "the download was never seen: the slow answer is not slow";

  int landed[kPhases] = {0, 0, 0};
  for (int kill = 0; kill < kKills; ++kill) {
    const Phase phase = Phase(kill % kPhases);
    // After some kills during the copy the server offers nothing any more: the install completes from the disk.
    const bool offerAfter = !(phase == Copy && kill % 2 == 1);
    SCOPED_TRACE(QString("kill %1 in %2, offer after: %3").arg(kill).arg(kPhaseNames[phase]).arg(offerAfter).toStdString());
    resetData();
    offer(true);
    start();
    ASSERT_TRUE(vxtest::waitUntil(
        [&] {
          // A start that met the single-instance lock of the instance just killed ends at once: start again.
          if (update->state() == QProcess::NotRunning && !installed()) start();
          return inPhase(phase) || installed();
        },
        60000));
    // The phase was seen some time after it began: a kill within its first half lands inside it most of the time.
    const int delay = std::uniform_int_distribution<int>(0, int(lasted[phase] / 2))(random);
    QThread::msleep(static_cast<unsigned long>(delay));
    if (inPhase(phase)) ++landed[phase];
    stop();

    expectOldOrNew(false);
    if (HasFatalFailure()) return;

    offer(offerAfter);
    start();
    ASSERT_TRUE(vxtest::waitUntil([&] { return installed(); }, 60000));
    // The finished install leaves no partial download and no release folder that is not marked finished.
    EXPECT_TRUE(vxtest::waitUntil([&] { return partFiles().isEmpty(); }, 10000)) << partFiles().join(' ').toStdString();
    stop();
    expectOldOrNew(true);
  }
  for (int p = 0; p < kPhases; ++p)
    std::cout << "[ kills    ] " << kPhaseNames[p] << ": " << landed[p] << " landed inside the phase" << std::endl;
  // Phases last differently from run to run (a sanitizer build, a busy machine; an unpack takes a few tens of
  // milliseconds): a quarter of the kills inside the work they aim at is what the run must show.
  EXPECT_GE(landed[Download] + landed[Unpack] + landed[Copy], kKills / 4) << "kills hit the work they aim at";
}

}  // namespace
