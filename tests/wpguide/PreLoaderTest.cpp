// The wallpaper pre-loader against the test server: keeping the library current, the show rule, and the
// hand-off of its installation with the polls that follow.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "GuideTest.h"
#include "QueueReader.h"
#include "framework/base/CommonDefine.h"
#include "framework/utils/PathUtil.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/wpGuide/WPPreLoader.h"
#include "vexo/service/ShmMessageQueue.h"
#include "vexo/wpGuide/WPPollPeriod.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/sysinfo.h"
#include "win/windows.h"

namespace {

using vxtest::HttpResponse;

// The tests compare only bytes and digest, so plain text stands in for a real library: 18 bytes of
// text and 50000 of filler, 50018 in all.
const QByteArray kLibrary = QByteArray("wallpaper library ") + QByteArray(50000, 'w');
const QByteArray kLibraryPath = "/files/wallpaper.dll";
// Short enough that a full run of sixty polls ends in about 1.2 seconds.
const int kPollPeriodMs = 20;

// Gives upper-case hex; tests that need the other letter case call toLower() on the result.
QString md5Of(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()).toUpper();
}

// A file that can't be opened reads as empty, so comparing the result with kLibrary also fails
// when the file is missing.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, and the file is closed on return, so the loader can read it at
// once. A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The signal's parameter is compared as text, so key order and the lack of spaces count. The tests
// expect 1 for failed, 2 for installing, 3 for installed and 4 for timeout.
QString stateText(int state) {
  return QString("{\"event\":\"WallPaperInstallStateChangeEvent\",\"state\":%1}").arg(state);
}

// The administration program beside the running program, while the object lives.
class AdminTool {
 public:
  // An empty script is enough, because the tests look at how the tool is started and not at what
  // it does.
  AdminTool() : m_path(QString::fromStdString(PathUtil::getModulePath(nullptr)) + QString::fromStdWString(ADMIN_TOOLS_EXE)) {
    writeFile(m_path, "#!/bin/sh\n");
  }
  // Tests that expect no tool depend on this removal, since the file lies beside the test program
  // and not in a folder of its own.
  ~AdminTool() { QFile::remove(m_path); }
  QString path() const { return m_path; }

 private:
  QString m_path;
};

// Drives a loader through its whole life against the test server. offer() sets what the
// configuration answers, check() runs one update to its end, and readyLoader() joins the two and
// records state signals in changes. installProduct() then creates what the polls look for. Each
// test picks who takes the installation: a queue reader for the service, an AdminTool with or
// without administrator rights, or nobody.
class PreLoaderTest : public wpguidetest::GuideTest {
 protected:
  void SetUp() override {
    GuideTest::SetUp();
    VexoAppStorage::getInstance()->init();
    wpguide::setPollPeriodMs(kPollPeriodMs);
    // Served by default, so a test has to call only offer() to make a download possible; tests
    // that need a slow answer replace this route.
    server.setRoute(kLibraryPath, HttpResponse::text(200, kLibrary, "application/octet-stream"));
    server.setRoute("/v2/vod/operate/tab/rule", HttpResponse::text(200, "{\"code\":1}"));
  }

  // Poll period, administrator flag, launch handler and recording are set through free functions
  // and would outlast the fixture, so they are taken back here for the next test, whichever way
  // this one ended.
  void TearDown() override {
    wpguide::setPollPeriodMs(0);
    vxplatform::setUserAdmin(std::nullopt);
    vxplatform::setShellExecuteHandler(L"runas", nullptr);
    vxplatform::stopRecordingLaunches();
    GuideTest::TearDown();
  }

  // "/pc/bind" offers the library with that digest, at that address (the test server's by default).
  void offer(const QString& md5, QString address = QString()) {
    // Only a null address selects the default; an empty but non-null one would be sent as it is.
    if (address.isNull()) address = server.url(kLibraryPath).toString();
    QJsonObject item{{"md5str", md5}, {"softName", "wallpaper"}, {"softUrl", address}};
    // The item has to sit in an array: the same item given directly as "data" counts as a
    // configuration error.
    QJsonObject answer{{"code", 200}, {"msg", "ok"}, {"data", QJsonArray{item}}};
    server.setRoute("/pc/bind", HttpResponse::text(200, QJsonDocument(answer).toJson(QJsonDocument::Compact)));
  }

