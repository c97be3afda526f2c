// vexoUpdate run as a process against the stand-in player and the test server: the offers it forwards, the
// hot update it installs, the desktop-pet answer, the exit message, the single instance and a player that is not
// there yet.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include <unistd.h>

#include "../upgrade/UpgradeFiles.h"
#include "UpdateProcesses.h"
#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "win/registry.h"

namespace {

const char kCheckPath[] = "/pc/update";
const char kPetPath[] = "/online/pcc/config";
const char kExitMessage[] = R"({"act":"act_ipc_exit","data":{},"src":"player"})";
#ifndef VX_EXIT_LIMIT_MS
#define VX_EXIT_LIMIT_MS 1000
#endif
// How soon the program ends after the exit message.
const int kExitLimitMs = VX_EXIT_LIMIT_MS;

using updatetest::Player;
using updatetest::programEnvironment;

class UpdateProgramTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    QDir().mkpath(appDataFolder() + "/VEXO");
    ASSERT_TRUE(VexoAppUtil::getAppDataPath(dataFolder));
    socketFolder = root() + "/run";
    QDir().mkpath(socketFolder);
    ASSERT_TRUE(server.start());
    setIni("setting/upgradeHost", server.baseUrl());
    setIni("setting/petConfigHost", server.baseUrl());
    // The shortest intervals: should a first request run out of time on a slow machine before the channel is
    // up (see serveGated), the next one comes.
    setIni("DataConfig/UpdateLoopTime", 30);
    setIni("dynisland/reqlooptime", 60);
    server.setRoute(kCheckPath, vxtest::HttpResponse::text(404, "none"));
    server.setRoute(kPetPath, vxtest::HttpResponse::text(404, "none"));
  }
  void TearDown() override {
    for (auto& p : programs) {
      p->kill();
      p->waitForFinished(5000);
    }
    programs.clear();
    server.stop();
    PlatformRootTest::TearDown();
  }

  void setIni(const QString& key, const QVariant& value) {
    QDir().mkpath(dataFolder + "config");
    QSettings ini(dataFolder + "config/vexoConf.ini", QSettings::IniFormat);
    ini.setValue(key, value);
  }
  QSettings storedIni() { return {dataFolder + "config/vexoConf.ini", QSettings::IniFormat}; }
  QByteArray updateLog() const {
    QFile f(dataFolder + "logs/update.dat");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QProcess& startUpdate() {
    programs.emplace_back(new QProcess);
    QProcess& p = *programs.back();
    p.setProcessEnvironment(programEnvironment(socketFolder));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // a sanitizer's report shows in the test output
    p.start(VX_UPDATE, QStringList());
    EXPECT_TRUE(p.waitForStarted(10000));
    return p;
  }

  // Sends harmless messages until vexoUpdate logs one: from then on its replica is connected to the player.
  bool waitConnected(Player& player) {
    QElapsedTimer sinceProbe;
    int probes = 0;
    return vxtest::waitUntil(
        [&] {
          if (probes == 0 || sinceProbe.elapsed() > 200) {
            player.send(QString(R"({"act":"act_probe","data":{"n":%1},"src":"player"})").arg(++probes));
            sinceProbe.restart();
          }
          return updateLog().contains("rcv ipc msg : {\"act\":\"act_probe\"");
        },
        30000);
  }

  // The answer of `path` waits until open() (at most 20 s): messages sent before the player's channel is
  // connected would be lost.
  void serveGated(const QByteArray& path, const QByteArray& answer) {
    std::shared_ptr<std::atomic<bool>> gate = m_gate;
    server.setHandler(path, [gate, answer](const vxtest::HttpRequest&) {
      QElapsedTimer waited;
      waited.start();
      while (!gate->load() && waited.elapsed() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return vxtest::HttpResponse::text(200, answer, "application/json");
    });
  }
  void open() { m_gate->store(true); }

  // Starts the player and vexoUpdate, waits until the channel is connected and lets the server answer; null
  // when either step failed.
  QProcess* startConnected(Player& player) {
    if (!player.start()) return nullptr;
    QProcess& update = startUpdate();
    if (!waitConnected(player)) return nullptr;
    open();
    return &update;
  }

  // The exit message ends vexoUpdate with exit code 0.
  void expectExitByMessage(Player& player, QProcess& update) {
    player.send(kExitMessage);
    ASSERT_TRUE(update.waitForFinished(10000));
    EXPECT_EQ(update.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(update.exitCode(), 0);
  }

  QString dataFolder;
  QString socketFolder;
  vxtest::TestHttpServer server;
  std::vector<std::unique_ptr<QProcess>> programs;

 private:
  std::shared_ptr<std::atomic<bool>> m_gate = std::make_shared<std::atomic<bool>>(false);
};

// The members of a message that vexoUpdate sent, in the order written, and its source.
void expectOwnMessage(const QString& text) {
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  EXPECT_EQ(message.keys(), QStringList({"act", "data", "src"}));
  EXPECT_EQ(message.value("src").toString(), "source_ipc_update");
  EXPECT_TRUE(message.value("data").isObject());
  EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Compact), text.toUtf8()) << "compact";
}

