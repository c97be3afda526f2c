/*
 * Checks what a page gets, and what happens on the machine, when it calls "appUpgradeHandler". The
 * calls act on the current record of VexoUpgradeLogic, which a test either fills through offer()
 * or lets a real update check against a local server fill. Effects are read from the events of the
 * asking page and of a second page, from the stored ignored version, and from the recorded
 * elevated starts and reports. Logic and storage are shared by the whole process, so SetUp and
 * TearDown reset what the tests change.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <vector>

#include "../upgrade/UpgradeReports.h"
#include "BridgeTest.h"
#include "framework/base/CommonDefine.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "vxplatform/testing/process.h"
#include "win/windows.h"

namespace {

using namespace bridgetest;

// Handed to the page as it stands. The version inside is plain text here; the version that is
// compared with the ignored one is the record's own field.
const QString kOffer = R"({"content":"new","updateType":1,"version":"2.0.1"})";

using upgradetest::Report;

// The update logic's current record is prepared by each test; elevated starts and the host's
// reports are recorded.
class UpgradeOperationTest : public BridgeTest {
 protected:
  // The installation test writes the upgradeHost setting, which needs the settings file to be
  // open.
  static void SetUpTestSuite() { vxtest::openSettingsOnProcessRoot(); }

  void SetUp() override {
    BridgeTest::SetUp();
    store->init();
    // The logic is a singleton, so a record left by an earlier test would otherwise still be on
    // offer.
    logic->resetUpgradeInfo();
    upgradetest::recordReports(*logic, reports);
    // Stands in for the elevated start. Returning ERROR_SUCCESS tells the caller that the
    // installer was started.
    vxplatform::setShellExecuteHandler(L"runas", [this](const vxplatform::ShellExecuteCall& call) {
      runas.push_back(call);
      return DWORD(ERROR_SUCCESS);
    });
    page = add("page");
    other = add("other");
  }
  void TearDown() override {
    // The handler captures this fixture, so it must be gone before the fixture is destroyed.
    vxplatform::setShellExecuteHandler(L"runas", nullptr);
    logic->setReportCallback(nullptr);
    // Undoes the 20 ms that the installation test sets.
    logic->setProgressIntervalMs(1000);
    logic->setUpgradeSuccMsg(QString());
    logic->resetUpgradeInfo();
    BridgeTest::TearDown();
  }
  // Changes the current record in place through the shared pointer, so the logic sees the new
  // values at once.
  void offer(int type, const QString& version) {
    QSharedPointer<VxUpgradeData> record = logic->getUpgradeData();
    record->updateType = type;
    record->version = version;
    record->originalData = kOffer;
  }
  // Clears the asking page's events only, so the result belongs to this call. The events of the
  // other page pile up over the whole test.
  QList<Event> run(const QJsonObject& argument) {
    page->events.clear();
    call("page", "appUpgradeHandler", {argument.toVariantMap()});
    return page->events;
  }
  QString ignored() { return store->getValue(key_ignore_upgrade_version, "<none>"); }

  VexoUpgradeLogic* logic = VexoUpgradeLogic::getInstance();
  VexoAppStorage* store = VexoAppStorage::getInstance();
  RecordingDelegate* page = nullptr;
  RecordingDelegate* other = nullptr;
  std::vector<Report> reports;
  std::vector<vxplatform::ShellExecuteCall> runas;
};

// Types 1, 2 and 3 are offers; 0, 4 and -1 give "{}". Only type 1 can be hidden, and only if its
// version equals the ignored one. Then the ignore member decides: false, 0 and 2 show the offer,
// while a missing member, null, true, 1, 1.5 and the text "false" keep it hidden.
TEST_F(UpgradeOperationTest, UpgradeInfoHidesOnlyAnIgnoredSilentOffer) {
  const QJsonValue absent = QJsonValue::Undefined;
  const struct {
    int type;
    QString version;
    QString ignoredVersion;
    QJsonValue ignore;
    QString data;
  } rows[] = {
      {0, "2.0.1", "", absent, "{}"},
      {4, "2.0.1", "", absent, "{}"},
      {-1, "2.0.1", "", absent, "{}"},
      {1, "2.0.1", "", absent, kOffer},
      {1, "2.0.1", "2.0.1", absent, "{}"},
      {1, "2.0.1", "2.0.1", QJsonValue::Null, "{}"},
      {1, "2.0.1", "2.0.1", true, "{}"},
      {1, "2.0.1", "2.0.1", "false", "{}"},
      {1, "2.0.1", "2.0.1", 1, "{}"},
      {1, "2.0.1", "2.0.1", 1.5, "{}"},
      {1, "2.0.1", "2.0.1", false, kOffer},
      {1, "2.0.1", "2.0.1", 0, kOffer},
      {1, "2.0.1", "2.0.1", 2, kOffer},
      {1, "2.0.1", "2.0.0", true, kOffer},
      {2, "2.0.1", "2.0.1", true, kOffer},
      {3, "2.0.1", "2.0.1", absent, kOffer},
      // Both texts empty: the same version.
      {1, "", "", absent, "{}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QString("type %1, ignored %2, ignore %3")
                     .arg(row.type)
                     .arg(row.ignoredVersion)
                     .arg(QString(QJsonDocument(QJsonArray{row.ignore}).toJson(QJsonDocument::Compact)))
                     .toStdString());
    offer(row.type, row.version);
    store->setValue(key_ignore_upgrade_version, row.ignoredVersion);
    QJsonObject argument{{"action", "getUpgradeInfo"}};
    // An undefined value stands for a call without the member, which is a different case from
    // null.
    if (!row.ignore.isUndefined()) argument.insert("ignore", row.ignore);
    EXPECT_EQ(run(argument), QList<Event>({{"appUpgradeHandler_getUpgradeInfo", body(200, row.data), true}}));
  }
  EXPECT_TRUE(other->events.isEmpty());
}

TEST_F(UpgradeOperationTest, IgnoringAndForgettingAVersion) {
  offer(1, "2.0.1");
  const struct {
    QJsonValue need;
    QString stored;
  } rows[] = {
      {"0", "<none>"}, {1.5, "<none>"}, {true, "<none>"}, {"x", "<none>"}, {"2", "2.0.1"}, {3, ""}, {2, "2.0.1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QString(QJsonDocument(QJsonArray{row.need}).toJson(QJsonDocument::Compact)).toStdString());
    EXPECT_TRUE(run({{"action", "needDownload"}, {"need", row.need}}).isEmpty());
    EXPECT_EQ(ignored(), row.stored);
  }
  // After need 3 the offer is shown again.
  run({{"action", "needDownload"}, {"need", 3}});
  // The ignored version is now "", which differs from "2.0.1", so the silent offer is no longer
  // hidden although ignore is missing.
  EXPECT_EQ(run({{"action", "getUpgradeInfo"}}),
            QList<Event>({{"appUpgradeHandler_getUpgradeInfo", body(200, kOffer), true}}));
  EXPECT_TRUE(run({{"action", "retryInstall"}}).isEmpty());
}

// The update check and the installer's download are served by the test server; the page then asks
// for the installation.
TEST_F(UpgradeOperationTest, InstallationRunsTheProgressThenHandsTheInstallerOver) {
  MThreadManager::getInstance();
  NetworkMgr::initialize();
  vxtest::TestHttpServer server;
  ASSERT_TRUE(server.start());
  // The host must be set before requestUpgradeInfo, so that the check goes to the test server.
  VexoAppIniCfg::getInstance()->setSettingsValue("upgradeHost", server.baseUrl() + "/");
  // This local variable hides the fixture's offer(), so the record is filled by the update check
  // alone.
  vxtest::UpdateOffer offer;
  offer.updateType = 2;
  offer.version = "3.1.0.7";
  offer.package = QByteArray("installer ") + QByteArray(50000, 'i');
  const QByteArray answer = server.serveUpdateOffer(offer);
  logic->requestUpgradeInfo();
  // Installing needs the downloaded file, so the test goes on only once the record says that the
  // download succeeded.
  ASSERT_TRUE(vxtest::waitUntil([&] { return logic->getUpgradeData()->bDownloadSuceess; }, 8000));
  NetworkMgr::unInitialize();
  const QString installer = logic->getUpgradeData()->downloadfilePath;

  // The page gets the "data" object of the server's answer, written again as compact JSON, not the
  // whole answer.
  const QJsonObject data = QJsonDocument::fromJson(answer).object().value("data").toObject();
  EXPECT_EQ(run({{"action", "getUpgradeInfo"}}),
            QList<Event>({{"appUpgradeHandler_getUpgradeInfo",
                           body(200, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))), true}}));

  // Set before the first request to install, so that the progress steps take little time.
  logic->setProgressIntervalMs(20);
  // However often the page asks, one listener follows the progress and one installation follows.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(run({{"action", "needDownload"}, {"need", 1}}).isEmpty());
  // Progress goes to both pages as "appUpgradeBridge" with a false flag, while the answers to a
  // call carry true.
  auto progress = [](double value) {
    return Event{"appUpgradeBridge", QJsonObject{{"action", "downloadProgress"}, {"progress", value}}, false};
  };
  const Event installing{
      "appUpgradeBridge",
      QJsonObject{{"code", 233004}, {"action", "downloadFail"}, {"msg", QString::fromUtf8("正在安装，请稍等")}},
      false};
  // This event is the last one expected, so once it has arrived both lists can be compared as a
  // whole.
  ASSERT_TRUE(vxtest::waitUntil([&] { return other->events.contains(installing); }));
  const QList<Event> told = {progress(0.3), progress(0.6), progress(0.9), installing};
  EXPECT_EQ(page->events, told);
  // run() never clears this page's events, so an equal list also shows that the three requests did
  // not repeat any step.
  EXPECT_EQ(other->events, told);

  // Three requests, one elevated start.
  ASSERT_EQ(runas.size(), 1u);
  EXPECT_EQ(runas[0].file, installer.toStdWString());
  EXPECT_EQ(runas[0].parameters, L"/UPGRADE /START /DLG");
  QFile file(installer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file handed over holds exactly the 50010 bytes served: 10 for "installer " and 50000
  // letters.
  EXPECT_EQ(file.readAll(), offer.package);
  EXPECT_EQ(reports, (std::vector<Report>{{"3.1.0.7", "2", "1", "3", 0, true}, {"3.1.0.7", "2", "1", "3", 1, false}}));
  server.stop();
}

// An empty message is answered like any other, with code 200 and the text unchanged.
TEST_F(UpgradeOperationTest, UpdateSuccessMessageIsTheHostsText) {
  for (const QString& text : {QString(), QString::fromUtf8("升级成功，欢迎使用新版本")}) {
    SCOPED_TRACE(text.toStdString());
    logic->setUpgradeSuccMsg(text);
    EXPECT_EQ(run({{"action", "getUpdateSuccessMsg"}}),
              QList<Event>({{"appUpgradeHandler_getUpdateSuccessMsg", body(200, text), true}}));
  }
  EXPECT_TRUE(other->events.isEmpty());
}

}  // namespace