  // One check, until the pre-load strand has settled.
  WPPreLoaderDownState check(WPPreLoader& loader) {
    // Without this reset a second check on the same loader would end at once on the result of the
    // first. After a check that failed, for example, the wait below would see DownStateFailed
    // before the new check had begun.
    loader.setDownloadState(DownStateIdle);
    loader.checkUpdate();
    // Idle means the check hasn't got going and Downloading that it isn't done; ready, failed and
    // configuration error all end the wait.
    const bool settled = vxtest::waitUntil([&] {
      const WPPreLoaderDownState s = loader.getDownloadState();
      return s != DownStateIdle && s != DownStateDownloading;
    });
    // ASSERT can't be used in a function that returns a value. After a timeout the unsettled state
    // is returned, so the caller's comparison fails as well.
    EXPECT_TRUE(settled) << "state " << loader.getDownloadState();
    return loader.getDownloadState();
  }

  // A loader whose library is downloaded and current, its state changes recorded.
  std::unique_ptr<WPPreLoader> readyLoader() {
    offer(md5Of(kLibrary));
    auto loader = std::make_unique<WPPreLoader>();
    // Connected before the check, so a signal sent during it would be recorded too. The lambda
    // holds the fixture and has no context object, so the loader must be destroyed before the
    // fixture; as a local of the test it is.
    QObject::connect(loader.get(), &WPPreLoader::stateChange, [this](QString params) { changes << params; });
    EXPECT_EQ(DownStateReady, check(*loader));
    return loader;
  }

  // The wallpaper product as the polls find it.
  void installProduct() {
    // The program is written before the registry value, so the value never points to a folder
    // without it, even while polls are running.
    const QString folder = root() + "/Program Files/Tarn";
    writeFile(folder + "/tarnperdant", "program");
    ASSERT_TRUE(CommonUtil::setAppReg(L"InstPath", folder.toStdWString().c_str(), L"Software\\TARNPCC",
                                      HKEY_LOCAL_MACHINE));
  }

  // The data path is joined to "wp/" directly, so it has to end with a separator.
  QString libraryFile() const {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    return data + "wp/wallpaper.dll";
  }

  // The path travels as Base64 of its UTF-8 bytes, which keeps spaces and non-ASCII letters in it
  // from splitting or changing the command line.
  QString installText() const {
    return "--act 16 --paramb64 " + QString::fromLatin1(libraryFile().toUtf8().toBase64());
  }

  // Signals in order of arrival. Nothing clears the list, so later expectations in a test include
  // the earlier entries.
  QStringList changes;
};

using Messages = std::vector<std::pair<uint32_t, std::u16string>>;

// Queue messages carry UTF-16 text, so expected texts are converted before they are compared.
std::u16string u16(const QString& text) { return text.toStdU16String(); }

}  // namespace

// The constructor alone makes the folder; no check has run yet, so both states are still idle.
TEST_F(PreLoaderTest, LibraryFolderIsMadeInTheDataFolder) {
  WPPreLoader loader;
  EXPECT_EQ(libraryFile(), loader.getFilePath());
  EXPECT_TRUE(QFileInfo(QFileInfo(libraryFile()).absolutePath()).isDir());
  EXPECT_EQ(DownStateIdle, loader.getDownloadState());
  EXPECT_EQ(InstallStateIdle, loader.getInstallState());
}

TEST_F(PreLoaderTest, MissingLibraryIsDownloaded) {
  offer(md5Of(kLibrary));
  WPPreLoader loader;
  EXPECT_EQ(DownStateReady, check(loader));
  EXPECT_EQ(kLibrary, readFile(libraryFile()));
  EXPECT_EQ(1, server.requestCount(kLibraryPath));
}

TEST_F(PreLoaderTest, MatchingLibraryOnDiskIsNotDownloaded) {
  writeFile(libraryFile(), kLibrary);
  // The configured digest matches in either letter case.
  for (const QString& md5 : {md5Of(kLibrary), md5Of(kLibrary).toLower()}) {
    SCOPED_TRACE(md5.toStdString());
    // The request count below is never cleared, so 0 in the second round covers both spellings.
    offer(md5);
    WPPreLoader loader;
    EXPECT_EQ(DownStateReady, check(loader));
    EXPECT_EQ(0, server.requestCount(kLibraryPath));
    EXPECT_EQ(kLibrary, readFile(libraryFile()));
  }
}

