#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include "7zCompressImpl.h"
#include "7zip/IPassword.h"
#include "7zip/SystemPlugin.h"
#include "I7zCompress.h"
#include "SevenZipFixture.h"
#include "win/oleauto.h"

namespace {

using vxtest::SevenZipTest;

class CompressTest : public SevenZipTest {
 protected:
  void SetUp() override {
    SevenZipTest::SetUp();
    base = folder("pkg");
    compress = Create7zCompress();
    ASSERT_NE(compress, nullptr);
  }
  void TearDown() override {
    if (compress) {
      EXPECT_EQ(compress->Release(), 0u);
    }
    SevenZipTest::TearDown();
  }
  // The update-callback face of the compressor.
  C7zCompressImpl* impl() const { return static_cast<C7zCompressImpl*>(compress); }
  UInt32 itemCount() const {
    // The items are the listed files; the callback answers for exactly those indexes.
    UInt32 n = 0;
    PROPVARIANT v;
    while (impl()->GetProperty(n, kpidIsDir, &v) == S_OK) ++n;
    return n;
  }
  std::wstring itemName(UInt32 index) const {
    PROPVARIANT v;
    if (impl()->GetProperty(index, kpidPath, &v) != S_OK || v.vt != VT_BSTR) return L"<none>";
    std::wstring name(v.bstrVal);
    PropVariantClear(&v);
    return name;
  }

