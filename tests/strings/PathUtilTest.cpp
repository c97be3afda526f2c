/*
 * Checks the module folder lookups against what Qt and the platform report for the same module,
 * and the joining of an environment variable's value with a tail. The std::string and std::wstring
 * forms end in a slash and the QString form does not, so the expected values differ by that slash.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "win/kernel.h"

TEST(PathUtilTest, ProgramFolderInBothForms) {
  const std::string folder = PathUtil::getModulePath(static_cast<HINSTANCE>(nullptr));
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(QString::fromStdString(folder), QCoreApplication::applicationDirPath() + "/");

  const QString appFolder = PathUtil::getModulePath();
  EXPECT_EQ(appFolder, QCoreApplication::applicationDirPath());
  EXPECT_FALSE(appFolder.endsWith('/'));
  EXPECT_FALSE(appFolder.contains('\\'));
}

TEST(PathUtilTest, LibraryHandleGivesTheLibraryFolder) {
  // The handle is found from the address of a StringUtil function, so this test needs that code in
  // a library outside the program's own folder; the last check fails otherwise.
  HMODULE lib = vxplatform::moduleFromAddress(reinterpret_cast<const void*>(&StringUtil::QUrlEncode));
  ASSERT_NE(lib, nullptr);
  wchar_t name[MAX_PATH] = {0};
  ASSERT_GT(GetModuleFileNameW(lib, name, MAX_PATH), 0u);
  const QString libFolder = QFileInfo(QString::fromWCharArray(name)).absolutePath() + "/";
  const std::wstring folder = PathUtil::getModulePathW(lib);
  EXPECT_EQ(QString::fromStdWString(folder), libFolder);
  EXPECT_NE(QString::fromStdWString(folder), QCoreApplication::applicationDirPath() + "/");
}

TEST(PathUtilTest, FullPathByEnvironmentVariable) {
  // A value inherited from the surrounding environment would change the first result.
  qunsetenv("VX_PATHUTIL_TEST_UNSET");
  EXPECT_EQ(PathUtil::getFullPathByEnv("VX_PATHUTIL_TEST_UNSET", "/tail/x.exe"), "/tail/x.exe");
  qputenv("VX_PATHUTIL_TEST_SET", "/opt/base");
  // Value and tail are joined as they stand, with no separator put between them.
  EXPECT_EQ(PathUtil::getFullPathByEnv("VX_PATHUTIL_TEST_SET", "sub/x"), "/opt/basesub/x");
  EXPECT_EQ(PathUtil::getFullPathByEnv("VX_PATHUTIL_TEST_SET", ""), "/opt/base");
  qunsetenv("VX_PATHUTIL_TEST_SET");
}
