/*
 * Runs FileUtil's file operations against real files and links and checks the results on disk. The
 * fixture gives each test a working folder one level below the platform root. A test builds its
 * input there with Qt, calls FileUtil, then looks at the disk through Qt again, so an error in
 * FileUtil cannot hide itself. Tests about links put their victims beside the working folder,
 * where only a followed link could reach them. Deletions of files in use also go through the queue
 * of operations pending for the next restart, which the test inspects and then runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

#include "framework/utils/FileUtil.h"
#include "support/ShellLinks.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/restart.h"
#include "vxplatform/testing/version.h"
#include "win/crt.h"
#include "win/shlobj.h"
#include "win/windows.h"

namespace {

using vxtest::LinkFields;
using vxtest::readLink;

class FileUtilTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    // root() belongs to the parent fixture, so its SetUp runs before the path below is built from
    // it.
    PlatformRootTest::SetUp();
    base = root() + "/t";
    ASSERT_TRUE(QDir().mkpath(base));
  }

  // Creates missing parent folders and replaces old content. The assertion returns from this
  // helper only: a failed open marks the test as failed, but the caller goes on.
  static void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  // A file that cannot be opened gives a marker text rather than an empty array, so it cannot pass
  // for an empty file in a comparison.
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // QFileInfo::exists() follows links and gives false for a dangling one; the second test makes
  // such a link count as an entry that is there.
  static bool exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }
  static std::wstring w(const QString& s) { return s.toStdWString(); }

  QString base;
};

// A tree with a read-only file, a hidden file, nested folders, and links that lead out of it.
TEST_F(FileUtilTest, DeleteFolderRemovesTheTreeButNothingBehindLinks) {
  // Lies beside base, not in it, so a deletion below base gets here only by following a link.
  const QString outside = root() + "/outside";
  write(outside + "/keep.txt", "keep");
  write(outside + "/file.txt", "file");
  struct Case {
    const char* name;
    bool topIsLink;
  } cases[] = {{"plain tree", false}, {"tree given as a link", true}};
  // Both rounds build the same tree path. QFile::link fails when the name is taken, so the second
  // round also needs the first to have removed everything.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString tree = base + "/tree";
    write(tree + "/a.txt", "a");
    write(tree + "/.hidden", "h");
    write(tree + "/sub/deep/ro.txt", "ro");
    // Leaves the owner's read permission alone, so the deletion has to cope with a file nobody may
    // write.
    ASSERT_TRUE(QFile::setPermissions(tree + "/sub/deep/ro.txt", QFileDevice::ReadOwner));
    ASSERT_TRUE(QFile::link(outside, tree + "/sub/dirlink"));
    ASSERT_TRUE(QFile::link(outside + "/file.txt", tree + "/filelink"));
    // A deletion that asks whether the link's target exists would skip this entry, and the folder
    // holding it would then not be empty and could not be removed.
    ASSERT_TRUE(QFile::link(root() + "/nowhere", tree + "/dangling"));
    QString target = tree;
    if (c.topIsLink) {
      target = base + "/toplink";
      ASSERT_TRUE(QFile::link(tree, target));
    }

    // The last argument is the restart option. With 0, true has to mean that the folder is gone
    // now, not that it is queued.
    EXPECT_TRUE(FileUtil::deleteFolder(w(target).c_str(), 0, 0, 0));
    EXPECT_FALSE(exists(target));
    // These two files are reachable through dirlink, filelink and, in the second round, toplink;
    // each must go as a link only.
    EXPECT_EQ(read(outside + "/keep.txt"), "keep");
    EXPECT_EQ(read(outside + "/file.txt"), "file");
    if (c.topIsLink) {
      // Only the link went; the tree it named is whole.
      EXPECT_EQ(read(tree + "/a.txt"), "a");
      // Removing the tree by its real path makes the check after this block hold for both rows.
      EXPECT_TRUE(FileUtil::deleteFolder(w(tree).c_str(), 0, 0, 0));
    }
    EXPECT_FALSE(exists(tree));
  }
}

// An empty path is a failure, but a folder that is already missing counts as success in this
// overload.
TEST_F(FileUtilTest, DeleteFolderEdgePaths) {
  EXPECT_FALSE(FileUtil::deleteFolder(L"", 0, 0, 0));
  EXPECT_TRUE(FileUtil::deleteFolder(w(base + "/missing").c_str(), 0, 0, 0));
  // A backslash-joined path names the same folder.
  write(base + "/bs/x.txt", "x");
  EXPECT_TRUE(FileUtil::deleteFolder(w(base + "\\bs").c_str(), 0, 0, 0));
  EXPECT_FALSE(exists(base + "/bs"));
  // A file is not a folder: it stays and that is a failure.
  write(base + "/file", "f");
  EXPECT_FALSE(FileUtil::deleteFolder(w(base + "/file").c_str(), 0, 0, 0));
  EXPECT_TRUE(exists(base + "/file"));
}

// A file held open without delete sharing cannot be deleted.
TEST_F(FileUtilTest, DeleteFolderWithAFileInUse) {
  const QString tree = base + "/busy";
  write(tree + "/in/held.bin", "held");
  write(tree + "/free.txt", "free");
  // The share mode lets others read, so the content can still be checked below while the handle is
  // open.
  HANDLE held = CreateFileW(w(tree + "/in/held.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, which is not null, so a null check
  // would miss it.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  // Without the restart option the tree stays, and that is reported.
  EXPECT_FALSE(FileUtil::deleteFolder(w(tree).c_str(), 0, 0, 0));
  // Only the held file is checked here; whether free.txt already went during the failed call is
  // left open.
  EXPECT_EQ(read(tree + "/in/held.bin"), "held");
  EXPECT_TRUE(vxplatform::pendingFileOperations().empty());

  // With it, the file moves to "<name>_d_<hex>" and it and its folders go at the next restart.
  EXPECT_TRUE(FileUtil::deleteFolder(w(tree).c_str(), 0, 0, 1));
  const QStringList left = QDir(tree + "/in").entryList(QDir::Files);
  // Stops the test here if the count is wrong, because left[0] is used from now on.
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(QRegExp("held\\.bin_d_[0-9a-f]+").exactMatch(left[0])) << left[0].toStdString();
  EXPECT_FALSE(exists(tree + "/in/held.bin"));
  const auto ops = vxplatform::pendingFileOperations();
  // The order matters: a folder can be removed only once it is empty, so the file comes first,
  // then "in", then the tree itself.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(QString::fromStdString(ops[0].source), tree + "/in/" + left[0]);
  EXPECT_EQ(QString::fromStdString(ops[1].source), tree + "/in");
  EXPECT_EQ(QString::fromStdString(ops[2].source), tree);
  // An operation without a target is a deletion, not a move.
  for (const auto& op : ops) EXPECT_TRUE(op.target.empty());

  // The handle goes first, as it would in a restart that ends the process holding it.
  CloseHandle(held);
  // The result counts the operations carried out, one for each of the three queued above.
  EXPECT_EQ(vxplatform::runPendingFileOperations(), 3);
  EXPECT_FALSE(exists(tree));
  EXPECT_TRUE(vxplatform::pendingFileOperations().empty());
}

// This overload differs from the wide-string one on a missing folder: it gives false where the
// other gives true. Links get the same treatment, both inside the folder and as the folder itself.
TEST_F(FileUtilTest, DeleteFolderGivenAQString) {
  EXPECT_FALSE(FileUtil::deleteFolder(base + "/missing"));
  const QString outside = root() + "/outside";
  write(outside + "/keep.txt", "keep");
  write(base + "/q/sub/x.txt", "x");
  ASSERT_TRUE(QFile::link(outside, base + "/q/link"));
  EXPECT_TRUE(FileUtil::deleteFolder(base + "/q"));
  EXPECT_FALSE(exists(base + "/q"));
  ASSERT_TRUE(QFile::link(outside, base + "/toplink"));
  EXPECT_TRUE(FileUtil::deleteFolder(base + "/toplink"));
  EXPECT_FALSE(exists(base + "/toplink"));
  EXPECT_EQ(read(outside + "/keep.txt"), "keep");
}

TEST_F(FileUtilTest, CopyDirTo) {
  const QString src = base + "/src";
  write(src + "/a.txt", "new a");
  write(src + "/.hidden", "hidden");
  write(src + "/sub/b.txt", "new b");
  write(src + "/sub/.deep/c.txt", "new c");
  // A link back up the tree would make a naive copy endless.
  ASSERT_TRUE(QFile::link(src, src + "/sub/loop"));

  // With an a.txt already in the target, the overwrite flag decides between failure with the old
  // content kept and success with the new.
  struct Case {
    const char* name;
    bool overwrite;
    bool expected;
    const char* a;  // a.txt in the target afterwards
  } cases[] = {
      {"into an empty target", false, true, "new a"},
      {"existing file, no overwrite", false, false, "old a"},
      {"existing file, overwrite", true, true, "new a"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each row a target of its own. In the first row neither "dst0" nor "x"
    // exists, so the copy has to create both levels.
    const QString dst = base + "/dst" + QString::number(n++) + "/x";
    // The expected content also picks the setup: "old a" afterwards means that a.txt was there and
    // had to survive. The overwrite row gets an old file in the subfolder too, so replacement is
    // checked below the top level.
    if (QString(c.a) == "old a") {
      write(dst + "/a.txt", "old a");
    } else if (c.overwrite) {
      write(dst + "/a.txt", "old a");
      write(dst + "/sub/b.txt", "old b");
    }
    EXPECT_EQ(FileUtil::copyDirTo(src, dst, c.overwrite), c.expected);
    EXPECT_EQ(read(dst + "/a.txt"), c.a);
    // How much of the rest was copied before a failure is not laid down, so only a.txt is checked
    // for such a row.
    if (!c.expected) continue;
    EXPECT_EQ(read(dst + "/.hidden"), "hidden");
    EXPECT_EQ(read(dst + "/sub/b.txt"), "new b");
    EXPECT_EQ(read(dst + "/sub/.deep/c.txt"), "new c");
    // Finding a link here shows that the copy did not descend into it.
    EXPECT_TRUE(QFileInfo(dst + "/sub/loop").isSymLink());
  }

  // A missing source gives an empty target.
  EXPECT_TRUE(FileUtil::copyDirTo(base + "/none", base + "/made/here", false));
  EXPECT_TRUE(QDir(base + "/made/here").exists());
  // Hidden entries are included so that a leftover with a dot name would count as well.
  EXPECT_TRUE(QDir(base + "/made/here").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A source that opens but cannot be read (this process's memory file fails its first read) fails the copy: the
// target keeps its old content and nothing is left beside it.
TEST_F(FileUtilTest, CopyOfASourceThatCannotBeReadFails) {
  const QString source = "/proc/self/mem";
  QFile probe(source);
  ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
  // The read starts at offset 0, an address that is not mapped in the process, so it fails
  // although the open worked. The assertion below confirms this before the rows rely on it.
  probe.read(16);
  ASSERT_NE(probe.error(), QFileDevice::NoError) << "the source reads here";
  // Both copy functions go through the same checks, each wrapped to take just the target.
  struct Row {
    const char* name;
    std::function<bool(const QString& target)> copy;
  };
  const Row rows[] = {
      {"CopyFileW", [&](const QString& target) { return CopyFileW(w(source).c_str(), w(target).c_str(), FALSE) != 0; }},
      {"FileUtil::copyFileOver", [&](const QString& target) { return FileUtil::copyFileOver(source, target); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString target = base + "/copy.bin";
    // Written anew for each row, so the second does not depend on what the first left.
    write(target, "old content");
    EXPECT_FALSE(row.copy(target));
    EXPECT_EQ(read(target), "old content");
    // The folder must hold this one name and nothing else, hidden entries included, which rules
    // out a temporary file left by the failed copy.
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"copy.bin"});
  }
}

// Names that hold a backslash cannot be named through the path functions, which read '\' as a
// separator: such entries stay, and nothing that their names would lead to is deleted.
TEST_F(FileUtilTest, DeleteFolderLeavesNamesHoldingABackslash) {
  // These are the files the odd names below would hit if their backslashes were read as
  // separators.
  write(root() + "/keep.txt", "keep");
  write(root() + "/keepdir/inner.txt", "inner");
  const QString tree = base + "/tree";
  write(tree + "/plain.txt", "plain");
  // On this platform the backslash is an ordinary character, so this is one file inside the tree.
  // Read as a path, it climbs from root/t/tree by two levels and ends at root/keep.txt.
  write(tree + "/..\\..\\keep.txt", "odd file");
  write(tree + "/..\\..\\keepdir/x.txt", "odd folder");
  // Even with the restart option the result is false: a queued operation would carry the same
  // misread name, so the queue must stay empty.
  EXPECT_FALSE(FileUtil::deleteFolder(w(tree).c_str(), 0, 0, 1));
  EXPECT_EQ(read(root() + "/keep.txt"), "keep");
  EXPECT_EQ(read(root() + "/keepdir/inner.txt"), "inner");
  // An entry that has to stay does not stop the deletion of the others.
  EXPECT_FALSE(exists(tree + "/plain.txt"));
  EXPECT_EQ(read(tree + "/..\\..\\keep.txt"), "odd file");
  EXPECT_TRUE(vxplatform::pendingFileOperations().empty());
  // The Qt form removes them as they are named.
  EXPECT_TRUE(FileUtil::deleteFolder(tree));
  EXPECT_FALSE(exists(tree));
  EXPECT_EQ(read(root() + "/keep.txt"), "keep");
}

// The copy reads and writes nothing through a link: links in the source are copied as links,
// and a link or hard link in the target is replaced, never written through.
TEST_F(FileUtilTest, CopyDirToNeverGoesThroughALink) {
  // The copy with overwrite meets three kinds of link: a symbolic link in the source, one to a
  // folder in the target and a hard link in the target.
  const QString outside = root() + "/outside";
  write(outside + "/secret.txt", "secret");
  write(outside + "/hard.txt", "hard");
  write(outside + "/tree/keep.txt", "keep");
  const QString src = base + "/src";
  write(src + "/a.txt", "new a");
  write(src + "/sub/b.txt", "new b");
  ASSERT_TRUE(QFile::link(outside + "/secret.txt", src + "/filelink"));

  const QString dst = base + "/dst";
  // Creates the target folder, which must exist before links can be placed in it.
  write(dst + "/keep", "");
  // The source has a real folder of this name, so a copy that followed the link would put b.txt
  // into outside/tree.
  ASSERT_TRUE(QFile::link(outside + "/tree", dst + "/sub"));
  // Both names now share one file. Opening a.txt to truncate and write it would change hard.txt
  // too; only replacing the entry keeps them apart.
  ASSERT_EQ(::link((outside + "/hard.txt").toUtf8().constData(), (dst + "/a.txt").toUtf8().constData()), 0);
  EXPECT_TRUE(FileUtil::copyDirTo(src, dst, true));
  EXPECT_TRUE(QFileInfo(dst + "/filelink").isSymLink());
  EXPECT_EQ(read(dst + "/a.txt"), "new a");
  // The link gave way to a real folder, into which b.txt was then copied.
  EXPECT_FALSE(QFileInfo(dst + "/sub").isSymLink());
  EXPECT_EQ(read(dst + "/sub/b.txt"), "new b");
  EXPECT_EQ(read(outside + "/hard.txt"), "hard");
  EXPECT_FALSE(exists(outside + "/tree/b.txt"));
  EXPECT_EQ(read(outside + "/tree/keep.txt"), "keep");

  // Without overwrite a link in the target is an entry that is there: the copy fails at it and
  // writes nothing where it leads.
  const QString dst2 = base + "/dst2";
  write(dst2 + "/keep", "");
  // The target of this link does not exist. A check that follows the link would find the name
  // free, and the write would then create made.txt outside.
  ASSERT_TRUE(QFile::link(outside + "/made.txt", dst2 + "/a.txt"));
  EXPECT_FALSE(FileUtil::copyDirTo(src, dst2, false));
  EXPECT_FALSE(exists(outside + "/made.txt"));
  const QString dst3 = base + "/dst3";
  write(dst3 + "/keep", "");
  // The same rule for a folder: without overwrite, a link where the source has a folder makes the
  // copy fail instead of being entered.
  ASSERT_TRUE(QFile::link(outside + "/tree", dst3 + "/sub"));
  EXPECT_FALSE(FileUtil::copyDirTo(src, dst3, false));
  EXPECT_FALSE(exists(outside + "/tree/b.txt"));
}

TEST_F(FileUtilTest, FileSizeAndReads) {
  EXPECT_EQ(FileUtil::getFileSize(w(base + "/none")), -1);
  {
    QFile big(base + "/big");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the length without writing data. 5 GiB is 5368709120 bytes, above the 32-bit range: a
    // size cut to 32 bits would come out as 1073741824.
    ASSERT_TRUE(big.resize(5LL * 1024 * 1024 * 1024));
  }
  EXPECT_EQ(FileUtil::getFileSize(w(base + "/big")), 5368709120LL);

  // A failed read must leave this text alone, while reading the empty file further down must clear
  // it.
  std::string out = "untouched";
  EXPECT_FALSE(FileUtil::readFileToString(w(base + "/none"), out));
  EXPECT_EQ(out, "untouched");
  write(base + "/empty", "");
  EXPECT_TRUE(FileUtil::readFileToString(w(base + "/empty"), out));
  EXPECT_EQ(out, "");

  // Another handle writing with read sharing does not stop a read; one that shares nothing does.
  const QByteArray content("line\r\n\0binary", 13);
  // The 13 bytes are "line" with its line end (6), a null and "binary" (6). A read that stops at
  // the null or translates the line end gives something else.
  write(base + "/shared", content);
  // The reader has to accept a writer that is already there, and this writer's share mode has to
  // admit the reader.
  HANDLE writer = CreateFileW(w(base + "/shared").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FileUtil::readFileToString(w(base + "/shared"), out));
  EXPECT_EQ(out, content.toStdString());
  CloseHandle(writer);
  // Share mode 0 keeps out every other open until the handle is closed.
  HANDLE exclusive = CreateFileW(w(base + "/shared").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FileUtil::readFileToString(w(base + "/shared"), out));
  EXPECT_EQ(FileUtil::openFile(w(base + "/shared").c_str(), L"rb"), nullptr);
  CloseHandle(exclusive);
  // The same call works once the exclusive handle is closed, so the null above came from sharing
  // alone.
  FILE* f = FileUtil::openFile(w(base + "/shared").c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST_F(FileUtilTest, WriteFileReplacesContentWithCrLf) {
  QString path = base + "/w.txt";
  // Longer than the new text, so old bytes would remain at the end if the file were not truncated.
  write(path, "a much longer old content\nwith lines\n");
  // The two escaped bytes are one character in UTF-8. They must come out unchanged while each \n
  // becomes \r\n.
  QString text = QString::fromUtf8("first\nzwei \xC3\xA4\n");
  FileUtil::writeFile(path, text);
  EXPECT_EQ(read(path), QByteArray("first\r\nzwei \xC3\xA4\r\n"));
  // A folder that does not exist: nothing is written, nothing is reported.
  QString bad = base + "/no/such/w.txt";
  FileUtil::writeFile(bad, text);
  EXPECT_FALSE(exists(bad));
}

// The content decides, not the name: image data named .dat is accepted, while a text file, a
// folder and a missing .png are not.
TEST_F(FileUtilTest, IsImageFile) {
  const QByteArray png = QByteArray::fromHex(
      "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
      "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082");
  write(base + "/photo.dat", png);
  write(base + "/notes.txt", "plain text");
  EXPECT_TRUE(FileUtil::isImageFile(base + "/photo.dat"));
  EXPECT_FALSE(FileUtil::isImageFile(base + "/notes.txt"));
  EXPECT_FALSE(FileUtil::isImageFile(base));
  EXPECT_FALSE(FileUtil::isImageFile(base + "/none.png"));
}

TEST_F(FileUtilTest, DeleteFile) {
  write(base + "/d.txt", "d");
  EXPECT_TRUE(FileUtil::deleteFile(base + "/d.txt"));
  // The file went with the first call, so a second deletion has nothing to delete and reports
  // failure.
  EXPECT_FALSE(FileUtil::deleteFile(base + "/d.txt"));
}

// The first row carries quotes, a line break and a trailing backslash, characters a text format
// would have to escape; the second has empty arguments and no description at all.
TEST_F(FileUtilTest, CreateShellLinkCanBeReadBack) {
  struct Case {
    const wchar_t* args;
    const wchar_t* description;
  } cases[] = {{L"--start \"a b\"", L"The player\nsecond line\\"}, {L"", nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    const std::wstring link = w(base + "/link" + QString::number(n++) + ".lnk");
    // 1 means success and 0 failure, as the last check of this test shows.
    ASSERT_EQ(FileUtil::CreateShellLink(L"C:\\Program Files\\app.exe", c.args, link.c_str(), c.description), 1);

    // This local hides the fixture's read() for the rest of the loop body.
    const LinkFields read = readLink(link);
    ASSERT_EQ(read.loaded, S_OK);
    EXPECT_EQ(read.pathResult, S_OK);
    // The path comes back with forward slashes, although it was given with backslashes.
    EXPECT_EQ(read.path, L"C:/Program Files/app.exe");
    EXPECT_EQ(read.arguments, c.args);
    // A null description cannot be told from an empty one after reading back.
    EXPECT_EQ(read.description, c.description ? c.description : L"");
    EXPECT_EQ(read.show, SW_SHOW);
  }
  EXPECT_EQ(FileUtil::CreateShellLink(L"/bin/app", L"", w(base + "/no/folder/x.lnk").c_str(), nullptr), 0);
}

// Each save replaces the link through a temporary file of its own, so saves that meet never
// spoil one another.
TEST_F(FileUtilTest, ShellLinksSavedAtOnceAllSucceed) {
  const std::wstring link = w(base + "/both.lnk");
  constexpr int kRounds = 50;
  // Both threads count here; the main thread checks the sum, so no assertion runs inside a worker.
  std::atomic<int> failures{0};
  auto save = [&](const wchar_t* description) {
    for (int i = 0; i < kRounds; ++i) {
      if (FileUtil::CreateShellLink(L"/bin/app", L"", link.c_str(), description) != 1) ++failures;
    }
  };
  std::thread first(save, L"first");
  std::thread second(save, L"second");
  // Both threads must have ended before the count and the folder are looked at, or a save could
  // still be under way.
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  // Hidden files are listed too, so a temporary file left by one of the 100 saves would show.
  EXPECT_EQ(QDir(base).entryList(QDir::Files | QDir::Hidden), QStringList{"both.lnk"});

  const LinkFields read = readLink(link);
  ASSERT_EQ(read.loaded, S_OK);
  // Either thread may have saved last; what must not appear is a mixture or a damaged link.
  EXPECT_TRUE(read.description == L"first" || read.description == L"second");
}

// The answer depends on the major version of the system profile alone here: 5 gives 0, while 6 and
// above give 1.
TEST_F(FileUtilTest, OsIsVistaAndAfter) {
  struct Case {
    DWORD major;
    int expected;
  } cases[] = {{5, 0}, {6, 1}, {10, 1}};
  for (const auto& c : cases) {
    vxplatform::SystemProfile profile;
    profile.majorVersion = c.major;
    vxplatform::setSystemProfile(profile);
    EXPECT_EQ(FileUtil::OsIsVistaAndAfter(), c.expected) << c.major;
  }
  // The profile is set process-wide, so without this later tests would still see version 10.
  vxplatform::resetSystemProfile();
}

}  // namespace