TEST_F(PreLoaderTest, StaleLibraryIsDeletedByTheFirstCheckAndDownloadedByTheNext) {
  // The first check finds a file with the wrong digest, deletes it and reports failure without
  // downloading. Only the second check, which finds no file, fetches the library. The lower-case
  // digest shows that a downloaded file, too, is compared without regard to case.
  writeFile(libraryFile(), "an older library");
  offer(md5Of(kLibrary).toLower());
  WPPreLoader loader;
  EXPECT_EQ(DownStateFailed, check(loader));
  EXPECT_FALSE(QFile::exists(libraryFile()));
  EXPECT_EQ(DownStateReady, check(loader));
  EXPECT_EQ(kLibrary, readFile(libraryFile()));
  // Nothing but the library is left in its folder.
  EXPECT_EQ(QStringList{"wallpaper.dll"},
            QDir(QFileInfo(libraryFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System));
}

// A check while the library downloads starts no second download; a download of the library that fails while
// another one has put the verified library in place leaves it there.
TEST_F(PreLoaderTest, OneDownloadAtATimeAndAVerifiedLibraryIsKept) {
  offer(md5Of(kLibrary));
  // The delay of one second keeps the download open long enough for the second check to meet it.
  server.setRoute(kLibraryPath, HttpResponse::text(200, kLibrary, "application/octet-stream").withDelay(1000));
  WPPreLoader loader;
  loader.checkUpdate();
  // Waits until the server has the request; a second check made earlier might run before the
  // download has started and prove nothing.
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kLibraryPath) == 1; }));
  loader.checkUpdate();
  ASSERT_TRUE(vxtest::waitUntil([&] { return logCount("wallpaper dll download already running, no second one") == 1; }));
  ASSERT_TRUE(vxtest::waitUntil([&] { return loader.getDownloadState() == DownStateReady; }));
  EXPECT_EQ(1, server.requestCount(kLibraryPath));
  EXPECT_EQ(kLibrary, readFile(libraryFile()));

  // Two loaders (the shared one and an own one) download side by side. Which one takes the file's name depends on
  // timing; one that is refused the rename fails with the network layer's code, and the verified library stays.
  QFile::remove(libraryFile());
  // Starts the count afresh, so that the 2 awaited below means one request from each loader. The
  // file was removed first because a matching one would not be downloaded at all.
  server.clearRequests();
  WPPreLoader other;
  loader.checkUpdate();
  other.checkUpdate();
  ASSERT_TRUE(vxtest::waitUntil([&] { return server.requestCount(kLibraryPath) == 2; }));
  // Both loaders must end ready, also the one whose rename was refused, because the verified file
  // is in place for it as well.
  ASSERT_TRUE(vxtest::waitUntil([&] {
    return loader.getDownloadState() == DownStateReady && other.getDownloadState() == DownStateReady;
  }, 10000));
  EXPECT_EQ(kLibrary, readFile(libraryFile()));
  EXPECT_EQ(0, logCount("request failed, error = 200"));
  EXPECT_LE(logCount("request failed, error = 1003"), 1);
  // Each refused rename goes with one line about the kept file: 1 and 1 if the downloads collided,
  // 0 and 0 if they did not.
  EXPECT_EQ(logCount("request failed, error = 1003"), logCount("the wallpaper dll on disk matches, kept"));
}

// Only web addresses are downloaded: a local file is never copied into place.
TEST_F(PreLoaderTest, OnlyWebAddressesAreDownloaded) {
  const QString local = root() + "/local.dll";
  writeFile(local, kLibrary);
  // The digest offered is the right one, and the local file even has the right content, so only
  // the address can be the reason for failure. The three cases are a file address, another scheme,
  // and http without a host.
  for (const QString& address : {QUrl::fromLocalFile(local).toString(), QString("ftp://127.0.0.1:1/wallpaper.dll"),
                                 QString("http:///wallpaper.dll")}) {
    SCOPED_TRACE(address.toStdString());
    offer(md5Of(kLibrary), address);
    WPPreLoader loader;
    EXPECT_EQ(DownStateFailed, check(loader));
    EXPECT_FALSE(QFile::exists(libraryFile()));
  }
  // The log gathers over the loop: three addresses, one refusal each.
  EXPECT_EQ(3, logCount("download refused, not an http or https address"));
  EXPECT_EQ(3, logCount("request failed, error = 1004"));
}

