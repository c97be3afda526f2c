/*
 * Checks folder creation, path existence and path endings against a real directory tree and fixed
 * strings. The folder tests build paths under the root their fixture provides, call FileUtil, and
 * then look at the disk through QDir, so that a returned true is not taken as proof on its own.
 * The two PathEnds tests run on text tables alone and need no fixture or disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>

#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "support/TestEnv.h"

namespace {

class FolderTest : public vxtest::PlatformRootTest {
 protected:
  std::wstring w(const QString& s) { return s.toStdWString(); }
  bool exists(const QString& p) { return QDir(p).exists(); }
};

}  // namespace

TEST_F(FolderTest, CreateDirMakesEveryLevel) {
  const QString deep = root() + "/a/b/c";
  // Only "b" and "c" are missing when createDir runs, so it has to add two levels below an
  // existing one.
  QDir().mkpath(root() + "/a");
  EXPECT_TRUE(FileUtil::createDir(deep));
  EXPECT_TRUE(exists(deep));
  // A folder that is already there counts as success.
  EXPECT_TRUE(FileUtil::createDir(deep));
}

TEST_F(FolderTest, CreateDeepDirectoryMakesOneParentLevelOnly) {
  // No trailing separator: the missing parent is made too.
  EXPECT_TRUE(FileUtil::createDeepDirectory(w(root() + "/x/y").c_str()));
  EXPECT_TRUE(exists(root() + "/x/y"));
  // With a trailing separator the cut gives the folder itself: nothing is made.
  EXPECT_FALSE(FileUtil::createDeepDirectory(w(root() + "/p/q/").c_str()));
  EXPECT_FALSE(exists(root() + "/p"));
  // Two missing levels above.
  EXPECT_FALSE(FileUtil::createDeepDirectory(w(root() + "/m/n/o").c_str()));
  EXPECT_FALSE(exists(root() + "/m"));
  // Existing folder, or a file of that name.
  EXPECT_TRUE(FileUtil::createDeepDirectory(w(root() + "/x").c_str()));
  // The true result for this plain file shows that the return value alone does not prove a folder
  // exists.
  QFile f(root() + "/file");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_TRUE(FileUtil::createDeepDirectory(w(root() + "/file").c_str()));
  // Backslashes are taken as separators.
  EXPECT_TRUE(FileUtil::createDeepDirectory(w(root() + "\\bs\\one").c_str()));
  EXPECT_TRUE(exists(root() + "/bs/one"));
}

TEST_F(FolderTest, ConcurrentCreationBothSucceed) {
  // Two threads that start together make the same missing folder and its missing parent.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    // A new name in each round keeps both levels missing at the start.
    const std::wstring target = w(root() + QString("/race%1/dir").arg(round));
    std::atomic<int> made{0};
    // The counter is atomic because both threads add to it; a sum of 2 means the thread that lost
    // the race also reported success.
    vxtest::runTogether(2, [&](int) { made += FileUtil::createDeepDirectory(target.c_str()) ? 1 : 0; });
    EXPECT_EQ(made.load(), 2);
    EXPECT_TRUE(exists(QString::fromStdWString(target)));
  }
}

TEST_F(FolderTest, FilePathIsExist) {
  QFile f(root() + "/f.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // With false a file is accepted, with true the path has to be a folder.
  EXPECT_TRUE(FileUtil::filePathIsExist(root() + "/f.txt", false));
  EXPECT_FALSE(FileUtil::filePathIsExist(root() + "/f.txt", true));
  EXPECT_TRUE(FileUtil::filePathIsExist(root(), true));
  EXPECT_FALSE(FileUtil::filePathIsExist(root() + "/none", false));
}

TEST(PathEnds, AddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"C:\\a\\", "C:\\a\\"}, {"C:/a/", "C:/a/"}, {"", ""}};
  // Each row runs through four string types. A final slash or backslash is kept, an empty text
  // stays empty, and otherwise a forward slash is added.
  for (const auto& c : cases) {
    std::string s(c.in);
    PathUtil::pathAddBackslash(s);
    EXPECT_EQ(s, c.out);
    QString q(c.in);
    PathUtil::pathAddBackslash(q);
    EXPECT_EQ(q.toStdString(), c.out);
    std::wstring ws = QString(c.in).toStdWString();
    PathUtil::pathAddBackslash(ws);
    EXPECT_EQ(QString::fromStdWString(ws).toStdString(), c.out);
    CStringW cs(c.in);
    PathUtil::pathAddBackslash(cs);
    EXPECT_EQ(QString::fromWCharArray(cs.GetString()).toStdString(), c.out);
  }
}

TEST(PathEnds, RemoveFileSpec) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {{L"/a/b.txt", L"/a"}, {L"/a/", L"/a"}, {L"C:\\a\\b.txt", L"C:\\a"}, {L"C:\\", L"C:"},
               {L"b.txt", L""},      {L"", L""}};
  // The cut takes the last separator with it, so "C:\" becomes "C:", and a bare file name leaves
  // nothing.
  for (const auto& c : cases) {
    CStringW p(c.in);
    PathUtil::pathRemoveFileSpec(p);
    EXPECT_EQ(p, CStringW(c.out)) << QString::fromWCharArray(c.in).toStdString();
  }
}
