// The installer hand-off: to the update service (a stand-in process that owns the real queue) when it runs,
// else through the shell's elevation; the report callback around each attempt, the refusals, the progress
// ticker and the success message.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>
#include <vector>

#include "framework/vexo/upgrade/VexoUpgradeLogic.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/process.h"
#include "win/windows.h"

namespace {

// Runs VexoUpgradeLogic::execUpgrade on a real package file and checks what each attempt returns,
// which runas calls it makes and which reports it sends. SetUp writes the package and fills a
// record whose MD5 matches it, so a test spoils only the part it is about. The report callback and
// the runas handler append to two vectors of the fixture, which tests clear before they count a
// further attempt. The last test leaves the hand-off alone and covers the progress timer and the
// stored success message.
struct Report {
  QString version, type, third, fourth;
  int code;
  bool before;
  bool operator==(const Report& o) const {
    return version == o.version && type == o.type && third == o.third && fourth == o.fourth && code == o.code &&
           before == o.before;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Report. Without it a failed comparison would show the raw bytes of the strings' internals.
void PrintTo(const Report& r, std::ostream* os) {
  *os << r.version.toStdString() << ',' << r.type.toStdString() << ',' << r.third.toStdString() << ','
      << r.fourth.toStdString() << ',' << r.code << ',' << r.before;
}

class InstallerHandOffTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    logic.reset(new VexoUpgradeLogic);
    // The lambda writes into the fixture through `this`; TearDown destroys the logic object while
    // the fixture's vectors still exist.
    logic->setReportCallback([this](QString v, QString t, QString third, QString fourth, int code, bool before) {
      reports.push_back({v, t, third, fourth, code, before});
      return true;
    });
    record.version = "3.2.0.1";
    record.downloadfilePath = root() + "/download/3_2_0_1/vexo_setup.exe";
    QDir().mkpath(root() + "/download/3_2_0_1");
    QFile f(record.downloadfilePath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("installer bytes");
    f.close();
    // toHex gives lower case, so toUpper makes this the upper-case spelling. The hand-offs succeed
    // only if the check of the package accepts it.
    record.md5 = QCryptographicHash::hash("installer bytes", QCryptographicHash::Md5).toHex().toUpper();
    record.bDownloadSuceess = true;
  }
  void TearDown() override {
    // The handler set by handleRunas captures the fixture. Removing it here keeps a later runas
    // call from reaching a fixture that is gone.
    vxplatform::setShellExecuteHandler(L"runas", nullptr);
    logic.reset();
    LoggedTest::TearDown();
  }

  // Records runas calls and answers with `answer`.
  void handleRunas(DWORD answer) {
    vxplatform::setShellExecuteHandler(L"runas", [this, answer](const vxplatform::ShellExecuteCall& call) {
      runas.push_back(call);
      return answer;
    });
  }

  std::unique_ptr<VexoUpgradeLogic> logic;
  VxUpgradeData record;
  std::vector<Report> reports;
  std::vector<vxplatform::ShellExecuteCall> runas;
};

// The stub prints the id and the path it received. Kinds 1 and 3 must arrive with id 12, kind 2
// with id 3, and the shell must stay unused.
TEST_F(InstallerHandOffTest, RunningServiceGetsThePathWithTheKindsId) {
  struct Case {
    int kind;
    unsigned id;
  };
  for (const Case& c : {Case{1, 12}, Case{3, 12}, Case{2, 3}}) {
    SCOPED_TRACE(c.kind);
    record.updateType = c.kind;
    handleRunas(ERROR_SUCCESS);
    // Both vectors outlive a round of the loop, so the exact comparisons below need them empty.
    runas.clear();
    reports.clear();
    QProcess service;
    service.start(UPDATE_SERVICE_STUB, {"10000"});
    // The hand-off depends on a running service. Waiting for its "ready" line keeps execUpgrade
    // from running too early and taking the shell path.
    ASSERT_TRUE(service.waitForReadyRead(10000));
    ASSERT_EQ(service.readLine(), "ready\n");

    EXPECT_TRUE(logic->execUpgrade(&record, "first", "second"));
    // The stub ends by itself after the message, and only then is its output complete.
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(service.readAllStandardOutput()),
              QString("%1 %2\n").arg(c.id).arg(record.downloadfilePath));
    EXPECT_TRUE(runas.empty());
    const QString type = QString::number(c.kind);
    // One attempt gives two reports, one before and one after, both with code 0 here. The two text
    // arguments arrive swapped: "first" is the fourth field and "second" the third.
    EXPECT_EQ(reports, (std::vector<Report>{{"3.2.0.1", type, "second", "first", 0, true},
                                            {"3.2.0.1", type, "second", "first", 0, false}}));
  }
}

// The service process runs but does not take the message, so the same call goes on to the shell
// and still returns true.
TEST_F(InstallerHandOffTest, RefusingQueueFallsBackToTheShell) {
  record.updateType = 3;
  handleRunas(ERROR_SUCCESS);
  QProcess service;
  service.start(UPDATE_SERVICE_STUB, {"10000", "noqueue"});
  ASSERT_TRUE(service.waitForReadyRead(10000));
  EXPECT_TRUE(logic->execUpgrade(&record, "x", "y"));
  service.kill();
  service.waitForFinished();
  ASSERT_EQ(runas.size(), 1u);
  EXPECT_EQ(runas[0].parameters, L"/UPGRADEINSLIENT /START");
  // Code 1 in the closing report tells a start through the shell from the service's 0.
  EXPECT_EQ(reports.back(), (Report{"3.2.0.1", "3", "y", "x", 1, false}));
  EXPECT_TRUE(logText().contains("running2"));
  EXPECT_TRUE(logText().contains("send service ret = 0"));
}

TEST_F(InstallerHandOffTest, WithoutServiceTheShellStartsItElevated) {
  record.updateType = 2;
  handleRunas(ERROR_SUCCESS);
  EXPECT_TRUE(logic->execUpgrade(&record, "x", "y"));
  ASSERT_EQ(runas.size(), 1u);
  EXPECT_EQ(runas[0].file, record.downloadfilePath.toStdWString());
  // Kind 2 is the one started with a dialog switch; kinds 1 and 3 get the parameters without /DLG.
  EXPECT_EQ(runas[0].parameters, L"/UPGRADE /START /DLG");
  EXPECT_EQ(runas[0].show, 0);
  EXPECT_EQ(reports.back(), (Report{"3.2.0.1", "2", "y", "x", 1, false}));

  record.updateType = 1;
  runas.clear();
  EXPECT_TRUE(logic->execUpgrade(&record, "x", "y"));
  ASSERT_EQ(runas.size(), 1u);
  EXPECT_EQ(runas[0].parameters, L"/UPGRADEINSLIENT /START");

  // A declined elevation prompt.
  vxplatform::setShellExecuteHandler(L"runas", nullptr);
  reports.clear();
  // With no runas handler the launch fails. The call returns false, and the closing report carries
  // kErrShellFailed instead of 1.
  EXPECT_FALSE(logic->execUpgrade(&record, "x", "y"));
  EXPECT_EQ(reports.back(), (Report{"3.2.0.1", "1", "y", "x", VexoUpgradeLogic::kErrShellFailed, false}));
}

TEST_F(InstallerHandOffTest, RefusedAttemptsStartNothing) {
  struct Case {
    const char* name;
    int kind;
    bool downloaded;
    QByteArray content;  // written over the package when not empty
    int code;
  };
  const Case cases[] = {
      {"hot update", 4, true, "", VexoUpgradeLogic::kErrNoInstaller},
      {"no update", 0, true, "", VexoUpgradeLogic::kErrNoInstaller},
      {"download not complete", 1, false, "", VexoUpgradeLogic::kErrPackageMissing},
      {"changed after download", 1, true, "other bytes", VexoUpgradeLogic::kErrPackageChanged},
  };
  handleRunas(ERROR_SUCCESS);
  // The cases share one package file, and changed content stays on disk for those that follow.
  // That is why the case that overwrites it comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxUpgradeData r;
    r.version = record.version;
    r.downloadfilePath = record.downloadfilePath;
    r.md5 = record.md5;
    r.updateType = c.kind;
    r.bDownloadSuceess = c.downloaded;
    if (!c.content.isEmpty()) {
      QFile f(r.downloadfilePath);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    reports.clear();
    runas.clear();
    EXPECT_FALSE(logic->execUpgrade(&r, "a", "b"));
    EXPECT_TRUE(runas.empty());
    // A refusal still reports twice: the first report has code 0 because nothing is decided yet,
    // the second has the reason.
    EXPECT_EQ(reports, (std::vector<Report>{{"3.2.0.1", QString::number(c.kind), "b", "a", 0, true},
                                            {"3.2.0.1", QString::number(c.kind), "b", "a", c.code, false}}));
  }
  EXPECT_TRUE(logText().contains("the hot upgrade should not run to here, check code please."));

  reports.clear();
  // Without a record there is no version or kind to report, so this refusal is the one that sends
  // no report at all.
  EXPECT_FALSE(logic->execUpgrade(nullptr, "a", "b"));
  EXPECT_TRUE(reports.empty());
}

TEST_F(InstallerHandOffTest, ProgressTickerAndSuccessMessage) {
  std::vector<std::pair<bool, int>> ticks;
  QObject::connect(logic.get(), &VexoUpgradeLogic::downloadProgressChange, logic.get(),
                   [&](bool complete, int progress) { ticks.emplace_back(complete, progress); });
  logic->setProgressIntervalMs(20);
  logic->startAdownloadProgress();
  ASSERT_TRUE(vxtest::waitUntil([&] { return ticks.size() >= 2; }));
  // A restart begins again at 0 with one timer.
  logic->startAdownloadProgress();
  // No event loop turn lies between the restart and this line, so only ticks of the old run are
  // dropped.
  ticks.clear();
  ASSERT_TRUE(vxtest::waitUntil([&] { return !ticks.empty() && ticks.back().first; }));
  // The condition is never true, so this just runs the event loop for 150 ms, several times the 20
  // ms interval. A second timer or a tick after completion would add entries.
  vxtest::waitUntil([] { return false; }, 150);
  // Each tick adds 30, and the one after 90 is cut to 100 and flagged complete.
  EXPECT_EQ(ticks, (std::vector<std::pair<bool, int>>{{false, 30}, {false, 60}, {false, 90}, {true, 100}}));

  EXPECT_TRUE(logic->getUpgradeSuccMsg().isEmpty());
  logic->setUpgradeSuccMsg("done");
  EXPECT_EQ(logic->getUpgradeSuccMsg(), "done");
}

}  // namespace