TEST_F(PreLoaderTest, WrongDigestAfterDownloadLeavesNoFile) {
  offer(md5Of("another library"));
  // Built by hand because readyLoader() expects the check to succeed.
  auto loader = std::make_unique<WPPreLoader>();
  QObject::connect(loader.get(), &WPPreLoader::stateChange, [this](QString params) { changes << params; });
  EXPECT_EQ(DownStateFailed, check(*loader));
  EXPECT_EQ(1, server.requestCount(kLibraryPath));
  EXPECT_FALSE(QFile::exists(libraryFile()));
  // After a failed check there is no file to hand over, so install() refuses before any state
  // change and nothing is signalled.
  EXPECT_FALSE(loader->install());
  EXPECT_EQ(InstallStateIdle, loader->getInstallState());
  EXPECT_TRUE(changes.isEmpty());
  EXPECT_EQ(1, logCount("壁纸dll文件不存在，path=" + libraryFile().toUtf8()));
}

// Each row spoils one thing: the status, the JSON, the array around the item, the item itself, its
// digest, or its address. The library already on disk must survive all of them, and no download
// may start.
TEST_F(PreLoaderTest, UnusableConfigurationGivesConfigError) {
  struct Row {
    int status;
    const char* body;
  } rows[] = {
      {500, R"({"code":200,"data":[{"md5str":"AB","softUrl":"http://127.0.0.1:1/x"}]})"},
      {200, "not json"},
      {200, R"({"code":200,"data":{"md5str":"AB","softUrl":"http://127.0.0.1:1/x"}})"},
      {200, R"({"code":200,"data":[]})"},
      {200, R"({"code":200,"data":[{"md5str":"","softUrl":"http://127.0.0.1:1/x"}]})"},
      {200, R"({"code":200,"data":[{"md5str":"AB"}]})"},
  };
  writeFile(libraryFile(), kLibrary);
  WPPreLoader loader;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    server.setRoute("/pc/bind", HttpResponse::text(row.status, row.body));
    EXPECT_EQ(DownStateConfigError, check(loader));
  }
  EXPECT_EQ(0, server.requestCount(kLibraryPath));
  EXPECT_EQ(kLibrary, readFile(libraryFile()));
}

TEST_F(PreLoaderTest, AnswerCodeIsNotLookedAt) {
  writeFile(libraryFile(), kLibrary);
  // Neither the code 1 nor the address "x", which is no web address, matters here: the digest
  // matches the file on disk, so nothing has to be fetched.
  const QByteArray body = R"({"code":1,"data":[{"md5str":")" + md5Of(kLibrary).toLatin1() + R"(","softUrl":"x"}]})";
  server.setRoute("/pc/bind", HttpResponse::text(200, body));
  WPPreLoader loader;
  EXPECT_EQ(DownStateReady, check(loader));
}

TEST_F(PreLoaderTest, RuleAnswersStoreTheLimits) {
  // The last two columns are the limits expected in storage. A missing or unusable number becomes
  // 3: "7" as text is stored as 7, but "0" as text and 1.5 become 3, while a numeric 0 stays 0. A
  // code that is missing, text or 0.5 passes as 0. Code 5, a body that is no object, and status
  // 500 leave the stored values alone.
  struct Row {
    int status;
    const char* body;
    const char* all;
    const char* single;
  } rows[] = {
      {200, R"({"code":0,"data":{"allRuleNum":5,"mediaRuleNum":2}})", "5", "2"},
      {200, R"({"code":0,"data":{}})", "3", "3"},
      {200, R"({"code":0})", "3", "3"},
      {200, R"({"data":{"allRuleNum":"0","mediaRuleNum":0}})", "3", "0"},
      {200, R"({"code":"5","data":{"allRuleNum":"7","mediaRuleNum":1.5}})", "7", "3"},
      {200, R"({"code":0.5,"data":[1]})", "3", "3"},
      {200, R"({"code":5,"data":{"allRuleNum":9,"mediaRuleNum":9}})", "old", "old"},
      {200, R"([{"code":0}])", "old", "old"},
      {200, "", "old", "old"},
      {500, R"({"code":0,"data":{"allRuleNum":9}})", "old", "old"},
  };
  VexoAppStorage* store = VexoAppStorage::getInstance();
  WPPreLoader loader;
  // The log keeps the lines of earlier rows, so the wait compares with a running count: the third
  // row waits for three lines.
  int answers = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    // A marker that no answer contains tells "left alone" apart from "stored the default 3".
    store->setValue(key_times_of_wp_guide_show_all_max, "old");
    store->setValue(key_times_of_wp_guide_show_single_max, "old");
    server.setRoute("/v2/vod/operate/tab/rule", HttpResponse::text(row.status, row.body));
    loader.requestVodTabRule();
    ++answers;
    // The handler has run once the request's result is logged.
    ASSERT_TRUE(vxtest::waitUntil([&] {
      return logCount("[WPRequest::onRequestFinished:") == answers;
    }));
    EXPECT_EQ(QString(row.all), store->getValue(key_times_of_wp_guide_show_all_max, "none"));
    EXPECT_EQ(QString(row.single), store->getValue(key_times_of_wp_guide_show_single_max, "none"));
  }
}

TEST_F(PreLoaderTest, ChangedLibraryIsRefusedByInstall) {
  // The reader takes the service's place at the queue, so a hand-off would have a taker; an empty
  // queue then shows that install() itself refused.
  shmtest::QueueReader reader(vxservice::kServiceQueue);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(vxservice::kQueueHeaderSize, 0, 0);
  auto loader = readyLoader();
  // The file changes after the check accepted it. install() has to compare the digest again and
  // can't rely on the ready state.
  writeFile(libraryFile(), kLibrary + "changed");
  EXPECT_FALSE(loader->install());
  EXPECT_EQ(InstallStateIdle, loader->getInstallState());
  EXPECT_TRUE(changes.isEmpty());
  EXPECT_TRUE(reader.messages().empty());

  // Back as it was accepted, it is handed over.
  writeFile(libraryFile(), kLibrary);
  // No new check is needed: the digest accepted earlier still applies, and the refusal has left
  // nothing behind that blocks a second try.
  EXPECT_TRUE(loader->install());
  EXPECT_EQ(1u, reader.messages().size());
}

TEST_F(PreLoaderTest, LibraryNeverCheckedIsNotInstalled) {
  shmtest::QueueReader reader(vxservice::kServiceQueue);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(vxservice::kQueueHeaderSize, 0, 0);
  // The right bytes on disk are not enough. Without a check the loader has no digest to compare
  // them with, so it hands nothing over.
  writeFile(libraryFile(), kLibrary);
  WPPreLoader loader;
  EXPECT_FALSE(loader.install());
  EXPECT_EQ(InstallStateIdle, loader.getInstallState());
  EXPECT_TRUE(reader.messages().empty());
}

TEST_F(PreLoaderTest, InstallThroughTheServiceThenThePollsFindTheProduct) {
  shmtest::QueueReader reader(vxservice::kServiceQueue);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(vxservice::kQueueHeaderSize, 0, 0);
  auto loader = readyLoader();
  // Recording is on so that the end of the test can show that no program was started while the
  // service took the work.
  vxplatform::recordLaunches(false);

  EXPECT_TRUE(loader->install());
  EXPECT_EQ(InstallStateInstalling, loader->getInstallState());
  // Again while installing: nothing is signalled, the polls start over.
  EXPECT_TRUE(loader->install());
  EXPECT_EQ(QStringList{stateText(2)}, changes);
  // Both calls reach the service as message 19, although only the first one changed the state and
  // was signalled.
  EXPECT_EQ((Messages{{19, u16(installText())}, {19, u16(installText())}}), reader.messages());

  EXPECT_TRUE(loader->addToDesk());
  // Putting the product on the desktop is message 20 and leaves the install state alone.
  EXPECT_EQ((Messages{{19, u16(installText())}, {19, u16(installText())}, {20, u"--act 17"}}), reader.messages());
  EXPECT_EQ(InstallStateInstalling, loader->getInstallState());

  // The condition never holds, so this is a plain wait of 60 ms in which polls find no product.
  vxtest::waitUntil([] { return false; }, 3 * kPollPeriodMs);
  installProduct();
  ASSERT_TRUE(vxtest::waitUntil([&] { return loader->getInstallState() == InstallStateInstalled; }));
  // The polls have stopped.
  vxtest::waitUntil([] { return false; }, 5 * kPollPeriodMs);
  // Polls that went on after the product was found would have had 100 ms to add another entry.
  EXPECT_EQ((QStringList{stateText(2), stateText(3)}), changes);
  EXPECT_TRUE(vxplatform::launchRecords().empty());
  EXPECT_TRUE(vxplatform::shellExecuteRecords().empty());
}

TEST_F(PreLoaderTest, InstallThroughTheElevationPromptThenThePollsGiveUp) {
  // There is no queue reader in this test, so the loader falls back to the tool; without
  // administrator rights that means the "runas" verb.
  AdminTool tool;
  auto loader = readyLoader();
  vxplatform::recordLaunches(false);
  vxplatform::setUserAdmin(false);
  // Plays a user who accepts the prompt. Without a handler the call fails with 1223, as the test
  // of the declined prompt expects.
  vxplatform::setShellExecuteHandler(L"runas", [](const vxplatform::ShellExecuteCall&) {
    return static_cast<DWORD>(ERROR_SUCCESS);
  });

  // Started before install(), so the time measured includes all the polls.
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_TRUE(loader->install());
  const auto calls = vxplatform::shellExecuteRecords();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"runas", calls[0].verb);
  EXPECT_EQ(tool.path().toStdWString(), calls[0].file);
  EXPECT_EQ(installText().toStdWString(), calls[0].parameters);
  EXPECT_EQ(SW_HIDE, calls[0].show);
  EXPECT_TRUE(vxplatform::launchRecords().empty());

  ASSERT_TRUE(vxtest::waitUntil([&] { return loader->getInstallState() == InstallStateTimeout; }));
  // Sixty polls, allowing for coarse timers that fire up to 5% early.
  EXPECT_GE(elapsed.elapsed(), 60 * kPollPeriodMs * 95 / 100);
  vxtest::waitUntil([] { return false; }, 5 * kPollPeriodMs);
  EXPECT_EQ((QStringList{stateText(2), stateText(4)}), changes);

  // Found on a later install's polls.
  installProduct();
  // A timeout is not final: the same loader goes back to installing and starts a new round of
  // polls.
  EXPECT_TRUE(loader->install());
  ASSERT_TRUE(vxtest::waitUntil([&] { return loader->getInstallState() == InstallStateInstalled; }));
  EXPECT_EQ((QStringList{stateText(2), stateText(4), stateText(2), stateText(3)}), changes);
}

