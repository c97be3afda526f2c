// The settings object is the process's single instance, opened on the data folder of the
// process's platform root: the tests share one file, and the one that needs it empty runs first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "framework/utils/CommonUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"
#include "win/windows.h"

namespace {

// Fixture whose members are all static: the tests share the roaming folder path and the one
// settings object. It has no per-test setup or cleanup, so a value one test stores is still there
// for the next.
class IniCfgTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. It creates only the VEXO folder, so the ini file stays
  // absent until a setting is written.
  static void SetUpTestSuite() {
    wchar_t buf[MAX_PATH] = {0};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf);
    s_roaming = QString::fromWCharArray(buf);
    QDir().mkpath(s_roaming + "/VEXO");
  }
  static QString iniFile() { return s_roaming + "/VEXO/VEXOPCC/config/vexoConf.ini"; }
  // Reads from disk on each call, so a check on this text sees what has been written out, not what
  // the settings object holds in memory. A file that can't be opened gives an empty string.
  static QString fileText() {
    QFile f(iniFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // A failed assertion here returns from this helper only; the calling test is marked failed but
  // carries on.
  static void setArch(const wchar_t* arch) {
    ASSERT_TRUE(CommonUtil::setAppReg(L"arch", arch, L"Software\\VEXOPCC", HKEY_LOCAL_MACHINE));
  }
  static VexoAppIniCfg* cfg() { return VexoAppIniCfg::getInstance(); }

  static QString s_roaming;
};
QString IniCfgTest::s_roaming;

}  // namespace

TEST_F(IniCfgTest, EmptyFileDefaults) {
  ASSERT_FALSE(QFile::exists(iniFile())) << "this test needs the file not yet written";
  // Each variable starts at a value other than the expected one, so a getter that leaves its
  // argument untouched fails the checks below.
  bool show = true, remove = true, switchOn = true, entry = true;
  QString url = "x";
  int loopTime = 0;
  cfg()->getChromeLockInfo(show, remove, url);
  cfg()->getDynConfigInfo(switchOn, loopTime, entry);
  EXPECT_FALSE(show);
  EXPECT_FALSE(remove);
  EXPECT_EQ(url, "");
  EXPECT_FALSE(switchOn);
  EXPECT_EQ(loopTime, 600);
  EXPECT_FALSE(entry);
  const struct {
    const char* what;
    bool got, want;
  } flags[] = {
      {"dynisland show", cfg()->isDynislandShow(), true},
      {"autostart", cfg()->isAutoStart(), true},
      {"exit mode", cfg()->isExitMode(), false},
      {"local play", cfg()->isLocalPlayByVexo(), true},
      {"message push", cfg()->isMsgPushSwitchOpen(), true},
      {"pcdn", cfg()->isPcdnSwitchOpen(), true},
      {"push", cfg()->isPushSwitchOpen(), true},
      {"smart play", cfg()->isSmartPlayMode(), true},
      {"http agent", cfg()->isEnableHttpAgent(), false},
      {"p2p https", cfg()->isP2PHttpsSwitchOpened(), false},
      {"player info", cfg()->isPlayerInfoOpened(), false},
  };
  for (const auto& f : flags) EXPECT_EQ(f.got, f.want) << f.what;
  // The argument is the fallback for a key that isn't stored, so 1800 comes straight back.
  EXPECT_EQ(cfg()->getUpdateLoopTime(1800), 1800);
  EXPECT_EQ(cfg()->getPushForbidInterval(), "");
  EXPECT_EQ(cfg()->getSettingsValue("keepfinishtask", 1), "1");
  EXPECT_EQ(VexoAppUtil::getDownloadPath(), VexoAppUtil::getDefaultDownloadPath());
  // Reading defaults must not create the file.
  EXPECT_FALSE(QFile::exists(iniFile()));
}

