// The update check against the test server: the request, reuse or download of the package, the signals in
// their order, and the stored update information.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <ostream>

#include "framework/base/GlobalObserver.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/upgrade/VexoUpgradeFileUnZipTask.h"
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"
#include "UpgradeFiles.h"
#include "support/LogCapture.h"
#include "support/ServerTest.h"
#include "support/TestHttpServer.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/process.h"
#include "win/windows.h"

// Drives VexoUpgradeLogic against a local HTTP server. A test publishes an offer, attaches a
// SignalLog before the check starts, runs the check and compares the signals in order. Files below
// the data folder, request counts and log lines then show whether a package was reused, fetched,
// deleted or unpacked. SetUp points the configured host at the server and stores the registry
// values that go into the query. The last test covers the stored update information and needs no
// check.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// Both overloads stand outside the unnamed namespace, because argument-dependent lookup searches
// the global namespace, where Qt declares these types.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }

namespace {

const QByteArray kPackage = QByteArray("installer bytes ") + QByteArray(70000, 'x');
const QByteArray kPackagePath = "/files/vexo_setup.exe";
const wchar_t kClientKey[] = L"Software\\VEXOPCC";

// The result is lower-case hex; the reuse test changes the case on purpose.
QString md5Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

using upgradetest::readFile;
using upgradetest::writeFile;

// The signals of one logic object in the order they came. After each signal a "|" is posted to the event
// loop, so a signal emitted in the same call as the one before it comes before that one's "|".
class SignalLog {
 public:
  // Every connection uses m_context as its receiver, so all of them end with the log. Declare the
  // log after the logic object and it goes first.
  explicit SignalLog(VexoUpgradeLogic& logic) {
    QObject::connect(&logic, &VexoUpgradeLogic::upgradeReqComplete, &m_context,
                     [this](bool ok) { add(QString("check:%1").arg(ok)); });
    QObject::connect(&logic, &VexoUpgradeLogic::downloadComplete, &m_context,
                     [this](bool ok) { add(QString("download:%1").arg(ok)); });
    QObject::connect(&logic, &VexoUpgradeLogic::unzipComplete, &m_context,
                     [this](bool ok, const QJsonObject&) { add(QString("unzip:%1").arg(ok)); });
  }
  QStringList events;

 private:
  void add(const QString& name) {
    events << name;
    // A zero timer fires on a later turn of the event loop. Two signals from one call give
    // "check:1 download:1 | |", two from separate turns give "check:1 | download:1 |".
    QTimer::singleShot(0, &m_context, [this] { events << "|"; });
  }
  QObject m_context;
};

class UpgradeLogicTest : public vxtest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // A fatal assertion inside the base SetUp only leaves that function, so it has to be checked
    // before the server is used.
    if (HasFatalFailure()) return;
    VexoAppIniCfg::getInstance()->setSettingsValue("upgradeHost", server.baseUrl() + "/");
    // Texts that change a query unless they are encoded.
    ASSERT_TRUE(CommonUtil::setAppReg(L"dch", L"ch&1=2 #x", kClientKey, HKEY_LOCAL_MACHINE));
    // CheckQueryIsEncoded expects dch as "source", ver as "appVersion" and res as "webVersion".
    // The first two are stored for the machine, the last for the user.
    ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"10.1+beta&x", kClientKey, HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(CommonUtil::setAppReg(L"res", L"2#3?", kClientKey, HKEY_CURRENT_USER));
    // The path ends with a separator; the tests append "download/" and "dat/" directly.
    ASSERT_TRUE(VexoAppUtil::getAppDataPath(dataFolder));
  }

  // Where a package of that version is kept.
  QString packageFile(const QString& version) const {
    return dataFolder + "download/" + QString(version).replace('.', '_') + "/vexo_setup.exe";
  }

  // Runs one check and waits until `last` has come and the loop has turned once after it.
  void runCheck(VexoUpgradeLogic& logic, SignalLog& log, const QString& last) {
    logic.requestUpgradeInfo();
    // A failed assertion here leaves only this helper. The test goes on, and its own comparison of
    // the events fails as well.
    ASSERT_TRUE(vxtest::waitUntil([&] { return log.events.contains(last); }, 8000))
        << log.events.join(" ").toStdString();
    // The condition never holds, so the loop runs for 100 ms. That lets the last "|" arrive, along
    // with any signal that should not have come.
    vxtest::waitUntil([] { return false; }, 100);
  }

  QString upgradeInfoFile() const { return dataFolder + "dat/upgrade.dat"; }

  QString dataFolder;
};

}  // namespace