TEST_F(UpdateProgramTest, InstallerOfferEndsInDownloadMessage) {
  vxtest::UpdateOffer offer;
  offer.updateType = 2;
  offer.version = "7.1.0.3";
  offer.package = QByteArray("installer ") + QByteArray(50000, 'i');
  serveGated(kCheckPath, server.serveUpdateOffer(offer));
  Player player(socketFolder);
  QProcess* update = startConnected(player);
  ASSERT_TRUE(update);

  ASSERT_TRUE(vxtest::waitUntil([&] { return !player.receivedOf("act_ipc_upgrade_change").isEmpty(); }, 90000));
  const QJsonObject data = player.receivedOf("act_ipc_upgrade_change").first().value("data").toObject();
  EXPECT_EQ(data.value("updateType").toInt(), 2);
  EXPECT_EQ(data.value("version").toString(), "7.1.0.3");
  EXPECT_EQ(data.value("url").toString(), server.url("/files/vexo_setup.exe").toString());
  EXPECT_EQ(upgradetest::readFile(dataFolder + "download/7_1_0_3/vexo_setup.exe"), offer.package);
  for (const QString& text : player.received()) expectOwnMessage(text);

  expectExitByMessage(player, *update);
  EXPECT_EQ(player.receivedOf("act_ipc_upgrade_change").size(), 1);
}

TEST_F(UpdateProgramTest, HotUpdateOfferEndsInUnpackMessageAndInstalledFiles) {
  const QString package = root() + "/work/hot.7z";
  upgradetest::packHotUpdate(VX_TOOLS, root() + "/work",
                             {{"upgradeConfig.json", R"({"updateType": 4, "resVersion": "3.1.0.58"})"},
                              {"skin/main.qss", "new qss"},
                              {"web/index.html", "<html/>"}},
                             package);
  upgradetest::writeFile(dataFolder + "skin/main.qss", "old qss");
  vxtest::UpdateOffer offer;
  offer.updateType = 4;
  offer.version = "3.1.0.58";
  offer.package = upgradetest::readFile(package);
  offer.packagePath = "/files/hot.7z";
  ASSERT_FALSE(offer.package.isEmpty());
  serveGated(kCheckPath, server.serveUpdateOffer(offer));
  Player player(socketFolder);
  QProcess* update = startConnected(player);
  ASSERT_TRUE(update);

  ASSERT_TRUE(vxtest::waitUntil([&] { return !player.receivedOf("act_ipc_upgrade_change").isEmpty(); }, 90000));
  const QJsonObject data = player.receivedOf("act_ipc_upgrade_change").first().value("data").toObject();
  EXPECT_EQ(data.value("resVersion").toString(), "3.1.0.58") << "the package's description, not the offer";
  EXPECT_EQ(upgradetest::readFile(dataFolder + "skin/main.qss"), "new qss");
  EXPECT_EQ(upgradetest::readFile(dataFolder + "web/index.html"), "<html/>");
  EXPECT_TRUE(updateLog().contains("onUnzipComplete,1"));

  expectExitByMessage(player, *update);
  // The download itself of a hot update is not announced.
  EXPECT_EQ(player.receivedOf("act_ipc_upgrade_change").size(), 1);
}