TEST_F(IniCfgTest, SettingConversions) {
  // Shows which stored texts count as on. An empty autostart reads as off, although a missing one
  // reads as on in EmptyFileDefaults; quittype and playtype are inverted, with "1" giving false
  // and "abc" giving true.
  const struct {
    const char* key;
    const char* value;
    bool (VexoAppIniCfg::*flag)();
    bool want;
  } rows[] = {
      {"quittype", "abc", &VexoAppIniCfg::isExitMode, true},
      {"quittype", "0", &VexoAppIniCfg::isExitMode, true},
      {"quittype", "1", &VexoAppIniCfg::isExitMode, false},
      {"playtype", "abc", &VexoAppIniCfg::isSmartPlayMode, true},
      {"playtype", "1", &VexoAppIniCfg::isSmartPlayMode, false},
      {"autostart", "0", &VexoAppIniCfg::isAutoStart, false},
      {"autostart", "", &VexoAppIniCfg::isAutoStart, false},
      {"autostart", "1", &VexoAppIniCfg::isAutoStart, true},
      {"pushswitch", "2", &VexoAppIniCfg::isPushSwitchOpen, false},
  };
  for (const auto& r : rows) {
    cfg()->setSettingsValue(r.key, r.value);
    EXPECT_EQ((cfg()->*r.flag)(), r.want) << r.key << "=" << r.value;
  }

  // A set folder comes back unchanged, even an empty one.
  cfg()->setSettingsValue("downloadpath", "/no/such/folder");
  EXPECT_EQ(VexoAppUtil::getDownloadPath(), "/no/such/folder");
  cfg()->setSettingsValue("downloadpath", "");
  // A stored empty path differs from no stored path, which gives the default download folder.
  EXPECT_EQ(VexoAppUtil::getDownloadPath(), "");
}

TEST_F(IniCfgTest, WritesReachTheFile) {
  cfg()->setChromeLockInfo(true, false, "x");
  const QString text = fileText();
  const int section = text.indexOf("[lockpage]");
  ASSERT_GE(section, 0);
  // Keeps the text from the [lockpage] header up to the next line that opens a section, so a
  // matching key elsewhere in the file can't satisfy the checks.
  const QString lockpage = text.mid(section).section("\n[", 0, 0);
  EXPECT_TRUE(lockpage.contains("url=x"));
  EXPECT_TRUE(lockpage.contains("remove=0"));
  EXPECT_TRUE(lockpage.contains("show=1"));
  bool show = false, remove = true;
  QString url;
  cfg()->getChromeLockInfo(show, remove, url);
  EXPECT_TRUE(show);
  EXPECT_FALSE(remove);
  EXPECT_EQ(url, "x");

  cfg()->setDynislandShow(false);
  EXPECT_FALSE(cfg()->isDynislandShow());
  cfg()->setUpdateLoopTime(60);
  EXPECT_EQ(cfg()->getUpdateLoopTime(1800), 60);
  cfg()->setPushForbidInterval(3);
  EXPECT_EQ(cfg()->getPushForbidInterval(), "3");
  // The settings object is still open here, so the value must reach the disk without waiting for
  // its destruction.
  EXPECT_TRUE(fileText().contains("UpdateLoopTime=60"));
}

TEST_F(IniCfgTest, Arm64TurnsTheEntryOff) {
  cfg()->setDynConfigInfo(true, 30, true);
  bool switchOn = false, entry = false;
  int loopTime = 0;
  cfg()->getDynConfigInfo(switchOn, loopTime, entry);
  EXPECT_TRUE(switchOn);
  EXPECT_EQ(loopTime, 30);
  EXPECT_TRUE(entry);

  setArch(L"arm64");
  // The same object notices the new registry value, so the architecture must be looked up on each
  // call.
  cfg()->getDynConfigInfo(switchOn, loopTime, entry);
  EXPECT_TRUE(switchOn);
  EXPECT_FALSE(entry);
  // arm64 masks the value on reading only; the stored entry stays 1 and shows again once arch is
  // x64.
  EXPECT_TRUE(fileText().contains("entry=1"));

  setArch(L"x64");
  cfg()->getDynConfigInfo(switchOn, loopTime, entry);
  EXPECT_TRUE(entry);
}