TEST_F(UpgradeLogicTest, CheckQueryIsEncoded) {
  vxtest::UpdateOffer offer;
  // Without a package path the offer has no URL, so the check ends at once with a failed download
  // and nothing is fetched.
  offer.packagePath.clear();
  server.serveUpdateOffer(offer);
  VexoUpgradeLogic logic;
  SignalLog log(logic);
  runCheck(logic, log, "download:0");

  // This has to stop the test on failure, because first() on an empty list is not allowed.
  ASSERT_EQ(server.requestCount("/pc/update"), 1);
  const vxtest::HttpRequest request = server.requests().first();
  EXPECT_EQ(request.method, "GET");
  // The query is split into items before they are decoded. An unencoded & in "ch&1=2 #x" would
  // give an extra item, and an unencoded # would cut the query off.
  QStringList items;
  for (const auto& item : QUrlQuery(QString::fromLatin1(request.query)).queryItems(QUrl::FullyDecoded))
    items << item.first + "=" + item.second;
  EXPECT_EQ(items, (QStringList{"platform=win32", "source=ch&1=2 #x", "appVersion=10.1+beta&x", "webVersion=2#3?"}));
}

TEST_F(UpgradeLogicTest, OfferWithoutUrlEndsInFailedDownload) {
  vxtest::UpdateOffer offer;
  offer.updateType = 0;
  offer.packagePath.clear();
  server.serveUpdateOffer(offer);
  VexoUpgradeLogic logic;
  SignalLog log(logic);
  runCheck(logic, log, "download:0");
  // The check itself succeeds. The missing URL is noticed in the same call, so both signals come
  // before the first "|".
  EXPECT_EQ(log.events, (QStringList{"check:1", "download:0", "|", "|"}));
  EXPECT_EQ(countLines("error", "VexoUpgradeLogic::getDownloadFileInfo", "url is empty"), 1);
  EXPECT_EQ(logic.getUpgradeData()->code, 200);
  EXPECT_FALSE(logic.getUpgradeData()->bDownloadSuceess);
}

TEST_F(UpgradeLogicTest, FailedCheckStartsNoDownload) {
  server.setRoute("/pc/update", vxtest::HttpResponse::text(500, "down"));
  VexoUpgradeLogic logic;
  SignalLog log(logic);
  runCheck(logic, log, "check:0");
  // A failed check ends with its own signal; no "download:0" follows.
  EXPECT_EQ(log.events, (QStringList{"check:0", "|"}));
  EXPECT_EQ(countLines("error", "VexoUpgradeLogic::onCheckFinished", "request failed, error = 500"), 1);
}

TEST_F(UpgradeLogicTest, PackageOnDiskWithUpperCaseMd5IsReused) {
  vxtest::UpdateOffer offer;
  offer.package = kPackage;
  // The offer spells the MD5 in upper case, so reuse depends on a comparison that ignores case.
  offer.md5 = md5Of(kPackage).toUpper();
  server.serveUpdateOffer(offer);
  const QString path = packageFile(offer.version);
  writeFile(path, kPackage);

  VexoUpgradeLogic logic;
  SignalLog log(logic);
  runCheck(logic, log, "download:1");
  EXPECT_EQ(log.events, (QStringList{"check:1", "download:1", "|", "|"}));  // in the same call
  // The file on disk already matches the MD5, so the server must not be asked for it.
  EXPECT_EQ(server.requestCount(kPackagePath), 0);
  EXPECT_EQ(logic.getUpgradeData()->downloadfilePath, path);
  EXPECT_TRUE(logic.getUpgradeData()->bDownloadSuceess);
}

