/*
 * Exercises the settings store through its process-wide instance and the XML file behind it. A
 * test starts from no file with init(), or writes one first with initWith(), then compares typed
 * getters, the raw text under a key and the bytes on disk. The typed fields are loaded by init(),
 * except the volume, which is read on first use, so a raw setValue does not alter a field already
 * loaded. Saves reach the disk later than the setter returns, so a test that reads the file polls
 * until the expected text is there.
 */
#include <QFile>
#include <QFileInfo>

#include "framework/base/CommonDefine.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/LogCapture.h"

namespace {

class GlobalStoreTest : public vxtest::LoggedTest {
 protected:
  // The same object serves the whole process, so fields keep what an earlier test set until init()
  // loads them again.
  VexoAppStorage* store = VexoAppStorage::getInstance();

  static QString storeFile() {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    // The two parts are joined without a separator, so the data path has to end with a slash.
    return data + "dat/global.dat";
  }
  static QByteArray fileContent() {
    QFile f(storeFile());
    // A file that can't be opened reads as empty, which lets waitUntil keep polling while the file
    // is absent.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A store file as an earlier run left it, then init.
  void initWith(const QList<QPair<QString, QString>>& values) {
    QString data;
    // An ASSERT in a helper returns from the helper alone: the calling test goes on, with init()
    // not run.
    ASSERT_TRUE(VexoAppUtil::getAppDataPath(data));
    QDir().mkpath(data + "dat");
    QByteArray xml = "<global>\n";
    // Each pair becomes a data element of its own, such as <data key_barrage_pos="12" />. Texts
    // are not escaped, so callers must pass none with quotes, & or <.
    for (const auto& v : values) xml += "    <data " + v.first.toUtf8() + "=\"" + v.second.toUtf8() + "\" />\n";
    xml += "</global>\n";
    QFile f(storeFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(xml);
    // Closing flushes the text to disk before init() reads the file.
    f.close();
    store->init();
  }
  static bool ownerOnly(const QString& path) {
    // The owner must be able to read and write, and one read or write bit for group or others is
    // enough to fail. Execute bits are not looked at.
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return p.testFlag(QFileDevice::ReadOwner) && p.testFlag(QFileDevice::WriteOwner) &&
           !(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
  }
};

TEST_F(GlobalStoreTest, FreshStoreHasTheDefaultsAndVolumeIsReadOnFirstUse) {
  store->init();
  // init() alone creates the file, before a value is set.
  EXPECT_TRUE(QFile::exists(storeFile()));
  EXPECT_FALSE(store->isDisableVolume());
  EXPECT_FALSE(store->isDanmuSwitch());
  EXPECT_EQ(0, store->getDanmuDisplayArea());
  EXPECT_EQ(100, store->getDanmuDisplaySpeed());
  EXPECT_EQ(100, store->getDanmuDisplayAlpha());
  EXPECT_TRUE(store->isSkipVideoStartEnd());
  EXPECT_FALSE(store->isLogined());

  // The volume is not read yet, so -1 changes nothing and writes nothing.
  store->setVolume(-1);
  // Getting the fallback back proves the key is still absent from the store.
  EXPECT_EQ(QString("none"), store->getValue(key_player_voice, QString("none")));
  // This first read finds no stored volume and settles on 50, so the 30 set next counts as a
  // change and is written.
  EXPECT_EQ(50, store->getVolume());

  store->setVolume(30);
  EXPECT_EQ(QString("30"), store->getValue(key_player_voice, QString()));
  // The same volume again writes nothing.
  store->setValue(key_player_voice, QString("77"));
  store->setVolume(30);
  EXPECT_EQ(QString("77"), store->getValue(key_player_voice, QString()));
  // The getter answers from the field, which still holds 30, although the text under the key is
  // now 77.
  EXPECT_EQ(30, store->getVolume());
}

TEST_F(GlobalStoreTest, StoreFileIsReadableByItsOwnerOnly) {
  store->init();
  EXPECT_TRUE(ownerOnly(storeFile()));
  store->setValue(key_userinfo, QString("{\"ticket\":\"secret\"}"));
  // Waiting for the text makes the second permission check look at a saved file, not at the one
  // init() created.
  ASSERT_TRUE(vxtest::waitUntil([] { return fileContent().contains("secret"); }));
  EXPECT_TRUE(ownerOnly(storeFile()));
}

TEST_F(GlobalStoreTest, DamagedStoreFileIsKeptAsPrivately) {
  store->init();
  store->setValue(key_userinfo, QString("{\"ticket\":\"secret\"}"));
  ASSERT_TRUE(vxtest::waitUntil([] { return fileContent().contains("secret"); }));
  {
    QFile f(storeFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text stops inside the second element while the first one is complete, so there is one
    // whole value to recover.
    f.write("<global>\n    <data key_userinfo=\"{&quot;ticket&quot;:&quot;secret&quot;}\" />\n    <data key_barr");
  }
  store->init();
  // The value in the complete element survives the damage, with its &quot; escapes turned back
  // into quotes.
  EXPECT_EQ(QString("{\"ticket\":\"secret\"}"), store->getValue(key_userinfo, QString()));
  ASSERT_TRUE(QFile::exists(storeFile() + ".damaged"));
  EXPECT_TRUE(ownerOnly(storeFile() + ".damaged"));
  EXPECT_TRUE(ownerOnly(storeFile()));
}

TEST_F(GlobalStoreTest, StoredTextsBecomeFlagsAndNumbers) {
  // Flags are on for whole numbers above 0: "2" gives 1, while "-1", "1.5" and "yes" give 0.
  // Numbers are read in base ten and become 0 when that fails, as "abc" and "0x10" do; "-4" is
  // kept as it is. An empty text counts as stored: it turns skipping off, although an absent key
  // leaves it on.
  struct Case {
    QString key;
    QString text;
    int expected;
  } cases[] = {
      {key_player_barrage_state, "2", 1},    {key_player_barrage_state, "1", 1},
      {key_player_barrage_state, "0", 0},    {key_player_barrage_state, "-1", 0},
      {key_player_barrage_state, "yes", 0},  {key_player_barrage_state, "1.5", 0},
      {key_player_voice_disable, "1", 1},    {key_player_skip_start_end, "0", 0},
      {key_player_skip_start_end, "", 0},    {key_player_skip_start_end, "3", 1},
      {key_barrage_pos, "12", 12},           {key_barrage_pos, "-4", -4},
      {key_barrage_speed, "abc", 0},         {key_barrage_speed, "150", 150},
      {key_barrage_alpha, "30", 30},         {key_barrage_alpha, "0x10", 0},
  };
  for (const auto& c : cases) {
    // The file is rewritten with this one key, so no earlier case's text is in it.
    initWith({{c.key, c.text}});
    // No case expects -99, so a key that none of the lines below handles fails the comparison.
    int got = -99;
    // The flag getters convert to 0 or 1 here, which lets flags and numbers share one expected
    // column.
    if (c.key == key_player_barrage_state) got = store->isDanmuSwitch();
    if (c.key == key_player_voice_disable) got = store->isDisableVolume();
    if (c.key == key_player_skip_start_end) got = store->isSkipVideoStartEnd();
    if (c.key == key_barrage_pos) got = store->getDanmuDisplayArea();
    if (c.key == key_barrage_speed) got = store->getDanmuDisplaySpeed();
    if (c.key == key_barrage_alpha) got = store->getDanmuDisplayAlpha();
    EXPECT_EQ(c.expected, got) << c.key.toStdString() << " = \"" << c.text.toStdString() << "\"";
  }
}

TEST_F(GlobalStoreTest, SettersWriteChangedValuesThatLastAcrossStarts) {
  store->init();
  // Every value set here differs from its default, for example 75 against a speed of 100. An equal
  // value would not be written, and the raw reads below would get the empty fallback.
  store->disableVolume(true);
  store->setDanmuSwitch(true);
  store->setDanmuDisplayArea(3);
  store->setDanmuDisplaySpeed(75);
  store->setDanmuDisplayAlpha(60);
  store->setSkipVideoStartEnd(false);
  EXPECT_EQ(QString("1"), store->getValue(key_player_voice_disable, QString()));
  EXPECT_EQ(QString("1"), store->getValue(key_player_barrage_state, QString()));
  EXPECT_EQ(QString("3"), store->getValue(key_barrage_pos, QString()));
  EXPECT_EQ(QString("75"), store->getValue(key_barrage_speed, QString()));
  EXPECT_EQ(QString("60"), store->getValue(key_barrage_alpha, QString()));
  EXPECT_EQ(QString("0"), store->getValue(key_player_skip_start_end, QString()));

  // Setting a value the field already holds writes nothing.
  store->setValue(key_barrage_pos, QString("9"));
  store->setDanmuDisplayArea(3);
  EXPECT_EQ(QString("9"), store->getValue(key_barrage_pos, QString()));

  // The 9 is the last change made, so once it is on disk the earlier ones are too, and init() can
  // read them all back.
  ASSERT_TRUE(vxtest::waitUntil([] { return fileContent().contains("key_barrage_pos=\"9\""); }));
  store->init();
  EXPECT_TRUE(store->isDisableVolume());
  EXPECT_TRUE(store->isDanmuSwitch());
  // The field held 3 until now; init() replaces it with the stored 9.
  EXPECT_EQ(9, store->getDanmuDisplayArea());
  EXPECT_EQ(75, store->getDanmuDisplaySpeed());
  EXPECT_EQ(60, store->getDanmuDisplayAlpha());
  EXPECT_FALSE(store->isSkipVideoStartEnd());
}

TEST_F(GlobalStoreTest, GreyModeStaysInMemory) {
  store->init();
  EXPECT_FALSE(store->getGlobalGray());
  store->setGlobalGray(true);
  EXPECT_TRUE(store->getGlobalGray());
  // A later change saves everything the store holds; the grey mode is not among it.
  store->setValue(QString("later"), QString("1"));
  ASSERT_TRUE(vxtest::waitUntil([] { return fileContent().contains("later=\"1\""); }));
  // Lower case lets the two spellings below match however the name is capitalised.
  const QByteArray saved = fileContent().toLower();
  EXPECT_FALSE(saved.contains("gray") || saved.contains("grey")) << saved.toStdString();
  // The flag lives in the shared instance, so it is switched back for the tests that follow.
  store->setGlobalGray(false);
}

TEST_F(GlobalStoreTest, UserInformation) {
  const char* kNick = "VexoAppStorage::getNickName";
  const char* kTicket = "VexoAppStorage::getTicket";
  const char* kUuid = "VexoAppStorage::getUuid";
  const char* kVip = "VexoAppStorage::getUvip";
  // A field that is absent or null logs an error and reads as empty. One that is present with an
  // unsuitable type, such as uuid [1] or isvip true, also reads as empty but logs nothing. Numbers
  // become text with six significant digits, so 12345678 reads as 1.23457e+07.
  struct Case {
    QString info;
    QString nick, ticket, uuid, vip;
    QList<QPair<const char*, QByteArray>> errors;
  } cases[] = {
      {"", "", "", "", "", {}},
      {R"({"nickName":"小明","ticket":"T-1&x","uuid":"u-9","vipinfo":{"isvip":"1"}})", "小明", "T-1&x", "u-9", "1", {}},
      {R"({"nickName":"n","ticket":"t","uuid":12345678,"vipinfo":{"isvip":true}})", "n", "t", "1.23457e+07", "", {}},
      {R"({"nickName":12345,"ticket":0.5,"uuid":[1],"vipinfo":{"isvip":1}})", "12345", "0.5", "", "1", {}},
      {R"({"nickName":null,"vipinfo":{}})",
       "", "", "", "",
       {{kNick, "not find nickName"}, {kTicket, "not find ticket"}, {kUuid, "not find uuid"}, {kVip, "not find isvip"}}},
      {R"({"vipinfo":"yes","uuid":"u"})", "", "", "u", "",
       {{kNick, "not find nickName"}, {kTicket, "not find ticket"}, {kVip, "not find isvip"}}},
      {R"([{"nickName":"a"}])", "", "", "", "",
       {{kNick, "not find nickName"}, {kTicket, "not find ticket"}, {kUuid, "not find uuid"}, {kVip, "not find vipinfo"}}},
      {"not json", "", "", "", "",
       {{kNick, "data parse failed"}, {kTicket, "data parse failed"}, {kUuid, "data parse failed"},
        {kVip, "data parse failed"}}},
  };
  store->init();
  for (const auto& c : cases) {
    store->setValue(key_userinfo, c.info);
    // Counted after setValue, so only lines from the getters below are compared.
    const int before = logLines().size();
    // Being logged in means only that the text is not empty: "not json" counts as logged in
    // although no field can be read from it.
    EXPECT_EQ(!c.info.isEmpty(), store->isLogined()) << c.info.toStdString();
    EXPECT_EQ(c.nick, store->getNickName()) << c.info.toStdString();
    EXPECT_EQ(c.ticket, store->getTicket()) << c.info.toStdString();
    EXPECT_EQ(c.uuid, store->getUuid()) << c.info.toStdString();
    EXPECT_EQ(c.vip, store->getUvip()) << c.info.toStdString();
    // The total catches log lines that no case lists; the loop below then checks that each listed
    // one appears exactly once.
    EXPECT_EQ(before + c.errors.size(), logLines().size()) << c.info.toStdString();
    for (const auto& e : c.errors) EXPECT_EQ(1, countLines("error", e.first, e.second)) << e.second.toStdString();
    // Each case counts its own lines: start the log over.
    QString data;
    VexoAppUtil::getAppDataPath(data);
    QFile(data + "logs/test.log").resize(0);
  }
}

}  // namespace
