/*
 * Checks an INI-backed settings store through its file: what is written, what a second reader
 * finds there, and what removal leaves. Writes reach the file before the call returns, so the
 * tests read the bytes straight after a write without waiting. A fresh TestIni on the same folder
 * then serves as the independent reader. The fixture gives each test its own temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "FileBytes.h"
#include "TestStores.h"
#include "framework/storage/IniCfgBase.h"

namespace {

using storagetest::readAll;
using storagetest::TestIni;


class IniCfgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString dir() const { return m_dir.path(); }  // no trailing separator
  QString file() const { return m_dir.filePath("vexoConf.ini"); }
  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(IniCfgBaseTest, WritesThroughAndReadsBack) {
  TestIni ini(dir(), "vexoConf.ini");
  EXPECT_EQ(ini.read("setting", "volume", 30).toInt(), 30);
  // Reading a missing key gives the caller's default and must not create the file.
  EXPECT_FALSE(QFile::exists(file()));

  ini.write("setting", "volume", 55);
  ini.write("push", "text", QString::fromUtf8("推送 ü"));
  // On disk before the call returned, values as UTF-8.
  const QByteArray onDisk = readAll(file());
  EXPECT_TRUE(onDisk.contains("[setting]\nvolume=55\n")) << onDisk.toStdString();
  EXPECT_TRUE(onDisk.contains("text=\xe6\x8e\xa8\xe9\x80\x81 \xc3\xbc")) << onDisk.toStdString();

  // The trailing separator must lead to the same file as the plain folder name used above.
  TestIni other(dir() + "/", "vexoConf.ini");
  EXPECT_EQ(other.read("setting", "volume", 0).toInt(), 55);
  EXPECT_EQ(other.read("push", "text", "").toString(), QString::fromUtf8("推送 ü"));

  // Names outside ASCII come back as written.
  ini.write(QString::fromUtf8("分组"), QString::fromUtf8("键"), "v");
  TestIni third(dir(), "vexoConf.ini");
  EXPECT_EQ(third.read(QString::fromUtf8("分组"), QString::fromUtf8("键"), "").toString(), "v");
  EXPECT_TRUE(third.readAllGroups().contains(QString::fromUtf8("分组")));
}

TEST_F(IniCfgBaseTest, GroupsKeysAndRemoval) {
  TestIni ini(dir(), "vexoConf.ini");
  ini.write("lockpage", "a", 1);
  ini.write("lockpage", "b", 2);
  // The slash makes a nested group: its key c is not listed among lockpage's keys, and
  // lockpage/sub is not listed at the top level.
  ini.write("lockpage/sub", "c", 3);
  ini.write("push", "on", true);

  EXPECT_EQ(ini.readAllKeys("lockpage"), (QStringList{"a", "b"}));
  EXPECT_TRUE(ini.readAllKeys("nothing").isEmpty());
  // Back at the top level after listing a group.
  EXPECT_EQ(ini.readAllGroups(), (QStringList{"lockpage", "push"}));
  EXPECT_EQ(ini.read("push", "on", false).toBool(), true);

  ini.remove("lockpage/a");
  EXPECT_EQ(ini.readAllKeys("lockpage"), QStringList{"b"});
  // Removing a group also takes its nested groups, so c in lockpage/sub reads as -1 from the file
  // below.
  ini.remove("lockpage");
  EXPECT_EQ(ini.readAllGroups(), QStringList{"push"});
  TestIni reread(dir(), "vexoConf.ini");
  EXPECT_EQ(reread.read("lockpage", "b", -1).toInt(), -1);
  EXPECT_EQ(reread.read("lockpage/sub", "c", -1).toInt(), -1);
}

// With an empty folder name the store has no file: the 1 written here is dropped, not even kept in
// memory, so the later read still gives 30.
TEST_F(IniCfgBaseTest, NoFolderIsHarmless) {
  TestIni ini("", "vexoConf.ini");
  EXPECT_EQ(ini.read("setting", "volume", 30).toInt(), 30);
  ini.write("setting", "volume", 1);
  ini.remove("setting");
  EXPECT_TRUE(ini.readAllGroups().isEmpty());
  EXPECT_TRUE(ini.readAllKeys("setting").isEmpty());
  EXPECT_EQ(ini.read("setting", "volume", 30).toInt(), 30);
  EXPECT_TRUE(QDir(dir()).entryList(QDir::Files).isEmpty());
}

TEST_F(IniCfgBaseTest, CopiesOwnTheirSettings) {
  auto original = std::make_unique<TestIni>(dir(), "vexoConf.ini");
  original->write("g", "k", "one");
  TestIni copy(*original);
  TestIni assigned("", "x.ini");
  // The target began without a folder; assignment must move it to the original's file.
  assigned = *original;
  original.reset();
  copy.write("g", "k", "two");
  // The write made through the other copy is visible here, although the object both came from is
  // gone.
  EXPECT_EQ(assigned.read("g", "k", "").toString(), "two");
  // Self-assignment must not lose the settings.
  assigned = assigned;
  EXPECT_EQ(assigned.read("g", "k", "").toString(), "two");
}

// These characters take two UTF-16 units in a QString but must stand in the file as one four-byte
// UTF-8 sequence. The emoji literal is split before its last letter because b is a hex digit and
// would be read as part of the \x80 escape. A leading @ is doubled in the file and comes back
// single.
TEST_F(IniCfgBaseTest, TextOutsideTheBasicPlaneRoundTrips) {
  struct Case {
    const char* key;
    QVariant value;
    QByteArray line;  // as it stands in the file
  } cases[] = {
      {"emoji", QString::fromUtf8("a😀b"), QByteArray("emoji=a\xf0\x9f\x98\x80") + "b\n"},
      {"ext", QString::fromUtf8("𠀀𪚥 中 é"), "ext=\xf0\xa0\x80\x80\xf0\xaa\x9a\xa5 \xe4\xb8\xad \xc3\xa9\n"},
      {"list", QStringList{QString::fromUtf8("😀"), "x"}, "list=\xf0\x9f\x98\x80, x\n"},
      {"at", QString::fromUtf8("@😀"), "at=@@\xf0\x9f\x98\x80\n"},
  };
  TestIni ini(dir(), "vexoConf.ini");
  for (const auto& c : cases) ini.write("push", c.key, c.value);
  const QByteArray onDisk = readAll(file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(onDisk.contains(c.line)) << onDisk.toStdString();
    EXPECT_EQ(ini.read("push", c.key, QVariant()), c.value);
    // A new object has to parse the file, which the object that did the writing might not need to.
    EXPECT_EQ(TestIni(dir(), "vexoConf.ini").read("push", c.key, QVariant()), c.value);
  }

  // A file that another run wrote is read the same way.
  QByteArray earlier = "[push]\n";
  // Built from the expected lines, so reading is tested apart from what the writer produced.
  for (const auto& c : cases) earlier += c.line;
  ASSERT_TRUE(QDir().mkpath(dir() + "/earlier"));
  ASSERT_TRUE(storagetest::writeAll(dir() + "/earlier/vexoConf.ini", earlier));
  TestIni reader(dir() + "/earlier", "vexoConf.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(reader.read("push", c.key, QVariant()), c.value);
  }
}