TEST_F(UpgradeLogicTest, StalePackageIsReplacedByAVerifiedDownload) {
  vxtest::UpdateOffer offer;
  offer.version = "10.2.0.5";
  offer.package = kPackage;
  server.serveUpdateOffer(offer);
  const QString path = dataFolder + "download/10_2_0_5/vexo_setup.exe";
  writeFile(path, "an older package");
  // Stands for what was unpacked from the older package. It belongs to the old file and must go
  // when that file is replaced.
  writeFile(dataFolder + "download/10_2_0_5/release/res/a.txt", "unpacked");

  VexoUpgradeLogic logic;
  SignalLog log(logic);
  runCheck(logic, log, "download:1");
  // The "|" between the signals shows that the download finished on a later turn than the check.
  EXPECT_EQ(log.events, (QStringList{"check:1", "|", "download:1", "|"}));
  EXPECT_EQ(server.requestCount(kPackagePath), 1);
  EXPECT_EQ(readFile(path), kPackage);
  EXPECT_FALSE(QFileInfo::exists(dataFolder + "download/10_2_0_5/release"));
  EXPECT_EQ(logic.getUpgradeData()->downloadfilePath, path);
  EXPECT_TRUE(logic.getUpgradeData()->bDownloadSuceess);
}

TEST_F(UpgradeLogicTest, DownloadWithWrongMd5IsDeleted) {
  vxtest::UpdateOffer offer;
  offer.package = kPackage;
  // The server delivers kPackage while the offer names the MD5 of other bytes, so the transfer
  // succeeds and the verification fails.
  offer.md5 = md5Of("another package");
  server.serveUpdateOffer(offer);

  VexoUpgradeLogic logic;
  SignalLog log(logic);
  runCheck(logic, log, "download:0");
  EXPECT_EQ(log.events, (QStringList{"check:1", "|", "download:0", "|"}));
  EXPECT_EQ(server.requestCount(kPackagePath), 1);
  const QString path = packageFile(offer.version);
  EXPECT_FALSE(QFileInfo::exists(path));
  // The path stays in the record although the file is gone, so bDownloadSuceess is what tells
  // whether the package can be used.
  EXPECT_EQ(logic.getUpgradeData()->downloadfilePath, path);
  EXPECT_FALSE(logic.getUpgradeData()->bDownloadSuceess);
}