TEST_F(PreLoaderTest, AdministratorStartsTheToolDirectly) {
  AdminTool tool;
  auto loader = readyLoader();
  vxplatform::recordLaunches(false);
  vxplatform::setUserAdmin(true);
  // Called before install() so that the records have a fixed order: launch 0 is the desktop
  // request, launch 1 the installation. Only the second one signals a state.
  EXPECT_TRUE(loader->addToDesk());
  EXPECT_TRUE(loader->install());
  const auto launches = vxplatform::launchRecords();
  ASSERT_EQ(2u, launches.size());
  EXPECT_EQ(tool.path().toStdWString(), launches[0].program);
  // A direct start passes separate arguments with the program's path first, where the elevation
  // prompt gets one parameter string.
  EXPECT_EQ((std::vector<std::wstring>{tool.path().toStdWString(), L"--act", L"17"}), launches[0].arguments);
  EXPECT_EQ((std::vector<std::wstring>{tool.path().toStdWString(), L"--act", L"16", L"--paramb64",
                                       QString::fromLatin1(libraryFile().toUtf8().toBase64()).toStdWString()}),
            launches[1].arguments);
  EXPECT_TRUE(vxplatform::shellExecuteRecords().empty());
  EXPECT_EQ(QStringList{stateText(2)}, changes);
}