  QString base;
  I7zCompress* compress = nullptr;
};

// Which paths the root takes, and the item names they get. Paths compare as this file system
// compares them: with letter case, '\' and '/' alike.
TEST_F(CompressTest, ListsFilesBelowTheRootUnderTheirRelativeNames) {
  struct Row {
    QString root;
    QString file;
    HRESULT result;
    std::wstring name;
  };
  const Row rows[] = {
      {base, base + "/res/a.png", S_OK, L"res/a.png"},
      {base + "/", base + "/res/a.png", S_OK, L"res/a.png"},
      {QString(base).replace('/', '\\'), base + "/Res/A.png", S_OK, L"Res/A.png"},
      {base, base + "\\res\\b.png", S_OK, L"res\\b.png"},
      {base, base + "X/a.png", E_FAIL, L""},
      {base, QString(base).toUpper() + "/a.png", E_FAIL, L""},
      {base, root() + "/other/a.png", E_FAIL, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.root.toStdString() + " | " + row.file.toStdString());
    I7zCompress* c = Create7zCompress();
    c->SetRoot(w(row.root).c_str());
    EXPECT_EQ(c->AddFile(w(row.file).c_str()), row.result);
    if (row.result == S_OK) {
      PROPVARIANT v;
      ASSERT_EQ(static_cast<C7zCompressImpl*>(c)->GetProperty(0, kpidPath, &v), S_OK);
      EXPECT_EQ(std::wstring(v.bstrVal), row.name);
      PropVariantClear(&v);
    }
    EXPECT_EQ(c->Release(), 0u);
  }
}

TEST_F(CompressTest, ListsAFileOnceButKeepsNamesThatDifferInCase) {
  compress->SetRoot(w(base).c_str());
  EXPECT_EQ(compress->AddFile(w(base + "/res/a.png").c_str()), S_OK);
  EXPECT_EQ(compress->AddFile(w(base + "/res/a.png").c_str()), S_OK);
  EXPECT_EQ(compress->AddFile(w(base + "\\res\\a.png").c_str()), S_OK);
  EXPECT_EQ(compress->AddFile(w(base + "/Res/A.png").c_str()), S_OK);
  ASSERT_EQ(itemCount(), 2u);
  EXPECT_EQ(itemName(0), L"res/a.png");
  EXPECT_EQ(itemName(1), L"Res/A.png");
}

TEST_F(CompressTest, AnswersTheHandlersQuestionsAboutAnItem) {
  write(base + "/res/a.png", QByteArray(1234, 'a'));
  compress->SetRoot(w(base).c_str());
  ASSERT_EQ(compress->AddFile(w(base + "/res/a.png").c_str()), S_OK);
  PROPVARIANT v;
  ASSERT_EQ(impl()->GetProperty(0, kpidIsDir, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_FALSE);
  ASSERT_EQ(impl()->GetProperty(0, kpidSize, &v), S_OK);
  EXPECT_EQ(v.vt, VT_UI8);
  EXPECT_EQ(v.uhVal.QuadPart, 1234u);
  ASSERT_EQ(impl()->GetProperty(0, kpidAttrib, &v), S_OK);
  EXPECT_EQ(v.vt, VT_UI4);
  EXPECT_EQ(v.ulVal, 128u);
  for (PROPID time : {kpidCTime, kpidATime, kpidMTime}) {
    ASSERT_EQ(impl()->GetProperty(0, time, &v), S_OK);
    EXPECT_EQ(v.vt, VT_FILETIME);
    EXPECT_EQ(v.filetime.dwLowDateTime | v.filetime.dwHighDateTime, 0u);
  }
  ASSERT_EQ(impl()->GetProperty(0, kpidPackSize, &v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  Int32 newData = 0, newProperties = 0;
  UInt32 index = 0;
  EXPECT_EQ(impl()->GetUpdateItemInfo(0, &newData, &newProperties, &index), S_OK);
  EXPECT_EQ(newData, 1);
  EXPECT_EQ(newProperties, 1);
  EXPECT_EQ(index, 0xFFFFFFFFu);

  // The callback face shares the count; no password provider is offered.
  void* face = nullptr;
  ASSERT_EQ(impl()->QueryInterface(IID_IArchiveUpdateCallback2, &face), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(face)->Release(), 1u);
  EXPECT_EQ(impl()->QueryInterface(IID_ICryptoGetTextPassword, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);

  // A file that cannot be opened has no size.
  QFile::remove(base + "/res/a.png");
  EXPECT_EQ(impl()->GetProperty(0, kpidSize, &v), E_FAIL);
}

TEST_F(CompressTest, AddsTheVisibleFilesOfAFolderTree) {
  write(base + "/a.txt", "a");
  write(base + "/sub/b.txt", "b");
  write(base + "/sub/.hidden", "h");
  write(base + "/.secret/c.txt", "c");
  QDir().mkpath(base + "/empty");
  compress->SetRoot(w(base).c_str());
  EXPECT_EQ(compress->AddFolder(w(base).c_str()), S_OK);
  std::vector<std::wstring> names;
  for (UInt32 i = 0; i < itemCount(); ++i) names.push_back(itemName(i));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"sub/b.txt"}));

  EXPECT_EQ(compress->AddFolder(w(base + "/missing").c_str()), E_FAIL);
  // A folder outside the root stops at its first file.
  write(root() + "/elsewhere/x.txt", "x");
  EXPECT_EQ(compress->AddFolder(w(root() + "/elsewhere").c_str()), E_FAIL);
}

// The walk stays in its folder: links (loops among them) and pipes are left out, each named on
// a line, and nothing they lead to is listed or read.
TEST_F(CompressTest, AFolderWalkLeavesLinksAndPipesOut) {
  const QString outside = folder("outside");
  write(outside + "/secret.txt", "secret");
  write(outside + "/tree/deep.txt", "deep");
  write(base + "/a.txt", "a");
  write(base + "/sub/b.txt", "b");
  const std::pair<QString, QString> links[] = {
      {"..", base + "/loop1"},
      {"..", base + "/sub/loop2"},
      {outside + "/tree", base + "/outfolder"},
      {outside + "/secret.txt", base + "/sub/outfile.txt"},
      {"../a.txt", base + "/sub/inside.txt"},
      {root() + "/nowhere", base + "/dangling"},
  };
  for (const auto& link : links) ASSERT_TRUE(QFile::link(link.first, link.second)) << link.second.toStdString();
  ASSERT_EQ(::mkfifo((base + "/sub/pipe").toUtf8().constData(), 0600), 0);

  compress->SetRoot(w(base).c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(compress->AddFolder(w(base).c_str()), S_OK);
  const std::string console = testing::internal::GetCapturedStdout();
  std::vector<std::wstring> names;
  for (UInt32 i = 0; i < itemCount(); ++i) names.push_back(itemName(i));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"sub/b.txt"}));
  for (const auto& link : links) {
    EXPECT_NE(console.find(link.second.toStdString() + " is a link, left out"), std::string::npos) << console;
  }
  EXPECT_NE(console.find(base.toStdString() + "/sub/pipe is no file, left out"), std::string::npos) << console;

  const QString archive = root() + "/out.7z";
  ASSERT_EQ(compress->Compress(w(archive).c_str()), S_OK);
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-ba", "-slt", archive}, &listing), 0);
  EXPECT_EQ(listing.count("Path = "), 2) << listing.toStdString();
  EXPECT_FALSE(listing.contains("secret")) << listing.toStdString();
}

// A Linux name holding a backslash cannot be opened as itself here: the walk fails and names it.
TEST_F(CompressTest, AFolderWalkFailsOnANameHoldingABackslash) {
  write(base + "/a.txt", "a");
  write(base + "/sub/x\\y.txt", "xy");
  write(base + "/sub/x/y.txt", "another file");
  compress->SetRoot(w(base).c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(compress->AddFolder(w(base).c_str()), E_FAIL);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find(base.toStdString() + "/sub/x\\y.txt cannot be packed: its name holds a backslash"),
            std::string::npos)
      << console;
}