TEST_F(UpgradeLogicTest, SignalOrderByKind) {
  struct Row {
    int kind;
    bool onDisk;
    QStringList events;
  } rows[] = {
      {2, false, {"check:1", "|", "download:1", "|"}},
      {2, true, {"check:1", "download:1", "|", "|"}},
      // The unpack's result comes on a later turn of the loop than the download's.
      {4, false, {"check:1", "|", "download:1", "|", "unzip:0", "|"}},
      {4, true, {"check:1", "download:1", "|", "|", "unzip:0", "|"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << (row.onDisk ? " on disk" : " downloaded"));
    vxtest::UpdateOffer offer;
    offer.updateType = row.kind;
    // Each row gets a version of its own, from 3.2.0 to 3.4.1, and so a folder of its own. A
    // package left by one row cannot be reused by the next.
    offer.version = QString("3.%1.%2").arg(row.kind).arg(row.onDisk);
    offer.package = kPackage;
    server.serveUpdateOffer(offer);
    if (row.onDisk) writeFile(packageFile(offer.version), kPackage);

    VexoUpgradeLogic logic;
    SignalLog log(logic);
    // The entry before the last is the final signal in three rows. For kind 2 on disk it is the
    // first "|", which comes after both signals.
    runCheck(logic, log, row.events.at(row.events.size() - 2));
    EXPECT_EQ(log.events, row.events);
  }
}

TEST_F(UpgradeLogicTest, EveryInstanceHearsTheUnpackResult) {
  VexoUpgradeLogic first;
  VexoUpgradeLogic second;
  SignalLog a(first);
  SignalLog b(second);
  // The default record names no package: refused, no tool started.
  vxplatform::recordLaunches(false);
  first.unzipUpgradeFile();
  // Nothing has run the event loop since the call, so even a refusal is not heard yet.
  EXPECT_TRUE(a.events.isEmpty());  // raised queued
  // Only the first object started the unpack, yet the second must report the result too.
  ASSERT_TRUE(vxtest::waitUntil([&] { return a.events.contains("unzip:0") && b.events.contains("unzip:0"); }));
  EXPECT_TRUE(vxplatform::launchRecords().empty());
  vxplatform::stopRecordingLaunches();
  EXPECT_EQ(countLines("error", "VexoUpgradeFileUnZipTask::exec",
                       "package refused, not below the download folder: path = , release = "),
            1);

  const QJsonObject description{{"updateType", 4}};
  // Raises the event by hand, with no unpack behind it. Both objects signal success, because each
  // listens to the shared observer and not to a task of its own.
  GlobalObserver::getInstance()->notify(Evt_UnzipComplete, true, Q_ARG(bool, true), Q_ARG(QJsonObject, description));
  ASSERT_TRUE(vxtest::waitUntil([&] { return a.events.contains("unzip:1") && b.events.contains("unzip:1"); }));
}

// A second check while the hot-update package downloads: the download completes the record it was started for,
// unpack included, and the later record takes its result; the package is fetched once.
TEST_F(UpgradeLogicTest, SecondCheckDuringAHotUpdateDownload) {
  const QByteArray path = qgetenv("PATH");
  // PATH is narrowed to the folder of the packaging tool, so a program looked up by name is found
  // there. The old value is put back once the unpack is over.
  qputenv("PATH", QFileInfo(VX_TOOLS).absolutePath().toUtf8());
  const QString package = root() + "/made/hot.7z";
  // The package holds its own description with kind 4 and a small file whose arrival in the data
  // folder proves the unpack.
  upgradetest::packHotUpdate(VX_TOOLS, root(), {{"upgradeConfig.json", R"({"updateType": 4})"}, {"hot.txt", "hot"}},
                             package);
  vxtest::UpdateOffer offer;
  offer.updateType = 4;
  offer.version = "5.0";
  offer.package = readFile(package);
  offer.packagePath = "/files/hot.7z";
  server.serveUpdateOffer(offer);
  // This route is set after the offer so that the delayed answer is the one in force. The 1500 ms
  // keep the download running while the second check is answered.
  server.setRoute(offer.packagePath, vxtest::HttpResponse::text(200, offer.package).withDelay(1500));

  vxplatform::recordLaunches(true);
  VexoUpgradeLogic logic;
  SignalLog log(logic);
  logic.requestUpgradeInfo();
  // Once the server has seen the request, the download is under way, so the next check is sure to
  // overlap it.
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(offer.packagePath) == 1; }));
  // The second check replaces the logic object's record. This pointer keeps the first one alive
  // for the comparison below.
  const QSharedPointer<VxUpgradeData> first = logic.getUpgradeData();
  logic.requestUpgradeInfo();
  ASSERT_TRUE(vxtest::waitUntil([&] { return log.events.contains("unzip:1"); }, 20000)) << log.events.join(" ").toStdString();
  // The later check is answered and its record has the result of a download: the one it waited for, or its own.
  ASSERT_TRUE(vxtest::waitUntil(
      [&] { return log.events.count("check:1") == 2 && logic.getUpgradeData()->bDownloadSuceess; }, 20000))
      << log.events.join(" ").toStdString();
  qputenv("PATH", path);

  // Two checks lead to one download signal and one request, since the second check joins the
  // running download.
  EXPECT_EQ(log.events.filter("download:").size(), 1);
  EXPECT_EQ(server.requestCount(offer.packagePath), 1);
  // The content of the package's res folder lands directly in the data folder.
  EXPECT_EQ(readFile(dataFolder + "hot.txt"), "hot");
  const QString packagePath = dataFolder + "download/5_0/hot.7z";
  for (const QSharedPointer<VxUpgradeData>& record : {first, logic.getUpgradeData()}) {
    EXPECT_EQ(record->downloadfilePath, packagePath);
    EXPECT_TRUE(record->bDownloadSuceess);
  }
  // Compares pointers: both records carry the same result but are separate objects.
  EXPECT_NE(first, logic.getUpgradeData());
  const auto launches = vxplatform::launchRecords();
  vxplatform::stopRecordingLaunches();
  // One launch for two checks: the later record takes the download's result without unpacking
  // again.
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments.at(2), (QString("--ip=") + packagePath).toStdWString());
  EXPECT_EQ(logText().count("download already running, path = " + packagePath.toUtf8()), 1);
}