TEST_F(PreLoaderTest, NoTakerMeansInstallFailed) {
  auto loader = readyLoader();
  vxplatform::recordLaunches(false);
  vxplatform::setUserAdmin(false);
  // No service and no administration program.
  EXPECT_FALSE(loader->install());
  EXPECT_FALSE(loader->addToDesk());
  // One line from install() and one from addToDesk(); the log text is matched as it is written.
  EXPECT_EQ(2, logCount("PeluTV-AdminTools.exe不存在"));
  {
    // The prompt declined.
    AdminTool tool;
    // The tool exists now but no handler accepts the prompt, so both calls fail with 1223, the
    // Windows code for an action cancelled by the user.
    EXPECT_FALSE(loader->install());
    EXPECT_FALSE(loader->addToDesk());
    EXPECT_EQ(2, logCount("ShellExecuteEx failed, errCode = 1223"));
    EXPECT_EQ(2u, vxplatform::shellExecuteRecords().size());
  }
  EXPECT_EQ(InstallStateFailed, loader->getInstallState());
  // Two installs failed, but the second found the state already at failed, so only one change is
  // signalled.
  EXPECT_EQ(QStringList{stateText(1)}, changes);
}

TEST_F(PreLoaderTest, StateChangesAreSignalledBeforeTheyAreStored) {
  WPPreLoader loader;
  QList<QPair<QString, int>> seen;
  QObject::connect(&loader, &WPPreLoader::stateChange,
                   [&](QString params) { seen << qMakePair(params, static_cast<int>(loader.getInstallState())); });
  loader.setInstallState(InstallStateFailed);
  loader.setInstallState(InstallStateFailed);
  loader.setInstallState(InstallStateInstalled);
  loader.setDownloadState(DownStateReady);
  // The first signal announces 1 while 0 is still stored, the second announces 3 while 1 is
  // stored. Setting failed again and changing the download state send nothing.
  EXPECT_EQ((QList<QPair<QString, int>>{{stateText(1), 0}, {stateText(3), 1}}), seen);
  EXPECT_EQ(InstallStateInstalled, loader.getInstallState());
  EXPECT_EQ(DownStateReady, loader.getDownloadState());
}