// The archive is written as a new file of its own: what lies beside the archive's place (a link
// to a file outside, a file of the user's named as a temporary file might be) is neither written
// through nor removed.
TEST_F(CompressTest, CompressWritesNoFileThroughALinkBesideTheArchive) {
  const QString outside = folder("outside");
  write(outside + "/keep.txt", "keep");
  write(base + "/one.txt", "one");
  const QString archive = root() + "/out.7z";
  ASSERT_TRUE(QFile::link(outside + "/keep.txt", archive + ".tmp"));
  write(root() + "/out.7z.u", "mine");
  compress->SetRoot(w(base).c_str());
  ASSERT_EQ(compress->AddFile(w(base + "/one.txt").c_str()), S_OK);
  ASSERT_EQ(compress->Compress(w(archive).c_str()), S_OK);
  EXPECT_EQ(read(outside + "/keep.txt"), "keep");
  EXPECT_TRUE(QFileInfo(archive + ".tmp").isSymLink());
  EXPECT_EQ(read(root() + "/out.7z.u"), "mine");
  EXPECT_EQ(QDir(root()).entryList({"*out.7z*"}, QDir::Files | QDir::Hidden | QDir::System),
            QStringList({"out.7z", "out.7z.tmp", "out.7z.u"}));
  QByteArray test;
  EXPECT_EQ(run7zz({"t", archive}, &test), 0) << test.toStdString();
}

// What 7zz makes of our archive: the settings, a clean test, and the same bytes.
TEST_F(CompressTest, WritesASolidLzmaArchiveThat7zzReadsBackByteForByte) {
  writeSampleTree(base);
  compress->SetRoot(w(base).c_str());
  ASSERT_EQ(compress->AddFolder(w(base).c_str()), S_OK);
  const QString archive = root() + "/out.7z";
  ASSERT_EQ(compress->Compress(w(archive).c_str()), S_OK);
  EXPECT_FALSE(exists(archive + ".tmp"));

  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-slt", archive}, &listing), 0) << listing.toStdString();
  // The compressible files share one LZMA folder whose dictionary covers them (64 MiB at most);
  // the built-in writer stores the random bytes, which do not shrink, in a folder of their own.
  EXPECT_TRUE(QString::fromUtf8(listing).contains(QRegularExpression("\nMethod = LZMA:\\d+[km]?\n")))
      << listing.toStdString();
  EXPECT_TRUE(listing.contains("Solid = +\n"));
  if (sevenzip::pluginInUse()) {
    EXPECT_TRUE(listing.contains("Blocks = 1\n"));
  } else {
    EXPECT_TRUE(listing.contains("Method = Copy\n"));
    EXPECT_TRUE(listing.contains("Blocks = 2\n"));
  }
  EXPECT_FALSE(listing.contains("Encrypted = +"));
  EXPECT_FALSE(listing.contains("Folder = +")) << "no folder items";
  QByteArray test;
  ASSERT_EQ(run7zz({"t", archive}, &test), 0) << test.toStdString();
  EXPECT_TRUE(test.contains("Everything is Ok"));

  const QString out = folder("7zz-out");
  QByteArray extracted;
  ASSERT_EQ(run7zz({"x", "-o" + out, archive}, &extracted), 0) << extracted.toStdString();
  auto expected = tree(base);
  expected.remove("res/deep");  // folders come back as parents of their files
  auto got = tree(out);
  got.remove("res/deep");
  EXPECT_EQ(got, expected);
}

TEST_F(CompressTest, CompressReplacesAnArchiveOnlyWhenTheNewOneIsComplete) {
  const QString archive = root() + "/out.7z";
  compress->SetRoot(w(base).c_str());
  // Nothing listed: no archive.
  EXPECT_EQ(compress->Compress(w(archive).c_str()), E_FAIL);
  EXPECT_FALSE(exists(archive));

  write(base + "/one.txt", "one");
  ASSERT_EQ(compress->AddFile(w(base + "/one.txt").c_str()), S_OK);
  ASSERT_EQ(compress->Compress(w(archive).c_str()), S_OK);
  const QByteArray first = read(archive);

  // A listed file that is gone: the run fails and the earlier archive stays as it was.
  ASSERT_EQ(compress->AddFile(w(base + "/gone.txt").c_str()), S_OK);
  EXPECT_EQ(compress->Compress(w(archive).c_str()), E_FAIL);
  EXPECT_EQ(read(archive), first);
  EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.7z"}));

  // With it back the archive is replaced, not updated.
  write(base + "/gone.txt", "back");
  ASSERT_EQ(compress->Compress(w(archive).c_str()), S_OK);
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-ba", "-slt", archive}, &listing), 0);
  EXPECT_EQ(listing.count("Path = "), 2);

  // A folder that does not exist takes no archive.
  EXPECT_EQ(compress->Compress(w(root() + "/missing/out.7z").c_str()), E_FAIL);
}

}  // namespace
