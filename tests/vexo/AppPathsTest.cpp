/*
 * Checks the paths VexoAppUtil builds below the application data folder, and which folders it
 * creates on the way. Tests start without the VEXO folder, and those that need it call
 * makeVexoFolder first. Failures are produced through the platform's test controls, by making the
 * shell folder lookup fail or by writing raw registry values. Expected paths are joined from
 * data(), so they move with the root of each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <spdlog/spdlog.h>

#include "framework/base/Log.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/registry.h"
#include "win/registry.h"
#include "win/shell.h"
#include <functional>

namespace {

class AppPathsTest : public vxtest::PlatformRootTest {
 protected:
  // Ends with a slash, which is part of the expected result; names are appended to it directly.
  QString data() { return appDataFolder() + "/VEXO/VEXOPCC/"; }
  // Makes the parent only, leaving VEXOPCC for the code under test to create.
  void makeVexoFolder() { ASSERT_TRUE(QDir().mkpath(appDataFolder() + "/VEXO")); }
};

}  // namespace

TEST_F(AppPathsTest, DataFolderNeedsItsParent) {
  QString path;
  // The call fails because VEXO is missing, yet the path text is filled in. A caller has to look
  // at the return value, not at whether the text is empty.
  EXPECT_FALSE(VexoAppUtil::getAppDataPath(path));
  EXPECT_EQ(path, data());
  EXPECT_FALSE(QDir(appDataFolder() + "/VEXO").exists());

  makeVexoFolder();
  std::wstring wide;
  EXPECT_TRUE(VexoAppUtil::getAppDataPath(wide));
  EXPECT_EQ(QString::fromStdWString(wide), data());
  EXPECT_TRUE(QDir(data()).exists());
  EXPECT_TRUE(VexoAppUtil::getAppDataPath(path));
}

TEST_F(AppPathsTest, PathTable) {
  makeVexoFolder();
  QString dat, cfgDir, cfg, storage, cefLog, emptyStorage, emptyLog, x = "x", none;
  std::wstring config, userW;
  std::string userA;
  EXPECT_TRUE(VexoAppUtil::getDatDir(dat));
  EXPECT_TRUE(VexoAppUtil::getIniCfgDir(cfgDir));
  EXPECT_TRUE(VexoAppUtil::getIniCfgFullPath(cfg));
  VexoAppUtil::getVexoConfigPath(config);
  VexoAppUtil::getVexoUserInfoPath(userW);
  VexoAppUtil::getVexoUserInfoPath(userA);
  EXPECT_TRUE(VexoAppUtil::getCefPathInfo(x, storage, cefLog));
  EXPECT_TRUE(VexoAppUtil::getCefPathInfo(none, emptyStorage, emptyLog));

  // The cache name goes in unchecked: "x" gives "x/cef.log" below the data folder, while the empty
  // name leaves two slashes in a row.
  const struct {
    QString got, want;
  } rows[] = {
      {dat, data() + "dat/"},
      {cfgDir, data() + "config/"},
      {cfg, data() + "config/vexoConf.ini"},
      {QString::fromStdWString(config), data() + "config/vexoConf.ini"},
      {QString::fromStdWString(userW), data() + "dat/user.dat"},
      {QString::fromStdString(userA), data() + "dat/user.dat"},
      {storage, data() + "x/CefLocalStorage"},
      {cefLog, data() + "x/cef.log"},
      {emptyStorage, data() + "/CefLocalStorage"},
      {emptyLog, data() + "/cef.log"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
  // Asking for the dat and config folders creates them; the user file and the "x" folder are only
  // named.
  EXPECT_TRUE(QDir(data() + "dat").exists());
  EXPECT_TRUE(QDir(data() + "config").exists());
  EXPECT_FALSE(QFile::exists(data() + "dat/user.dat"));
  EXPECT_FALSE(QDir(data() + "x").exists());
}

TEST_F(AppPathsTest, UserInfoPathCreatesNothing) {
  std::wstring user;
  // Unlike getAppDataPath, this gives a usable text and no failure sign even while the VEXO folder
  // is missing.
  VexoAppUtil::getVexoUserInfoPath(user);
  EXPECT_EQ(QString::fromStdWString(user), data() + "dat/user.dat");
  EXPECT_FALSE(QDir(appDataFolder() + "/VEXO").exists());
}

TEST_F(AppPathsTest, NoShellFolderLeavesTextsAlone) {
  // With the lookup failing there is no base to build on, so each output has to keep the caller's
  // text, including those of the void functions that cannot report failure.
  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, true);
  QString path = "keep", storage = "s", cefLog = "l", name = "x";
  std::wstring config = L"keep";
  std::string user = "keep";
  EXPECT_FALSE(VexoAppUtil::getAppDataPath(path));
  EXPECT_EQ(path, "keep");
  EXPECT_FALSE(VexoAppUtil::getDatDir(path));
  EXPECT_FALSE(VexoAppUtil::getCefPathInfo(name, storage, cefLog));
  EXPECT_EQ(storage, "s");
  VexoAppUtil::getVexoConfigPath(config);
  EXPECT_EQ(config, L"keep");
  VexoAppUtil::getVexoUserInfoPath(user);
  EXPECT_EQ(user, "keep");
}

TEST_F(AppPathsTest, MissingConfigFolderLogsTwice) {
  // spdlog keeps its loggers in a process-wide registry, so loggers from earlier tests are dropped
  // before this one registers its own.
  spdlog::drop_all();
  // Has to come before the lookup is made to fail, because the log file itself lies below the data
  // folder.
  Log::getInstance().init("paths", L"logs/paths.dat");
  QFile logFile(data() + "logs/paths.dat");
  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, true);
  QString cfg;
  EXPECT_FALSE(VexoAppUtil::getIniCfgFullPath(cfg));
  vxplatform::setSpecialFolderFails(CSIDL_APPDATA, false);
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(logFile.readAll());
  EXPECT_TRUE(text.contains("[error] [VexoAppUtil::getIniCfgDir:"));
  EXPECT_TRUE(text.contains("[error] [VexoAppUtil::getIniCfgFullPath:"));
  // One failed call logs the same message at two levels, once in getIniCfgDir and once in
  // getIniCfgFullPath.
  EXPECT_EQ(text.count(QString::fromUtf8("获取appdata目录失败")), 2);
  spdlog::drop_all();
}

TEST_F(AppPathsTest, DefaultDownloadPath) {
  makeVexoFolder();
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // Encodes text as the registry stores it: UTF-16 with the low byte first and a two-byte zero at
  // the end. The character U+58C1 becomes the bytes C1 58.
  auto text = [](const QString& value) {
    std::u16string units = value.toStdU16String();
    std::string bytes;
    for (char16_t u : units) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes + std::string(2, '\0');
  };
  auto setFolder = [&](const wchar_t* name, DWORD type, const std::string& bytes) {
    ASSERT_TRUE(vxplatform::setRegistryRawValue(HKEY_CURRENT_USER, key, name, type, bytes));
  };
  const QString roaming = appDataFolder();
  // This character has no place in code page 1252, which the fourth row below relies on.
  const QString unicodeVideos = root() + QString::fromUtf8("/Vid\u58c1");
  ASSERT_TRUE(QDir().mkpath(unicodeVideos));

  // A new user hive names the video folder of this root.
  EXPECT_EQ(VexoAppUtil::getDefaultDownloadPath(), root() + "/Videos/VexoVideos");
  // The path is only worked out; creating the folder is left to the caller.
  EXPECT_FALSE(QDir(root() + "/Videos/VexoVideos").exists());

  // Rows run in order and build on each other: the last one changes only the code page and reuses
  // the video folder set by the row before. A missing, empty or unrepresentable folder falls back
  // to the data folder, whereas a value that is not text falls back to the roaming folder above
  // it.
  const struct {
    const char* what;
    std::function<void()> setup;
    QString want;
  } rows[] = {
      {"video folder missing", [&] { setFolder(L"My Video", REG_SZ, text(root() + "/gone")); }, data() + "VexoVideos"},
      {"video value is no text",
       [&] { setFolder(L"My Video", REG_DWORD, std::string("\1\0\0\0", 4)); },
       roaming + "/VexoVideos"},
      {"video value empty", [&] { setFolder(L"My Video", REG_SZ, text("")); }, data() + "VexoVideos"},
      {"video folder outside the code page",
       [&] {
         setFolder(L"My Video", REG_SZ, text(unicodeVideos));
         vxplatform::setAnsiCodePage(1252);
       },
       data() + "VexoVideos"},
      {"same folder in UTF-8", [&] { vxplatform::setAnsiCodePage(0); }, unicodeVideos + "/VexoVideos"},
  };
  for (const auto& r : rows) {
    r.setup();
    EXPECT_EQ(VexoAppUtil::getDefaultDownloadPath(), r.want) << r.what;
  }
}
