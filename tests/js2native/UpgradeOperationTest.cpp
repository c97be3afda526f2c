#include <gtest/gtest.h>

#include <QJsonArray>

#include "BridgeTest.h"
#include "framework/base/CommonDefine.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"

namespace {

using namespace bridgetest;

const QString kOffer = R"({"content":"new","updateType":1,"version":"2.0.1"})";

// The update logic's current record is prepared by each test.
class UpgradeOperationTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    store->init();
    logic->resetUpgradeInfo();
    page = add("page");
    other = add("other");
  }
  void TearDown() override {
    logic->resetUpgradeInfo();
    BridgeTest::TearDown();
  }
  void offer(int type, const QString& version) {
    QSharedPointer<VxUpgradeData> record = logic->getUpgradeData();
    record->updateType = type;
    record->version = version;
    record->originalData = kOffer;
  }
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
};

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
  EXPECT_EQ(run({{"action", "getUpgradeInfo"}}),
            QList<Event>({{"appUpgradeHandler_getUpgradeInfo", body(200, kOffer), true}}));
  EXPECT_TRUE(run({{"action", "retryInstall"}}).isEmpty());
}

TEST_F(UpgradeOperationTest, InstallProgressReachesEveryPageOnce) {
  offer(1, "2.0.1");
  // However often the page asks, one listener follows the progress.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(run({{"action", "needDownload"}, {"need", 1}}).isEmpty());
  page->events.clear();
  emit logic->downloadProgressChange(false, 30);
  emit logic->downloadProgressChange(false, 60);
  emit logic->downloadProgressChange(false, 90);
  emit logic->downloadProgressChange(true, 100);
  auto progress = [](double value) {
    return Event{"appUpgradeBridge", QJsonObject{{"action", "downloadProgress"}, {"progress", value}}, false};
  };
  const QList<Event> told = {
      progress(0.3),
      progress(0.6),
      progress(0.9),
      {"appUpgradeBridge",
       QJsonObject{{"code", 233004}, {"action", "downloadFail"}, {"msg", QString::fromUtf8("正在安装，请稍等")}},
       false},
  };
  EXPECT_EQ(page->events, told);
  EXPECT_EQ(other->events, told);
}

}  // namespace