TEST_F(UpdateProgramTest, PetAnswerLandsInSettingsAndMessage) {
  ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"5.0.2", L"Software\\VXLUMARO", HKEY_CURRENT_USER));
  serveGated(kPetPath, R"({"code":200,"data":{"pccSwitch":1,"loopTime":"900","dynamicIslandEntrance":true,)"
                       R"("homePageUrl":"https://lock.example/p?a=1","showSetting":true,"removeLocal":0}})");
  Player player(socketFolder);
  QProcess* update = startConnected(player);
  ASSERT_TRUE(update);

  ASSERT_TRUE(vxtest::waitUntil([&] { return !player.receivedOf("act_ipc_petConfig_change").isEmpty(); }, 90000));
  const QString text = player.received().filter("act_ipc_petConfig_change").first();
  expectOwnMessage(text);
  EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object().value("data").toObject(),
            QJsonObject({{"code", 2000}, {"dynamicIslandEntrance", false}, {"pluginManagerVersion", "5.0.2"}}));
  QSettings ini = storedIni();
  EXPECT_EQ(ini.value("dynisland/switch").toString(), "1");
  EXPECT_EQ(ini.value("dynisland/reqlooptime").toString(), "900");
  EXPECT_EQ(ini.value("dynisland/entry").toString(), "1");
  EXPECT_EQ(ini.value("lockpage/url").toString(), "https://lock.example/p?a=1");
  EXPECT_EQ(ini.value("lockpage/show").toString(), "1");
  EXPECT_EQ(ini.value("lockpage/remove").toString(), "0");

  expectExitByMessage(player, *update);
}

TEST_F(UpdateProgramTest, OnlyTheExitMessageEndsTheProgram) {
  Player player(socketFolder);
  QProcess* update = startConnected(player);
  ASSERT_TRUE(update);
  const QStringList ignored = {
      R"({"act":"ACT_IPC_EXIT","data":{},"src":"player"})",
      R"({"act":1,"data":{},"src":"player"})",
      R"({"act":"act_ipc_exit ","src":"player"})",
      R"(act_ipc_exit)",
      R"(["act_ipc_exit"])",
  };
  for (const QString& message : ignored) player.send(message);
  ASSERT_TRUE(vxtest::waitUntil([&] { return updateLog().contains("rcv service msg : [\"act_ipc_exit\"]"); }));
  for (const QString& message : ignored) EXPECT_TRUE(updateLog().contains(message.toUtf8()));
  EXPECT_FALSE(update->waitForFinished(300));

  player.send(R"({"act":"act_ipc_exit","data":7,"src":12})");
  ASSERT_TRUE(update->waitForFinished(kExitLimitMs)) << "ends within " << kExitLimitMs << " ms";
  EXPECT_EQ(update->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(update->exitCode(), 0);
  EXPECT_TRUE(updateLog().contains("exitProgram"));
}

TEST_F(UpdateProgramTest, SecondStartEndsAtOnceAndCrashedInstanceDoesNotBlock) {
  QProcess& first = startUpdate();
  ASSERT_TRUE(vxtest::waitUntil([&] { return updateLog().contains("initIPC"); }, 30000));
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kCheckPath) == 1; }, 30000));

  QProcess& second = startUpdate();
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(updateLog().count("] initIPC"), 1);
  EXPECT_EQ(server.requestCount(kCheckPath), 1);
  EXPECT_EQ(first.state(), QProcess::Running);

  // A killed instance leaves nothing that keeps the next one out.
  first.kill();
  ASSERT_TRUE(first.waitForFinished(10000));
  QProcess& third = startUpdate();
  ASSERT_TRUE(vxtest::waitUntil([&] { return updateLog().count("] initIPC") == 2; }, 30000));
  EXPECT_FALSE(third.waitForFinished(500));
}

// User and system CPU time of a process, in clock ticks.
long long cpuTicks(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // The fields after the command's closing parenthesis: state is the first, utime the 12th, stime the 13th.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

TEST_F(UpdateProgramTest, PlayerAbsentAtStartNeitherSpinsNorEnds) {
  // Intervals that would run a timer every 0.7 s (seconds times 1000 wrap) or every second.
  setIni("DataConfig/UpdateLoopTime", 4294968);
  server.setRoute(kPetPath, vxtest::HttpResponse::text(200, R"({"code":200,"data":{"loopTime":1}})"));
  QProcess& update = startUpdate();
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kPetPath) == 1; }, 30000));
  ASSERT_TRUE(vxtest::waitUntil([&] { return storedIni().value("dynisland/reqlooptime").toString() == "60"; }));
  const long long before = cpuTicks(update.processId());
  EXPECT_FALSE(update.waitForFinished(2500));
  const long long used = cpuTicks(update.processId()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "CPU ticks in 2.5 s";
  EXPECT_EQ(server.requestCount(kCheckPath), 1);
  EXPECT_EQ(server.requestCount(kPetPath), 1);

  // The player comes later: the channel connects without the program's help.
  Player player(socketFolder);
  ASSERT_TRUE(player.start());
  ASSERT_TRUE(waitConnected(player));
  expectExitByMessage(player, update);
}

}  // namespace