TEST_F(UpgradeLogicTest, DestroyedLogicIsNotReachedByItsDownload) {
  vxtest::UpdateOffer offer;
  offer.package = kPackage;
  server.serveUpdateOffer(offer);
  server.setRoute(kPackagePath, vxtest::HttpResponse::text(200, kPackage).withDelay(300));

  // Held by pointer so that the test can destroy it in the middle of the download.
  auto logic = std::make_unique<VexoUpgradeLogic>();
  logic->requestUpgradeInfo();
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kPackagePath) == 1; }));
  logic.reset();
  // Runs the loop well past the 300 ms delay, so the answer would have time to reach a handler
  // that was still connected.
  vxtest::waitUntil([] { return false; }, 800);
  EXPECT_EQ(countLines("info", "VexoUpgradeLogic::onDownloadFinished", "file download complete, res = 1"), 0);
  EXPECT_EQ(countLines("info", "VexoUpgradeLogic::handleDownloadComplete", "file download complete, res = 1"), 0);
  // The abandoned download must not leave a package under its final name either.
  EXPECT_FALSE(QFileInfo::exists(packageFile(offer.version)));
}

TEST_F(UpgradeLogicTest, StoredUpdateInformation) {
  VexoUpgradeLogic logic;
  const QString file = upgradeInfoFile();
  // With no file stored yet the result is an empty string.
  EXPECT_EQ(logic.readLocalUpgradeInfo(), QString());

  // The file may be written after the call returns, so the content is polled and not read once.
  auto contentIs = [&](const QByteArray& bytes) {
    return vxtest::waitUntil([&] { return QFileInfo::exists(file) && readFile(file) == bytes; });
  };
  auto gone = [&] { return vxtest::waitUntil([&] { return !QFileInfo::exists(file); }); };

  const QJsonObject installer{{"updateType", 2}, {"version", "1.2.3"}, {"url", "http://h/p.exe"}};
  EXPECT_TRUE(logic.initDataByRemote(installer));
  QByteArray indented = QJsonDocument(installer).toJson(QJsonDocument::Indented);
  // The file holds Windows line ends, and readLocalUpgradeInfo returns them as they are.
  indented.replace("\n", "\r\n");
  ASSERT_TRUE(contentIs(indented));
  EXPECT_TRUE(indented.contains("\r\n    \"updateType\": 2"));
  EXPECT_EQ(logic.readLocalUpgradeInfo(), QString::fromUtf8(indented));
  EXPECT_EQ(logic.getUpgradeData()->version, "1.2.3");

  // The steps share one file and run in order. Each deleting step follows one that left a file, so
  // its removal is a real change.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool kept;
    QByteArray content;
  } steps[] = {
      {"\"null\" deletes", [&] { logic.writeUpgradeInfo("null"); }, false, {}},
      {"a longer text", [&] { logic.writeUpgradeInfo(QString(500, 'L') + "\nend"); }, true,
       QByteArray(500, 'L') + "\r\nend"},
      {"a shorter text leaves no trace of it", [&] { logic.writeUpgradeInfo("short"); }, true, "short"},
      {"an empty text deletes", [&] { logic.writeUpgradeInfo(QString()); }, false, {}},
      {"\"NULL\" is a text", [&] { logic.writeUpgradeInfo("NULL"); }, true, "NULL"},
      {"a hot update deletes",
       [&] {
         // The description is accepted and still the stored file goes, since a hot update is not
         // kept for later.
         EXPECT_TRUE(logic.initDataByRemote(QJsonObject{{"updateType", 4}}));
       },
       false,
       {}},
      {"kind 1",
       [&] {
         EXPECT_TRUE(logic.initDataByRemote(QJsonObject{{"updateType", 1}}));
       },
       true, "{\r\n    \"updateType\": 1\r\n}\r\n"},
      {"no kind deletes",
       [&] {
         // A version without a kind is refused, and the file of the step before is removed with
         // it.
         EXPECT_FALSE(logic.initDataByRemote(QJsonObject{{"version", "9"}}));
       },
       false,
       {}},
      {"the last of several writes wins",
       [&] {
         // Each text is one character shorter than the last and uses the next letter. The final
         // one, i = 19, has 400 - 19 = 381 times 't'. Writes that finish out of order, or leave a
         // longer tail behind, would show.
         for (int i = 0; i < 20; ++i) logic.writeUpgradeInfo(QString(400 - i, 'a' + i % 26));
       },
       true, QByteArray(381, 'a' + 19)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    if (step.kept) {
      // Only the first 80 bytes go into the message, which keeps a failure on the long texts
      // readable.
      EXPECT_TRUE(contentIs(step.content)) << readFile(file).left(80).toStdString();
    } else {
      EXPECT_TRUE(gone());
    }
  }
}