TEST_F(PreLoaderTest, WithoutDataFolderNothingIsDownloadedOrHandedOver) {
  shmtest::QueueReader reader(vxservice::kServiceQueue);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(vxservice::kQueueHeaderSize, 0, 0);
  offer(md5Of(kLibrary));
  // Set before the loader is built, because the constructor already works out the library's path.
  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, true);
  {
    WPPreLoader loader;
    EXPECT_EQ(QString(), loader.getFilePath());
    EXPECT_EQ(DownStateFailed, check(loader));
    // With an empty data path, "wp/wallpaper.dll" would be looked up in the current folder. A good
    // library is put there to show that install() does not pick it up.
    writeFile(QDir::currentPath() + "/wp/wallpaper.dll", kLibrary);
    EXPECT_FALSE(loader.install());
    QDir(QDir::currentPath() + "/wp").removeRecursively();
    EXPECT_EQ(InstallStateIdle, loader.getInstallState());
  }
  // Switched back here because TearDown does not do it.
  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, false);
  EXPECT_EQ(0, server.requestCount(kLibraryPath));
  EXPECT_TRUE(reader.messages().empty());
}

TEST_F(PreLoaderTest, AnswersAfterTheLoaderIsGoneAreDropped) {
  offer(md5Of(kLibrary));
  // The delay lets the loader be destroyed while its request is still on the way.
  server.setRoute("/pc/bind", HttpResponse::text(200, "{}").withDelay(200));
  auto loader = std::make_unique<WPPreLoader>();
  loader->checkUpdate();
  loader.reset();
  // The pre-load answer still arrives (only the rule request, the latest, was stopped).
  ASSERT_TRUE(vxtest::waitUntil([&] { return logCount("request  onSuccess : {}") == 1; }));
  // No line from the loader's own methods may appear, so the late answer did not reach a handler
  // of the destroyed object.
  EXPECT_EQ(0, logCount("[WPPreLoader::"));
}
