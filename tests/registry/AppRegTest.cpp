/*
 * Checks how application settings travel to and from the registry, and how versions, installation
 * facts and data paths come out of them. Values are planted through the registry API, through raw
 * platform calls or with setAppReg, then read back through CommonUtil, VexoAppUtil or TarnAppUtil.
 * Which of the 32-bit and 64-bit views is used depends on the simulated process bitness, which
 * KRegister remembers in a static, so the fixture resets both around each test. Some version
 * getters also keep their value for the life of the process, and the fixture does not reset those.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/tarn/TarnAppUtil.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/KRegister.h"
#include "framework/vexo/VexoAppUtil.h"
#include <QDir>
#include <QFile>
#include "support/TestEnv.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/registry.h"
#include "win/windows.h"

namespace {

class AppRegTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    vxplatform::setWow64Process(false);
    // -1 means not asked yet. Without this, an answer cached by an earlier test would outlast
    // setWow64Process and decide which view is used.
    KRegister::s_nIsWow64 = -1;
  }
  void TearDown() override {
    vxplatform::setWow64Process(false);
    KRegister::s_nIsWow64 = -1;
    PlatformRootTest::TearDown();
  }
  // Stores one value of the given type in the chosen view, creating the key if needed; a view of 0
  // leaves the choice to the process's default. It returns void because the fatal ASSERT macros
  // require that, and such a failure ends this helper, not the calling test.
  static void put(HKEY root, const wchar_t* path, REGSAM view, const wchar_t* name, DWORD type, const void* data,
                  DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void putText(HKEY root, const wchar_t* path, REGSAM view, const wchar_t* name, const wchar_t* text) {
    // Registry sizes count bytes and include the terminator, so the text 100 is passed as 4 *
    // sizeof(wchar_t).
    put(root, path, view, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  }
};

}  // namespace

// In a native process readAppReg prefers the 32-bit view and falls back to the 64-bit one: only64
// is still found, while both gives b32 although b64 exists too.
TEST_F(AppRegTest, ReadAppRegViews) {
  const wchar_t* key = L"Software\\VexoViews";
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"only64", L"sixty-four");
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"both", L"b64");
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"both", L"b32");
  EXPECT_EQ(CommonUtil::readAppReg(L"only64", key, HKEY_LOCAL_MACHINE), L"sixty-four");
  EXPECT_EQ(CommonUtil::readAppReg(L"both", key, HKEY_LOCAL_MACHINE), L"b32");
  // A missing value and a missing key both give an empty string, so a caller cannot tell either
  // from a value that is empty.
  EXPECT_EQ(CommonUtil::readAppReg(L"none", key, HKEY_LOCAL_MACHINE), L"");
  EXPECT_EQ(CommonUtil::readAppReg(L"both", L"Software\\NoSuchKey", HKEY_LOCAL_MACHINE), L"");
}

TEST_F(AppRegTest, WrittenValueIsReadBackInEitherBitness) {
  const wchar_t* key = L"Software\\VexoRoundTrip";
  for (bool wow64 : {false, true}) {
    SCOPED_TRACE(wow64);
    // The previous pass may have cached its bitness, so the cache is cleared whenever the
    // simulated bitness changes.
    KRegister::s_nIsWow64 = -1;
    vxplatform::setWow64Process(wow64);
    // A stale value in the other view must not hide the written one.
    putText(HKEY_LOCAL_MACHINE, key, wow64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY, L"v", L"stale");
    EXPECT_TRUE(CommonUtil::setAppReg(L"v", L"fresh", key, HKEY_LOCAL_MACHINE));
    EXPECT_EQ(CommonUtil::readAppReg(L"v", key, HKEY_LOCAL_MACHINE), L"fresh");
  }
  DWORD type = 0;
  std::string bytes;
  // A path without WOW6432Node names the 64-bit key. The last pass ran as WOW64 and put its stale
  // text in the 32-bit view, so fresh is expected here; with the passes swapped, this key would
  // have received a stale text last.
  ASSERT_TRUE(vxplatform::registryRawValue(HKEY_LOCAL_MACHINE, L"Software\\VexoRoundTrip", L"v", type, bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Five letters and a terminator in UTF-16LE make 6 * 2 = 12 bytes. The length is given
  // explicitly because the literal would otherwise end at its first NUL.
  EXPECT_EQ(bytes, std::string("f\0r\0e\0s\0h\0\0\0", 12));
}

TEST_F(AppRegTest, ReadAppRegByType) {
  const wchar_t* key = L"Software\\VexoTypes";
  const DWORD number = 1234;
  // Larger than 32 bits can hold, so a read that cut the value to a DWORD would show.
  const unsigned long long big = 5000000000ull;
  // These bytes would read as ab if taken for UTF-16 text, so the empty result shows that the type
  // decides, not the content.
  const unsigned char blob[] = {'a', 0, 'b', 0};
  put(HKEY_CURRENT_USER, key, 0, L"dword", REG_DWORD, &number, sizeof(number));
  put(HKEY_CURRENT_USER, key, 0, L"qword", REG_QWORD, &big, sizeof(big));
  put(HKEY_CURRENT_USER, key, 0, L"binary", REG_BINARY, blob, sizeof(blob));
  put(HKEY_CURRENT_USER, key, 0, L"empty", REG_SZ, L"", 0);
  // Four bytes for two characters, with no terminator stored: the reader has to end the text by
  // the stored size.
  ASSERT_TRUE(vxplatform::setRegistryRawValue(HKEY_CURRENT_USER, key, L"noZero", REG_SZ, std::string("o\0k\0", 4)));
  ASSERT_TRUE(vxplatform::setRegistryRawValue(HKEY_CURRENT_USER, key, L"expand", REG_EXPAND_SZ, std::string("%\0x\0%\0", 6)));
  const struct {
    const wchar_t* name;
    const wchar_t* want;
  } rows[] = {
      {L"dword", L"1234"}, {L"qword", L"5000000000"}, {L"binary", L""},
      {L"empty", L""},     {L"noZero", L"ok"},         {L"expand", L"%x%"},
  };
  // Numbers come back as decimal text, and the REG_EXPAND_SZ value keeps its percent signs because
  // variables are not expanded.
  for (const auto& r : rows) EXPECT_EQ(CommonUtil::readAppReg(r.name, key, HKEY_CURRENT_USER), r.want);
}

TEST_F(AppRegTest, SetAppRegCreatesTheKey) {
  EXPECT_TRUE(CommonUtil::setAppReg(L"res", L"2.0", L"Software\\VexoNew\\Deep", HKEY_CURRENT_USER));
  // Both the key path and the value name are looked up without regard to case.
  EXPECT_EQ(CommonUtil::readAppReg(L"RES", L"software\\vexonew\\deep", HKEY_CURRENT_USER), L"2.0");
}

// The order of steps matters: a getter that has returned a non-empty version ignores later
// registry changes. The first expectation also needs a process in which nothing has read a
// non-empty version before.
TEST_F(AppRegTest, VersionCaches) {
  const wchar_t* key = L"Software\\VEXOPCC";
  // Nothing to read yet: asked again at the next call.
  EXPECT_EQ(VexoAppUtil::getAppVersion(), "");
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"ver", L"1.2.3");
  EXPECT_EQ(VexoAppUtil::getAppVersion(), "1.2.3");
  // The first non-empty value stays for the process.
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"ver", L"9.9.9");
  EXPECT_EQ(VexoAppUtil::getAppVersion(), "1.2.3");

  putText(HKEY_CURRENT_USER, key, 0, L"res", L"1.0");
  EXPECT_EQ(VexoAppUtil::getResVersion(), "1.0");
  // Writes the registry but leaves the cached value alone, so the new version shows in readAppReg
  // while getResVersion still answers 1.0.
  EXPECT_TRUE(VexoAppUtil::setResVersion("2.0"));
  EXPECT_EQ(CommonUtil::readAppReg(L"res", key, HKEY_CURRENT_USER), L"2.0");
  EXPECT_EQ(VexoAppUtil::getResVersion(), "1.0");
  CStringW app, res;
  // Fills both from the cached getters' values: the registry holds 9.9.9 and 2.0 by now.
  VexoAppUtil::getVexoAppVer(app, res);
  EXPECT_EQ(app, L"1.2.3");
  EXPECT_EQ(res, L"1.0");

  // The channel is read at every call.
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, L"dch", L"100");
  EXPECT_EQ(VexoAppUtil::getVexoChannelId(), L"100");
  // Once both views hold a channel, the 32-bit one wins; the 100 above was found only because that
  // view had none.
  putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"dch", L"200");
  EXPECT_EQ(VexoAppUtil::getVexoChannelId(), L"200");

  // The wallpaper product: its own caches, while getTarnAppVer reads at every call.
  const wchar_t* tarn = L"Software\\TARNPCC";
  putText(HKEY_LOCAL_MACHINE, tarn, KEY_WOW64_32KEY, L"ver", L"3.0");
  putText(HKEY_LOCAL_MACHINE, tarn, KEY_WOW64_32KEY, L"res", L"r1");
  putText(HKEY_LOCAL_MACHINE, tarn, KEY_WOW64_32KEY, L"dch", L"7");
  EXPECT_EQ(TarnAppUtil::getAppVersion(), "3.0");
  EXPECT_EQ(TarnAppUtil::getResVersion(), "r1");
  putText(HKEY_LOCAL_MACHINE, tarn, KEY_WOW64_32KEY, L"ver", L"3.1");
  EXPECT_EQ(TarnAppUtil::getAppVersion(), "3.0");
  TarnAppUtil::getTarnAppVer(app, res);
  EXPECT_EQ(app, L"3.1");
  EXPECT_EQ(res, L"r1");
  EXPECT_EQ(TarnAppUtil::getTarnChannelId(), L"7");
}

TEST_F(AppRegTest, InstallationFacts) {
  const wchar_t* key = L"Software\\VEXOPCC";
  EXPECT_FALSE(VexoAppUtil::isVexoAppInstalled());
  EXPECT_FALSE(VexoAppUtil::isVexoArmArch());

  // The comparison is exact: other letter case or a trailing space does not count as ARM. Each row
  // overwrites the value and gets a new answer, so this result is not cached.
  const struct {
    const wchar_t* arch;
    bool arm;
  } arches[] = {{L"arm64", true}, {L"ARM64", false}, {L"arm64 ", false}, {L"x64", false}, {L"", false}};
  for (const auto& a : arches) {
    putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"arch", a.arch);
    EXPECT_EQ(VexoAppUtil::isVexoArmArch(), a.arm) << QString::fromWCharArray(a.arch).toStdString();
  }

  const QString folder = root() + "/Program Files/Vexo";
  ASSERT_TRUE(QDir().mkpath(folder));
  // An empty file is enough here, so its content plays no part in the answer.
  QFile file(folder + "/PeluTV");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // InstPath has to name the existing folder, with or without a trailing slash; the path of the
  // program file itself is not accepted.
  const struct {
    QString instPath;
    bool installed;
  } paths[] = {{root() + "/missing", false}, {folder + "/PeluTV", false}, {folder, true}, {folder + "/", true}};
  for (const auto& p : paths) {
    putText(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, L"InstPath", p.instPath.toStdWString().c_str());
    EXPECT_EQ(VexoAppUtil::isVexoAppInstalled(), p.installed) << p.instPath.toStdString();
  }
}

TEST_F(AppRegTest, LumaroVersion) {
  EXPECT_EQ(VexoAppUtil::getLumaroVersion(), "");
  putText(HKEY_CURRENT_USER, L"Software\\VXLUMARO", 0, L"ver", L"5.6 \u00e9");
  EXPECT_EQ(VexoAppUtil::getLumaroVersion(), QString::fromUtf8("5.6 \u00e9"));
  const DWORD number = 5;
  // A number in place of the text gives an empty version, although readAppReg would turn a DWORD
  // into decimal text. It also shows that the earlier non-empty version was not cached.
  put(HKEY_CURRENT_USER, L"Software\\VXLUMARO", 0, L"ver", REG_DWORD, &number, sizeof(number));
  EXPECT_EQ(VexoAppUtil::getLumaroVersion(), "");
}

TEST_F(AppRegTest, TarnPaths) {
  const QString roaming = appDataFolder();
  const QString data = roaming + QString::fromUtf8("/Pelu\u58c1\u7eb8/TARNPCC/");
  // Only the parent folders are made here, so a TARNPCC folder found later was created by the
  // calls under test.
  ASSERT_TRUE(QDir().mkpath(roaming + QString::fromUtf8("/Pelu\u58c1\u7eb8")));
  ASSERT_TRUE(QDir().mkpath(roaming + "/VEXO"));
  QString path;
  EXPECT_TRUE(TarnAppUtil::getAppDataPath(path));
  EXPECT_EQ(path, data);
  EXPECT_TRUE(QDir(data).exists());

  std::wstring config, userW;
  std::string userA;
  TarnAppUtil::getTarnConfigPath(config);
  TarnAppUtil::getTarnUserInfoPath(userW);
  // The narrow overload returns UTF-8, which the Chinese folder name in the path puts to the test.
  TarnAppUtil::getTarnUserInfoPath(userA);
  EXPECT_EQ(QString::fromStdWString(config), roaming + "/VEXO/TARNPCC/config/tarn.ini");
  EXPECT_TRUE(QDir(roaming + "/VEXO/TARNPCC").exists());
  // The folder for tarn.ini does not exist yet, so the file cannot be created at the returned path
  // until config has been made.
  EXPECT_FALSE(QDir(roaming + "/VEXO/TARNPCC/config").exists());
  EXPECT_EQ(QString::fromStdWString(userW), data + "dat/user.dat");
  EXPECT_EQ(QString::fromUtf8(userA.c_str()), data + "dat/user.dat");
}
