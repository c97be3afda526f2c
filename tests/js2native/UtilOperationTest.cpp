/*
 * Calls the utility module's methods the way a page does and compares the events that recording
 * delegates receive with tables of expected replies. The fixture registers two delegates, "page"
 * as the caller and "other" as a bystander, and run() passes one parameter object through the
 * bridge and hands back what the caller got. Shell calls, disk figures and most folder choices
 * come from test doubles, so a row can state its outcome exactly; the last test opens the real Qt
 * folder dialog. Storage, play records, app source and the chooser live in process-wide objects,
 * so fixture and tests put them back, and rows in several tables build on the rows before them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QFileDialog>
#include <QNetworkConfigurationManager>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "BridgeTest.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordEntry.h"
#include "support/TestEnv.h"
#include "vexo/js2native/FolderChooser.h"
#include "vexo/js2native/UtilOperationImp.h"
#include "vxplatform/testing/files.h"
#include "vxplatform/testing/process.h"
#include "win/windows.h"

namespace {

using namespace bridgetest;
using Calls = std::vector<vxplatform::ShellExecuteCall>;

// A browser window that takes its page's delegate with it, as the windows that host pages do.
class PageWindow : public QWidget {
 public:
  // The key must be the one the page's delegate is registered under, because the destructor
  // unregisters by key and not by pointer.
  explicit PageWindow(const QString& key) : m_key(key) {}
  // Runs before the QWidget base is destroyed, so the delegate is unregistered while the window
  // under it still exists.
  ~PageWindow() override { VXCefDelegateMgr::getInstance()->removeDelegate(m_key); }

 private:
  const QString m_key;
};

// Runs action once the folder dialog is open.
void whenDialogOpen(const std::function<void(QFileDialog*)>& action) {
  // Allocated without a parent because this function returns before any dialog exists; the timer
  // fires later, inside the event loop that the dialog itself runs. The action is copied into the
  // lambda for the same reason.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    // Until a folder dialog is the active modal widget and is visible, the tick does nothing and
    // the next one looks again 10 ms later.
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before the action runs, so the action happens once even if it spins an event loop.
    // The timer is inside its own signal here, hence deleteLater instead of delete.
    poll->stop();
    poll->deleteLater();
    action(dialog);
  });
  poll->start();
}

// The utility module answers under the method's name by the keyed route; shell calls are recorded
// and nothing is started.
class UtilOperationTest : public BridgeTest {
 protected:
  // Runs once, ahead of the first SetUp. The settings are opened on the process root before the
  // play record store is initialised.
  static void SetUpTestSuite() {
    vxtest::openSettingsOnProcessRoot();
    VexoPlayerRecordEntry::getInstance()->init();
  }
  void SetUp() override {
    BridgeTest::SetUp();
    VexoAppStorage::getInstance()->init();
    // The record store outlives a single test, so it is emptied both here and in TearDown;
    // otherwise records of one test would show up in the next one's getAll.
    VexoPlayerRecordEntry::getInstance()->clearAll();
    // Starts a fresh list of recorded shell calls. Tests call it again for each row so that the
    // number of calls they count belongs to that row alone.
    vxplatform::recordLaunches(false);
    page = add("page");
    other = add("other");
  }
  void TearDown() override {
    // Test choosers capture local variables by reference, so none may stay installed once its test
    // has ended.
    FolderChooser::setChooser(nullptr);
    vxplatform::clearDiskSpace();
    vxplatform::stopRecordingLaunches();
    VexoPlayerRecordEntry::getInstance()->clearAll();
    // Needs the manager, so it comes before the base TearDown.
    mgr->setAppSource(0);
    BridgeTest::TearDown();
  }

  // One call of a method with one parameter object; returns what the calling page received.
  QList<Event> run(const QString& method, const QJsonObject& params) {
    // Cleared first so the result holds this call's events only. Only the caller's list is
    // cleared: a test that watches "other" across several calls must clear that one itself.
    page->events.clear();
    call("page", method, {params.toVariantMap()});
    return page->events;
  }
  // The usual answer: the data wrapped in a body with code 200. The last field is true for keyed
  // replies and false for the events broadcast to every delegate, as in the sync data test.
  static QList<Event> reply(const QString& event, const QJsonValue& data) { return {{event, body(200, data), true}}; }
  // Expected when a method is handled silently, and also when its name is unknown; the error log
  // tells the two apart.
  static QList<Event> none() { return {}; }
  static QString shellVerb(const vxplatform::ShellExecuteCall& c) { return QString::fromStdWString(c.verb); }

  RecordingDelegate* page = nullptr;
  // Never the caller in these tests, so an event found here was delivered beyond the calling page.
  RecordingDelegate* other = nullptr;
};

// getIp stays silent without arguments but answers once for the number 5 and once for two objects,
// so one argument must be present while its content does not matter. Names are matched with their
// case: "getip" is not found.
TEST_F(UtilOperationTest, DispatchAndFixedAnswers) {
  const QJsonObject empty;
  const struct {
    QString method;
    QList<QVariant> args;
    QList<Event> reply;
  } rows[] = {
      {"getIp", {}, none()},
      {"getIp", {QVariant(5)}, reply("getIp", "127.0.0.1")},
      {"getIp", {empty.toVariantMap(), arg(R"({"ignored":1})")}, reply("getIp", "127.0.0.1")},
      {"getip", {empty.toVariantMap()}, none()},
      {"windowoperation", {arg(R"({"action":"minimize"})")}, none()},
      {"onLoadEnd", {empty.toVariantMap()}, reply("onLoadEnd", true)},
      {"getMacAddress",
       {empty.toVariantMap()},
       reply("getMacAddress", QString::fromStdString(SystemUtil::getMacAddress()))},
      {"getUpgradeInfo", {empty.toVariantMap()}, none()},
      {"quitApp", {empty.toVariantMap()}, none()},
      {"pet", {empty.toVariantMap()}, none()},
      {"wallpaper", {empty.toVariantMap()}, none()},
      {"print", {arg(R"({"data":5})")}, none()},
      {"print", {arg(R"({"data":"页面 line"})")}, none()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method.toStdString());
    page->events.clear();
    // The call counts as handled even for an unknown name, so the return value cannot reveal a
    // wrong method; the two log counts below do.
    EXPECT_TRUE(call("page", row.method, row.args));
    EXPECT_EQ(page->events, row.reply);
  }
  EXPECT_EQ(countLines("error", "UtilOperationImp::Execute", "method: getip Not Found!"), 1);
  EXPECT_EQ(countLines("error", "UtilOperationImp::Execute", "method: windowoperation Not Found!"), 1);
  EXPECT_TRUE(other->events.isEmpty());

  // Offline is told by an empty object.
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  const bool online = QNetworkConfigurationManager().isOnline();
  QT_WARNING_POP
  const QJsonObject reachable = online ? QJsonObject{{"reachable", true}} : QJsonObject();
  EXPECT_EQ(run("networkReachable", {}), reply("networkReachable", reachable));

  // A keyed reply reaches the delegate registered under the caller's key only.
  RecordingDelegate unregistered("nobody");
  bool handled = false;
  // Executed on the object directly, since call() goes by a key and "nobody" was never added to
  // the manager.
  unregistered.exec("getIp", {QVariant(1)}, handled);
  EXPECT_TRUE(unregistered.events.isEmpty());
}

// The first argument's data is a text, which is told as an empty object with a null dataType. The
// second argument holds a proper dataType of 1, and its absence from the event proves it was not
// read.
TEST_F(UtilOperationTest, SyncDataReadsOnlyTheFirstArgument) {
  call("page", "sendSyncData", {arg(R"({"data":"text"})"), arg(R"({"data":{"dataType":1}})")});
  const QList<Event> told = {
      {"receiveSyncData", QJsonObject{{"data", QJsonObject()}, {"dataType", QJsonValue()}}, false}};
  // The sender gets the broadcast too, not just the other delegates.
  EXPECT_EQ(page->events, told);
  EXPECT_EQ(other->events, told);
  // run() clears the caller's list only, so the bystander's earlier event has to be dropped by
  // hand.
  other->events.clear();
  run("sendSyncData", QJsonObject{{"data", QJsonObject{{"dataType", 3}, {"k", "v"}}}});
  // dataType appears twice: it stays inside data and is copied beside it, here as 3.
  EXPECT_EQ(other->events,
            QList<Event>({{"receiveSyncData",
                           QJsonObject{{"data", QJsonObject{{"dataType", 3}, {"k", "v"}}}, {"dataType", 3}}, false}}));
}

TEST_F(UtilOperationTest, DeviceInfo) {
  // This registry value is what the reply must show as pluginManagerVersion, "9.9.9".
  ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"9.9.9", L"Software\\VXLUMARO", HKEY_CURRENT_USER));
  const QString version = QString::fromStdString(VexoAppUtil::getAppVersion());
  const QString bundle = QString::fromStdString(VexoAppUtil::getResVersion());
  // Most values come from the same helpers the application offers, so the comparison checks which
  // value lands under which key rather than the values themselves. The two keys that vary,
  // startType and dynamicIslandEntrance, are added for each row.
  QJsonObject expected{
      {"version", version},
      {"bundle", bundle},
      {"fullVersion", version + "_" + bundle},
      {"clientType", "win32"},
      {"dch", StringUtil::cs2qs(VexoAppUtil::getVexoChannelId())},
      {"osname", QString::fromStdString(SystemUtil::getSystemName())},
      {"osversion", QString::fromStdString(SystemUtil::getSystemVersion())},
      {"hostName", SystemUtil::getHostName()},
      {"netWorkType", "Wi-Fi"},
      {"did", QString::fromStdString(SystemUtil::getDid())},
      {"clientIP", ""},
      {"webVersion", bundle},
      {"termid", 8},
      {"SDK_VER", ""},
      {"abt", ""},
      {"rdc", ""},
      {"rch", ""},
      {"rpos", ""},
      {"pluginManagerVersion", "9.9.9"},
  };
  // startType repeats app sources 1 and 2 as text and is "0" for 3 and 0. The entrance is 1 only
  // when both flags are on: the second row lacks entry, the third lacks switchOn, and both give 0.
  const struct {
    int appSource;
    bool switchOn;
    bool entry;
    const char* startType;
    int entrance;
  } rows[] = {
      {2, true, true, "2", 1},
      {1, true, false, "1", 0},
      {3, false, true, "0", 0},
      {0, true, true, "0", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.appSource);
    mgr->setAppSource(row.appSource);
    VexoAppIniCfg::getInstance()->setDynConfigInfo(row.switchOn, 600, row.entry);
    // insert replaces the value left by the previous row, so one expected object serves all the
    // rows.
    expected.insert("startType", row.startType);
    expected.insert("dynamicIslandEntrance", row.entrance);
    EXPECT_EQ(run("getDeviceInfo", {}), reply("getDeviceInfo", expected));
  }
  // Two of the four rows, the first and the last, have the entrance at 1.
  EXPECT_EQ(countLines("info", "UtilOperationImp::getDeviceInfo", "dynamicIslandEntrance=1, pluginManagerVersion"), 2);
  // TearDown does not reset this configuration, so both flags are turned off here.
  VexoAppIniCfg::getInstance()->setDynConfigInfo(false, 600, false);
}

TEST_F(UtilOperationTest, StorageAndPlayHistory) {
  // The rows run in order on one store: a read shows what the write before it left. An object
  // comes back as compact JSON text with sorted keys, so b, a is read as {"a":"x","b":2}. A text
  // as data is stored as "{}", and a write under an empty key leaves nothing to read.
  const struct {
    QString method;
    QJsonObject params;
    QList<Event> reply;
  } rows[] = {
      {"getStorage", {{"key", "k1"}}, reply("getStorage", "")},
      {"setStorage", {{"key", "k1"}, {"data", QJsonObject{{"b", 2}, {"a", "x"}}}}, none()},
      {"getStorage", {{"key", "k1"}}, reply("getStorage", R"({"a":"x","b":2})")},
      {"setStorage", {{"key", "k1"}, {"data", "text"}}, none()},
      {"getStorage", {{"key", "k1"}}, reply("getStorage", "{}")},
      {"setStorage", {{"key", ""}, {"data", QJsonObject{{"a", 1}}}}, none()},
      {"getStorage", {{"key", ""}}, reply("getStorage", "")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QJsonDocument(row.params).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(run(row.method, row.params), row.reply);
  }

  VexoPlayerRecordEntry* records = VexoPlayerRecordEntry::getInstance();
  // Each cid is 100 more than its vid, giving 100, 112 and 113, so a cid found in the stored text
  // tells which record survived.
  for (int vid : {0, 12, 13}) {
    VexoPlayerRecordData data;
    data.vid = vid;
    data.cid = 100 + vid;
    records->update(data, false);
  }
  const QString all = records->getReconrd();
  ASSERT_TRUE(all.contains("\"cid\":112"));
  // The reply's event name carries the action as a suffix, unlike the other methods, which answer
  // under their own name.
  EXPECT_EQ(run("playRecordsOperation", {{"action", "getAll"}}), reply("playRecordsOperation_getAll", all));
  // vid is read from a text only: the number 13 clears vid 0.
  EXPECT_EQ(run("playRecordsOperation", {{"action", "del"}, {"vid", 13}}), none());
  EXPECT_FALSE(records->getReconrd().contains("\"cid\":100"));
  EXPECT_TRUE(records->getReconrd().contains("\"cid\":113"));
  EXPECT_EQ(run("playRecordsOperation", {{"action", "del"}, {"vid", "12"}}), none());
  EXPECT_FALSE(records->getReconrd().contains("\"cid\":112"));
  // An unknown action gets no answer and must leave the last record, cid 113, in place.
  EXPECT_EQ(run("playRecordsOperation", {{"action", "other"}}), none());
  EXPECT_TRUE(records->getReconrd().contains("\"cid\":113"));
  EXPECT_EQ(run("playRecordsOperation", {{"action", "delAll"}}), none());
  EXPECT_FALSE(records->getReconrd().contains("\"cid\""));
}

TEST_F(UtilOperationTest, FilesAndFolders) {
  const QString folder = root() + "/files";
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  // ASSERT macros need a function that returns void, and a failure leaves only this lambda, not
  // the test. The file object is destroyed on return, which flushes and closes it before a method
  // reads the path.
  auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write(folder + "/a.txt", QString::fromUtf8("第一行\nline").toUtf8());
  // Expected to be missing from the readDir results below, as is the folder "sub".
  write(folder + "/.hidden", "x");
  QFile large(folder + "/large.bin");
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  // resize gives the file its length without writing content. One byte over the limit makes
  // 4194305 bytes, the figure the log line below has to show.
  ASSERT_TRUE(large.resize(UtilOperationImp::kReadFileLimit + 1));
  large.close();
  // Plain ASCII, so one byte becomes one character and the length of the text read back can be
  // compared with the byte limit.
  write(folder + "/limit.txt", QByteArray(static_cast<int>(UtilOperationImp::kReadFileLimit), 'a'));

  // readFile answers "" with code 200 for a missing file, a folder, an oversized file or a path
  // that is no text, while access reports failure with code 0 and no data. readDir puts two
  // slashes after the given path, so a path already ending in one yields three, and a missing
  // folder gives an empty array.
  const struct {
    QString method;
    QJsonObject params;
    QList<Event> reply;
  } rows[] = {
      {"readFile", {{"path", folder + "/a.txt"}}, reply("readFile", QString::fromUtf8("第一行\nline"))},
      {"readFile", {{"path", folder + "\\a.txt"}}, reply("readFile", QString::fromUtf8("第一行\nline"))},
      {"readFile", {{"path", folder + "/missing"}}, reply("readFile", "")},
      {"readFile", {{"path", folder + "/sub"}}, reply("readFile", "")},
      {"readFile", {{"path", folder + "/large.bin"}}, reply("readFile", "")},
      {"readFile", {{"path", 5}}, reply("readFile", "")},
      {"access", {{"path", folder + "/a.txt"}}, reply("access", folder + "/a.txt")},
      {"access", {{"path", folder}}, reply("access", folder)},
      {"access", {{"path", folder + "/missing"}}, {{"access", QJsonObject{{"code", 0}}, true}}},
      {"access", {}, {{"access", QJsonObject{{"code", 0}}, true}}},
      {"readDir",
       {{"path", folder}},
       reply("readDir", QJsonArray{folder + "//a.txt", folder + "//large.bin", folder + "//limit.txt"})},
      {"readDir",
       {{"path", folder + "/"}},
       reply("readDir", QJsonArray{folder + "///a.txt", folder + "///large.bin", folder + "///limit.txt"})},
      {"readDir", {{"path", folder + "/missing"}}, reply("readDir", QJsonArray())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QJsonDocument(row.params).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(run(row.method, row.params), row.reply);
  }
  EXPECT_EQ(countLines("error", "UtilOperationImp::readFile", "not a regular file: " + (folder + "/sub").toUtf8()), 1);
  EXPECT_EQ(countLines("error", "UtilOperationImp::readFile",
                       "file too large (4194305 bytes): " + (folder + "/large.bin").toUtf8()),
            1);
  // A file of exactly the limit is read whole.
  const QList<Event> limit = run("readFile", {{"path", folder + "/limit.txt"}});
  // Guards the index below: without an answer the test stops here instead of reading past the
  // list.
  ASSERT_EQ(limit.size(), 1);
  EXPECT_EQ(limit[0].body.value("data").toString().size(), UtilOperationImp::kReadFileLimit);

  // access reads its path by the text rule: the number 7 tests the name 7 (relative to the current folder).
  const QString previous = QDir::currentPath();
  // The current folder belongs to the whole process, so it is restored below, before the remaining
  // steps.
  ASSERT_TRUE(QDir::setCurrent(folder));
  write(folder + "/7", "seven");
  EXPECT_EQ(run("access", {{"path", 7}}), reply("access", "7"));
  ASSERT_TRUE(QDir::setCurrent(previous));
  ASSERT_TRUE(QFile::remove(folder + "/a.txt"));
  // The same path was found by an earlier row, so this shows that access looks at the disk on each
  // call.
  EXPECT_EQ(run("access", {{"path", folder + "/a.txt"}}), QList<Event>({{"access", QJsonObject{{"code", 0}}, true}}));
}

// Only the first character picks the drive, in either case: "C:\Users\me\Videos", "c" and "Cxyz"
// all ask about C. An empty or non-text path gets no answer, whereas a failing query for D is
// answered with 0.
TEST_F(UtilOperationTest, DiskFreeSpaceOfTheDriveOfTheFirstCharacter) {
  vxplatform::setDriveFolder(L'C', root().toStdString());
  // The expected reply is the last of the three figures; the others differ from it, so a mix-up
  // would show. It is also larger than 32 bits can hold, which exposes any narrowing on the way.
  vxplatform::setDiskSpace(root().toStdString(), 1, 3, 12345678901LL);
  vxplatform::setDriveFolder(L'D', (root() + "/d").toStdString());
  vxplatform::setDiskSpaceFails((root() + "/d").toStdString());
  const struct {
    QJsonObject params;
    QList<Event> reply;
  } rows[] = {
      {{{"path", "C:\\Users\\me\\Videos"}}, reply("getDiskFreeSpace", 12345678901LL)},
      {{{"path", "c"}}, reply("getDiskFreeSpace", 12345678901LL)},
      {{{"path", "Cxyz"}}, reply("getDiskFreeSpace", 12345678901LL)},
      {{{"path", "D:\\"}}, reply("getDiskFreeSpace", 0)},
      {{{"path", ""}}, none()},
      {{{"path", 3}}, none()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QJsonDocument(row.params).toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(run("getDiskFreeSpace", row.params), row.reply);
  }
}

TEST_F(UtilOperationTest, PathExpansion) {
  // Longer than the classic Windows path limit of 260 characters.
  const QString longValue = QString(300, 'x');
  qputenv("VX_BRIDGE_ROOT", "/system-root");
  qputenv("VX_BRIDGE_LONG", longValue.toUtf8());
  // Removed explicitly, since the row for an unknown variable relies on it being absent from the
  // environment the tests inherit.
  qunsetenv("VX_BRIDGE_UNSET");
  // A known name between percent signs is replaced, an unknown one stays as written, and a percent
  // sign without a partner is kept: a%VX_BRIDGE_ROOT%b% becomes a/system-rootb%.
  const struct {
    QString path;
    QString expanded;
  } rows[] = {
      {"%VX_BRIDGE_ROOT%\\System32", "/system-root\\System32"},
      {"%VX_BRIDGE_UNSET%/x", "%VX_BRIDGE_UNSET%/x"},
      {"a%VX_BRIDGE_ROOT%b%", "a/system-rootb%"},
      // Not cut at the length of an ordinary path.
      {"%VX_BRIDGE_LONG%/tail", longValue + "/tail"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    EXPECT_EQ(run("getPath", {{"path", row.path}}), reply("getPath", row.expanded));
  }
  // The environment is shared by the whole process, so the variables must not outlast this test.
  qunsetenv("VX_BRIDGE_ROOT");
  qunsetenv("VX_BRIDGE_LONG");
}

// The two methods refuse differently: openBrowser answers false, openFolder answers nothing and
// only logs. Success is silent for both, so it is the recorded shell call that proves it.
TEST_F(UtilOperationTest, ShellOpensOnlyWebAddressesAndExistingFolders) {
  const QString folder = root() + "/shown";
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(root() + "/file.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    QString method;
    QJsonObject params;
    QList<Event> reply;
    const char* verb;  // the one shell call made, or none
    QString target;
  } rows[] = {
      {"openBrowser", {{"url", "https://example.com/a?b=1"}}, none(), "open", "https://example.com/a?b=1"},
      {"openBrowser", {{"url", "HTTP://example.com"}}, none(), "open", "HTTP://example.com"},
      {"openBrowser", {{"url", ""}}, reply("openBrowser", false), nullptr, ""},
      {"openBrowser", {{"url", 5}}, reply("openBrowser", false), nullptr, ""},
      {"openBrowser", {{"url", "file:///etc/passwd"}}, reply("openBrowser", false), nullptr, ""},
      {"openBrowser", {{"url", "javascript:alert(1)"}}, reply("openBrowser", false), nullptr, ""},
      {"openBrowser", {{"url", root() + "/file.txt"}}, reply("openBrowser", false), nullptr, ""},
      {"openBrowser", {{"url", "https://"}}, reply("openBrowser", false), nullptr, ""},
      {"openFolder", {{"path", folder}}, none(), "explore", folder},
      {"openFolder", {{"path", root() + "/file.txt"}}, none(), nullptr, ""},
      {"openFolder", {{"path", root() + "/missing"}}, none(), nullptr, ""},
      {"openFolder", {{"path", ""}}, none(), nullptr, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QJsonDocument(row.params).toJson(QJsonDocument::Compact).toStdString());
    vxplatform::recordLaunches(false);
    EXPECT_EQ(run(row.method, row.params), row.reply);
    const Calls calls = vxplatform::shellExecuteRecords();
    if (!row.verb) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // Must stop the test when nothing was recorded, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(shellVerb(calls[0]), row.verb);
    EXPECT_EQ(QString::fromStdWString(calls[0].file), row.target);
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
  }
  EXPECT_EQ(countLines("error", "UtilOperationImp::openBrowser", "not a web address: javascript:alert(1)"), 1);
  EXPECT_EQ(countLines("error", "UtilOperationImp::openFolder", "not a folder: " + (root() + "/missing").toUtf8()), 1);
}

// A substitute chooser stands in for the dialog and notes what it was asked. The reply is an array
// holding one path in each case, including a cancelled choice, which is told as [""] and not as an
// empty array.
TEST_F(UtilOperationTest, OpenDialogChoosesAFolderOrExplores) {
  QWidget window;
  auto* framed = new RecordingDelegate("framed", &window);
  mgr->addDelegate("framed", framed);
  const QString folder = root() + "/start";
  ASSERT_TRUE(QDir().mkpath(folder));
  QStringList asked;
  // Captured by reference, so each row can set the next answer without installing a new chooser.
  QString answer = "/chosen";
  FolderChooser::setChooser([&](QWidget* parent, const QString& caption, const QString& start) {
    EXPECT_EQ(parent, &window);
    asked << caption + "|" + start;
    return answer;
  });
  // The order of the properties matters: openFile then openDirectory asks the chooser, the reverse
  // explores the default path and answers with it. An empty list, or a text in place of a list,
  // asks the chooser as well.
  const struct {
    const char* properties;
    QString answer;
    QStringList asked;
    QJsonArray data;
    const char* verb;
  } rows[] = {
      {"[]", "/chosen", {"Pick|" + folder}, {"/chosen"}, nullptr},
      {R"(["openFile","openDirectory"])", "/chosen", {"Pick|" + folder}, {"/chosen"}, nullptr},
      {R"(["openDirectory","openFile"])", "/chosen", {}, {folder}, "explore"},
      {R"(["openFile","multiSelections"])", "/chosen", {}, {folder}, "explore"},
      {R"("openFile")", "", {"Pick|" + folder}, {""}, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.properties);
    asked.clear();
    answer = row.answer;
    framed->events.clear();
    vxplatform::recordLaunches(false);
    // The row's JSON is wrapped as {"p": ...} before parsing because a Qt 5 document must be an
    // object or an array at the top, and one row is a bare text.
    const QJsonObject params{
        {"defaultPath", folder},
        {"title", "Pick"},
        {"properties", QJsonDocument::fromJson(QByteArray("{\"p\":") + row.properties + "}").object().value("p")}};
    call("framed", "showOpenDialog", {params.toVariantMap()});
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(framed->events, QList<Event>({{"showOpenDialog", body(200, row.data), true}}));
    const Calls calls = vxplatform::shellExecuteRecords();
    ASSERT_EQ(calls.size(), row.verb ? 1u : 0u);
    if (row.verb) {
      EXPECT_EQ(QString::fromStdWString(calls[0].file), folder);
    }
  }

  // Without a container nothing is shown and the starting folder is the answer.
  asked.clear();
  EXPECT_EQ(run("showOpenDialog", {{"defaultPath", "/x"}, {"title", "t"}}), reply("showOpenDialog", QJsonArray{"/x"}));
  EXPECT_TRUE(asked.isEmpty());

  // A page that asks again while the chooser is open is answered with no choice.
  QList<Event> inner;
  FolderChooser::setChooser([&](QWidget*, const QString&, const QString&) {
    asked << "outer";
    // Calls back into the bridge while the outer call is still waiting for this chooser to return.
    call("framed", "showOpenDialog", {QJsonObject{{"defaultPath", "/inner"}}.toVariantMap()});
    // Copied now, before the outer call adds its own reply to the same list.
    inner = framed->events;
    return QString("/outer");
  });
  framed->events.clear();
  call("framed", "showOpenDialog", {QJsonObject{{"defaultPath", folder}}.toVariantMap()});
  // A single entry shows that the inner call was answered without reaching the chooser.
  EXPECT_EQ(asked, QStringList({"outer"}));
  EXPECT_EQ(inner, QList<Event>({{"showOpenDialog", body(200, QJsonArray{""}), true}}));
  EXPECT_EQ(framed->events.last(), Event({"showOpenDialog", body(200, QJsonArray{"/outer"}), true}));
  EXPECT_EQ(countLines("error", "UtilOperationImp::showOpenDialog", "folder chooser already open"), 1);
  // The window is a local variable, so the delegate pointing to it is unregistered before it goes
  // out of scope.
  mgr->removeDelegate("framed");
}

// The real folder dialog: a choice or a cancel is answered; a window deleted while its dialog is
// open takes the dialog with it, and the page is answered with no choice only when it is still
// the one registered under its key.
TEST_F(UtilOperationTest, FolderDialogAnswersOrEndsWithItsWindow) {
  const QString folder = root() + "/start";
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  // The first two ends leave the window alive. The other three delete it from inside the dialog's
  // own event loop, so the waiting call resumes after its parent window is gone.
  enum class End { Choose, Cancel, DeleteWindow, DeleteWindowAndPage, AnotherPageTakesTheKey };
  const struct {
    const char* name;
    End end;
    QList<Event> asker;
  } rows[] = {
      {"choose", End::Choose, {{"showOpenDialog", body(200, QJsonArray{folder + "/sub"}), true}}},
      {"cancel", End::Cancel, {{"showOpenDialog", body(200, QJsonArray{""}), true}}},
      {"window deleted, page stays", End::DeleteWindow, {{"showOpenDialog", body(200, QJsonArray{""}), true}}},
      {"window deleted with its page", End::DeleteWindowAndPage, {}},
      {"another page takes the key", End::AnotherPageTakesTheKey, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The plain widget leaves the delegate registered when it is deleted, which is the "page
    // stays" case; a PageWindow unregisters it. The QPointer turns null on deletion, so later uses
    // can tell.
    QPointer<QWidget> window =
        row.end == End::DeleteWindow ? new QWidget : static_cast<QWidget*>(new PageWindow("chooser"));
    window->show();
    auto* asker = new RecordingDelegate("chooser", window);
    // Events are copied into locals because the asker may be destroyed during the call, and its
    // own list would go with it.
    QList<Event> toAsker;
    QList<Event> toNewcomer;
    bool askerGone = false;
    asker->onNotify = [&toAsker](const Event& e) { toAsker << e; };
    asker->onDestroyed = [&askerGone] { askerGone = true; };
    mgr->addDelegate("chooser", asker);

    // Must be set up before the call, which does not return until the dialog has ended.
    whenDialogOpen([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->parentWidget(), window.data());
      EXPECT_EQ(dialog->windowTitle(), "Pick");
      // Canonical paths are compared so that a symbolic link in the test root does not count as a
      // difference.
      EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
      EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
      EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontResolveSymlinks));
      switch (row.end) {
        case End::Choose:
          dialog->selectFile(folder + "/sub");
          // accept is protected in QFileDialog but public in QDialog. It is virtual, so the call
          // through the base still runs the file dialog's version.
          static_cast<QDialog*>(dialog)->accept();
          break;
        case End::Cancel:
          dialog->reject();
          break;
        case End::DeleteWindow:
        case End::DeleteWindowAndPage:
          // The dialog is a child of this window and is deleted with it, so the dialog pointer
          // must not be used after this line.
          delete window.data();
          break;
        case End::AnotherPageTakesTheKey: {
          // Deleting the PageWindow frees the key first; the newcomer then registers under the
          // same key while the old request is still pending. That request must not be answered to
          // the newcomer.
          delete window.data();
          auto* newcomer = new RecordingDelegate("chooser");
          newcomer->onNotify = [&toNewcomer](const Event& e) { toNewcomer << e; };
          mgr->addDelegate("chooser", newcomer);
          break;
        }
      }
    });
    call("chooser", "showOpenDialog", {QJsonObject{{"defaultPath", folder}, {"title", "Pick"}}.toVariantMap()});
    EXPECT_EQ(toAsker, row.asker);
    EXPECT_TRUE(toNewcomer.isEmpty());
    EXPECT_EQ(askerGone, row.end == End::DeleteWindowAndPage || row.end == End::AnotherPageTakesTheKey);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Removes whichever delegate still holds the key, the asker or the newcomer, so the next row
    // starts with it free.
    mgr->removeDelegate("chooser");
    // Null when the row already deleted the window, and deleting null does nothing.
    delete window.data();
  }
}

}  // namespace
