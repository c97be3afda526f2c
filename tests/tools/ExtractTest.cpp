#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <functional>
#include <memory>

#include <unistd.h>

#include "7zExtractImpl.h"
#include "7zip/Archive/7z/7zHandler.h"
#include "I7zCompress.h"
#include "I7zExtract.h"
#include "KSStream.h"
#include "SevenZipFixture.h"
#include "support/SmallDisk.h"
#include "vxplatform/testing/files.h"
#include "vxplatform/testing/restart.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/oleauto.h"
#include "win/sysinfoapi.h"

namespace {

using vxtest::ArchiveItem;
using vxtest::SevenZipTest;

struct ExtractorDeleter {
  void operator()(I7zExtract* e) const { e->Destroy(); }
};
using Extractor = std::unique_ptr<I7zExtract, ExtractorDeleter>;

Extractor makeExtractor() { return Extractor(Create7zExtract()); }

HRESULT toFolder(const QByteArray& archive, const QString& out, std::wstring* failed = nullptr) {
  Extractor e = makeExtractor();
  const HRESULT hr = e->ExtractToFolder(archive.constData(), archive.size(), out.toStdWString().c_str());
  if (failed) *failed = e->GetFailedItem();
  return hr;
}

// The archive written to a file of its own (away from the folders a test looks at) and read
// from there as it is decoded.
HRESULT fromFile(const QByteArray& archive, const QString& out, std::wstring* failed = nullptr) {
  static int serial = 0;
  const QString path = QDir::tempPath() + QString("/vx-extract-%1-%2.7z").arg(getpid()).arg(++serial);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(archive) != archive.size()) return E_FAIL;
  f.close();
  Extractor e = makeExtractor();
  const HRESULT hr = e->ExtractFileToFolder(path.toStdWString().c_str(), out.toStdWString().c_str());
  if (failed) *failed = e->GetFailedItem();
  QFile::remove(path);
  return hr;
}

HRESULT viaMemory(const QByteArray& archive, const QString& out, std::wstring* failed = nullptr) {
  Extractor e = makeExtractor();
  HRESULT hr = e->ExtractToMemory(archive.constData(), archive.size());
  if (hr == S_OK) hr = e->SaveToFolder(out.toStdWString().c_str());
  if (failed) *failed = e->GetFailedItem();
  return hr;
}

class ExtractTest : public SevenZipTest {
 protected:
  // The archive 7zz makes of the contents of dir with these switches.
  QByteArray archiveOf7zz(const QString& dir, const QStringList& switches) {
    const QString archive = root() + "/peer.7z";
    QFile::remove(archive);
    QByteArray output;
    EXPECT_EQ(run7zz(QStringList{"a", "-t7z"} + switches + QStringList{archive, "."}, &output, dir), 0)
        << output.toStdString();
    return read(archive);
  }
};

using Way = HRESULT (*)(const QByteArray&, const QString&, std::wstring*);
const std::pair<const char*, Way> kWays[] = {
    {"to folder", &toFolder}, {"via memory", &viaMemory}, {"from its file", &fromFile}};

// Archives 7zz writes come out byte for byte, folders (the empty one too) as folders.
TEST_F(ExtractTest, Extracts7zzArchivesByteForByte) {
  const QString source = folder("src");
  writeSampleTree(source);
  QDir().mkpath(source + "/no files here");
  // Executable-looking content, so that 7zz's branch filters have something to do.
  QByteArray code;
  for (int i = 0; i < 20000; ++i) code += QByteArray("\xE8\x10\x20\x30\x00\x55\x89\xE5", 8);
  write(source + "/bin/tool.exe", code);
  const std::pair<const char*, QStringList> methods[] = {
      {"LZMA2", {"-m0=lzma2"}},
      {"LZMA", {"-m0=lzma"}},
      {"LZMA with BCJ2", {"-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0:1", "-mb0s1:2", "-mb0s2:3"}},
      {"LZMA2, not solid", {"-m0=lzma2", "-ms=off"}},
  };
  const auto expected = tree(source);
  for (const auto& method : methods) {
    const QByteArray archive = archiveOf7zz(source, method.second);
    for (const auto& way : kWays) {
      SCOPED_TRACE(std::string(method.first) + ", " + way.first);
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      ASSERT_EQ(way.second(archive, out, nullptr), S_OK);
      EXPECT_EQ(tree(out), expected);
    }
  }
}

// Our own archives round-trip through both ways.
TEST_F(ExtractTest, ExtractsWhatTheCompressorWrote) {
  const QString source = folder("src");
  writeSampleTree(source);
  I7zCompress* compress = Create7zCompress();
  compress->SetRoot(w(source).c_str());
  ASSERT_EQ(compress->AddFolder(w(source).c_str()), S_OK);
  const QString archive = root() + "/ours.7z";
  ASSERT_EQ(compress->Compress(w(archive).c_str()), S_OK);
  compress->Release();
  auto expected = tree(source);
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.first);
    const QString out = root() + "/out-" + way.first;
    ASSERT_EQ(way.second(read(archive), out, nullptr), S_OK);
    EXPECT_EQ(tree(out), expected);
  }
}

TEST_F(ExtractTest, WritesEntriesBelowAFolderGivenWithoutSeparator) {
  const QByteArray archive = makeArchive({{L"a.txt", "A"}, {L"sub\\b.txt", "B"}, {L"zero", ""}});
  const QString out = root() + "/out";
  ASSERT_EQ(toFolder(archive, out), S_OK);
  EXPECT_EQ(tree(out), (QMap<QString, QByteArray>{{"a.txt", "A"}, {"sub", "<dir>"}, {"sub/b.txt", "B"}, {"zero", ""}}));

  // An archive without entries leaves no folder behind.
  const QByteArray empty = makeArchive({});
  ASSERT_FALSE(empty.isEmpty());
  EXPECT_EQ(toFolder(empty, root() + "/none"), S_OK);
  EXPECT_FALSE(exists(root() + "/none"));
}

// Where the archive may begin in the buffer, and buffers that hold none.
TEST_F(ExtractTest, FindsTheArchiveWithinItsFirstFourMebibytes) {
  const QByteArray archive = makeArchive({{L"a.txt", "A"}});
  struct Row {
    const char* name;
    QByteArray buffer;
    bool found;
  };
  const Row rows[] = {
      {"at the start", archive, true},
      {"behind a program", QByteArray(100000, 'M') + archive, true},
      {"at the last place", QByteArray(0x400000, 'x') + archive, true},
      {"one byte further", QByteArray(0x400001, 'x') + archive, false},
      {"no archive", QByteArray("7z not an archive at all"), false},
      {"cut short", archive.left(archive.size() - 10), false},
      {"empty", QByteArray(), false},
  };
  for (const Row& row : rows) {
    for (const Way way : {&toFolder, &fromFile}) {
      SCOPED_TRACE(std::string(row.name) + (way == &fromFile ? ", from its file" : ""));
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      std::wstring failed = L"?";
      const HRESULT hr = way(row.buffer, out, &failed);
      if (row.found) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(read(out + "/a.txt"), "A");
      } else {
        EXPECT_NE(hr, S_OK);
        EXPECT_FALSE(exists(out));
        EXPECT_EQ(failed, L"");
      }
    }
  }
  // A file that is not there gives a failure and writes nothing.
  Extractor e = makeExtractor();
  const QString out = root() + "/out";
  QDir(out).removeRecursively();
  EXPECT_NE(e->ExtractFileToFolder(w(root() + "/missing.7z").c_str(), w(out).c_str()), S_OK);
  EXPECT_FALSE(exists(out));
}

// No entry is written outside the output folder, nor through a link in it.
TEST_F(ExtractTest, RefusesEntriesThatLeadOutOfTheFolder) {
  const QString out = folder("out");
  const QString outside = folder("outside");
  write(outside + "/victim.txt", "keep");
  ASSERT_TRUE(QFile::link(outside, out + "/linked"));
  ASSERT_TRUE(QFile::link(outside + "/victim.txt", out + "/victim.txt"));
  const std::wstring names[] = {
      L"..\\evil.txt",     L"sub\\..\\..\\evil.txt",
      L"../evil.txt",      L"\\evil.txt",
      L"/evil.txt",        L"C:\\evil.txt",
      L"c:evil.txt",       L"..",
      L"linked\\evil.txt", L"victim.txt",
  };
  for (const std::wstring& name : names) {
    for (const auto& way : kWays) {
      SCOPED_TRACE(QString::fromStdWString(name).toStdString() + ", " + way.first);
      const QByteArray archive = makeArchive({{L"first.txt", "1"}, {name, "evil"}});
      ASSERT_FALSE(archive.isEmpty());
      std::wstring failed;
      EXPECT_NE(way.second(archive, out, &failed), S_OK);
      // The handler joins the parts with '\'.
      std::wstring expected = name;
      std::replace(expected.begin(), expected.end(), L'/', L'\\');
      EXPECT_EQ(failed, expected);
      EXPECT_EQ(tree(outside), (QMap<QString, QByteArray>{{"victim.txt", "keep"}}));
      EXPECT_FALSE(exists(root() + "/evil.txt"));
    }
  }
}

// A target file that is a hard link to a file outside is replaced by a new file, as 7zz does:
// the outside file keeps its bytes.
TEST_F(ExtractTest, ReplacesHardLinkedTargetsInsteadOfWritingThroughThem) {
  const QString outside = folder("outside");
  const QByteArray archive = makeArchive({{L"victim.txt", "new"}, {L"sub\\deep.txt", "deep"}});
  const QString archiveFile = root() + "/linked.7z";
  write(archiveFile, archive);

  const std::pair<const char*, std::function<bool(const QString&)>> ways[] = {
      {"7zz",
       [&](const QString& out) {
         QByteArray output;
         return run7zz({"x", "-y", "-o" + out, archiveFile}, &output) == 0;
       }},
      {"to folder", [&](const QString& out) { return toFolder(archive, out) == S_OK; }},
      {"via memory", [&](const QString& out) { return viaMemory(archive, out) == S_OK; }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.first);
    const QString out = root() + "/out-" + way.first;
    QDir().mkpath(out + "/sub");
    const std::pair<QString, QString> links[] = {
        {outside + "/file", out + "/victim.txt"},
        {outside + "/deep", out + "/sub/deep.txt"},
    };
    for (const auto& link : links) {
      write(link.first, "outside");
      QFile::remove(link.second);
      ASSERT_EQ(::link(link.first.toUtf8().constData(), link.second.toUtf8().constData()), 0);
    }
    ASSERT_TRUE(way.second(out));
    EXPECT_EQ(tree(outside), (QMap<QString, QByteArray>{{"deep", "outside"}, {"file", "outside"}}));
    EXPECT_EQ(read(out + "/victim.txt"), "new");
    EXPECT_EQ(read(out + "/sub/deep.txt"), "deep");
  }
}

// What 7zz stores for a symbolic link (-snl) comes out as a regular file holding the link's
// text, as long as the entry's size says; a link never comes out as a link.
TEST_F(ExtractTest, ExtractsLinkEntriesAsFilesHoldingTheLinkText) {
  const QString source = folder("src");
  write(source + "/plain.txt", "plain");
  const std::pair<const char*, QByteArray> links[] = {
      {"abs", "/etc/hostname"},
      {"up", "../../outside/secret.txt"},
      {"folder", ".."},
      {"dangling", "no such file"},
      {"wide", "d\xC3\xBCr/\xE8\xB5\x84\xE6\xBA\x90.txt"},
  };
  for (const auto& link : links) {
    ASSERT_EQ(::symlink(link.second.constData(), (source + "/" + link.first).toUtf8().constData()), 0);
  }
  const QByteArray archive = archiveOf7zz(source, {"-snl"});
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-slt", root() + "/peer.7z"}, &listing), 0);
  ASSERT_TRUE(listing.contains("Path = abs\nSize = 13\n")) << listing.toStdString();

  // The handler gives each link entry the size 7zz gives it.
  CMyComPtr<IInArchive> handler(new NArchive::N7z::CHandler());
  CMyComPtr<IInStream> in(new CKSInStream(archive.constData(), archive.size()));
  const UInt64 maxStart = 0;
  ASSERT_EQ(handler->Open(in, &maxStart, nullptr), S_OK);
  UInt32 count = 0;
  ASSERT_EQ(handler->GetNumberOfItems(&count), S_OK);
  QMap<QString, UInt64> sizes;
  for (UInt32 i = 0; i < count; ++i) {
    PROPVARIANT name, size;
    ASSERT_EQ(handler->GetProperty(i, kpidPath, &name), S_OK);
    ASSERT_EQ(handler->GetProperty(i, kpidSize, &size), S_OK);
    sizes[QString::fromWCharArray(name.bstrVal)] = size.uhVal.QuadPart;
    PropVariantClear(&name);
  }
  QMap<QString, UInt64> expectedSizes{{"plain.txt", 5}};
  for (const auto& link : links) expectedSizes[link.first] = static_cast<UInt64>(link.second.size());
  EXPECT_EQ(sizes, expectedSizes);

  QMap<QString, QByteArray> expected{{"plain.txt", "plain"}};
  for (const auto& link : links) expected[link.first] = link.second;
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.first);
    const QString out = root() + "/out-" + way.first;
    ASSERT_EQ(way.second(archive, out, nullptr), S_OK);
    EXPECT_EQ(tree(out), expected);
    for (const auto& link : links) EXPECT_FALSE(QFileInfo(out + "/" + link.first).isSymLink()) << link.first;
  }
  EXPECT_FALSE(exists(root() + "/outside"));
}

// A damaged archive fails, and the entry being written is not left behind.
TEST_F(ExtractTest, ADamagedEntryFailsTheRunAndIsRemoved) {
  QByteArray noise(300000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) ^ (i >> 5));
  const QString source = folder("src");
  write(source + "/data.bin", noise);
  struct Row {
    const char* name;
    QStringList switches;
  };
  // Stored data is found bad by its CRC, LZMA data by its decoder.
  const Row rows[] = {{"stored", {"-m0=copy"}}, {"LZMA", {"-m0=lzma"}}};
  for (const Row& row : rows) {
    QByteArray archive = archiveOf7zz(source, row.switches);
    // A byte inside the packed data, which begins behind the 32-byte signature header.
    const int at = 32 + (archive.size() - 32) / 3;
    archive[at] = static_cast<char>(archive[at] ^ 0x55);
    for (const auto& way : kWays) {
      SCOPED_TRACE(std::string(row.name) + ", " + way.first);
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      EXPECT_NE(way.second(archive, out, nullptr), S_OK);
      EXPECT_FALSE(exists(out + "/data.bin"));
    }
  }
}

// A target in use is moved aside, or its replacement waits beside it for the next start.
TEST_F(ExtractTest, ReplacesTargetsInUse) {
  const QString out = folder("out");
  const QString target = out + "/app.dll";
  const QByteArray archive = makeArchive({{L"app.dll", "new"}, {L"after.txt", "after"}});
  for (bool renameRefused : {false, true}) {
    for (const auto& way : kWays) {
      SCOPED_TRACE(std::string(renameRefused ? "rename refused, " : "moved aside, ") + way.first);
      QDir(out).removeRecursively();
      vxplatform::runPendingFileOperations();
      write(target, "old");
      HANDLE held =
          CreateFileW(w(target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      if (renameRefused) vxplatform::refuseFileMoves(target.toStdString());

      EXPECT_EQ(way.second(archive, out, nullptr), S_OK);
      CloseHandle(held);
      EXPECT_EQ(read(out + "/after.txt"), "after");
      const auto ops = vxplatform::pendingFileOperations();
      ASSERT_EQ(ops.size(), 1u);
      if (renameRefused) {
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(read(target + "0"), "new");
        EXPECT_EQ(QString::fromStdString(ops[0].source), target + "0");
        EXPECT_EQ(QString::fromStdString(ops[0].target), target);
        EXPECT_TRUE(ops[0].replaceExisting);
      } else {
        EXPECT_EQ(read(target), "new");
        const QStringList side = QDir(out).entryList({"app.dll_d_*"}, QDir::Files);
        ASSERT_EQ(side.size(), 1);
        EXPECT_TRUE(QRegExp("app\\.dll_d_[0-9a-f]+").exactMatch(side[0])) << side[0].toStdString();
        EXPECT_EQ(read(out + "/" + side[0]), "old");
        EXPECT_EQ(QString::fromStdString(ops[0].source), out + "/" + side[0]);
        EXPECT_TRUE(ops[0].target.empty());
      }
      // The next start completes it.
      EXPECT_EQ(vxplatform::runPendingFileOperations(), 1);
      EXPECT_EQ(read(target), "new");
      EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"after.txt", "app.dll"}));
      vxplatform::clearRefusedFileMoves();
    }
  }
}

// A file entry whose name is a folder (one the archive's earlier entries made, or the user's own)
// fails and names the entry; the folder is neither moved aside nor left to be replaced at the next
// start. (Held entries are saved folder by folder, the top-level file first: only the user's
// folder meets a held file.)
TEST_F(ExtractTest, AFileEntryOverAFolderFailsAndTheFolderStays) {
  struct Case {
    const char* name;
    std::vector<ArchiveItem> items;
    bool usersFolder;
    bool viaMemoryToo;
  };
  const Case cases[] = {
      {"made by the archive", {{L"a\\b.txt", "b"}, {L"a", "file"}}, false, false},
      {"the user's own", {{L"first.txt", "1"}, {L"a", "file"}}, true, true},
  };
  for (const Case& c : cases) {
    const QByteArray archive = makeArchive(c.items);
    ASSERT_FALSE(archive.isEmpty());
    for (const auto& way : kWays) {
      if (way.second == &viaMemory && !c.viaMemoryToo) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + way.first);
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      if (c.usersFolder) write(out + "/a/mine.txt", "mine");
      std::wstring failed;
      EXPECT_NE(way.second(archive, out, &failed), S_OK);
      EXPECT_EQ(failed, L"a");
      EXPECT_TRUE(QFileInfo(out + "/a").isDir());
      if (c.usersFolder) {
        EXPECT_EQ(read(out + "/a/mine.txt"), "mine");
      }
      EXPECT_EQ(QDir(out).entryList({"a?*"}, QDir::AllEntries | QDir::Hidden), QStringList());
      EXPECT_TRUE(vxplatform::pendingFileOperations().empty());
    }
  }
}

// Entries that name the folder they are in are refused in both ways, as ".." is.
TEST_F(ExtractTest, RefusesEntriesNamedDot) {
  for (const std::wstring& name : {std::wstring(L"."), std::wstring(L"a\\."), std::wstring(L".\\b.txt")}) {
    const QByteArray archive = makeArchive({{L"first.txt", "1"}, {name, "dot"}});
    ASSERT_FALSE(archive.isEmpty());
    for (const auto& way : kWays) {
      SCOPED_TRACE(QString::fromStdWString(name).toStdString() + ", " + way.first);
      const QString out = root() + "/out";
      QDir(out).removeRecursively();
      std::wstring failed;
      EXPECT_NE(way.second(archive, out, &failed), S_OK);
      EXPECT_FALSE(failed.empty());
      EXPECT_FALSE(exists(out + "/a"));
      EXPECT_EQ(QDir(root()).entryList({"out?*"}, QDir::AllEntries | QDir::Hidden), QStringList());
      EXPECT_TRUE(vxplatform::pendingFileOperations().empty());
    }
  }
}

// An entry that replaces an existing file goes through a new file beside it: when the entry turns
// out damaged the old file stays, and nothing is left beside it.
TEST_F(ExtractTest, ADamagedEntryLeavesTheFileItWouldReplace) {
  QByteArray noise(300000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) ^ (i >> 5));
  QByteArray archive = makeArchive({{L"first.txt", "1"}, {L"data.bin", noise}});
  const int at = 32 + (archive.size() - 32) / 2;
  archive[at] = static_cast<char>(archive[at] ^ 0x55);
  const QString out = folder("out");
  write(out + "/first.txt", "old first");
  write(out + "/data.bin", "old data");
  EXPECT_NE(toFolder(archive, out), S_OK);
  EXPECT_EQ(read(out + "/data.bin"), "old data");
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({"data.bin", "first.txt"}));
}

// A disk that fills while an entry is written (its bytes go out while the next are decoded) fails
// the run and names that entry; the file it would replace keeps its content and nothing is left
// beside it. Once there is room, the same archive unpacks whole.
TEST_F(ExtractTest, AFullDiskFailsTheEntryAndKeepsTheFileItWouldReplace) {
  VX_SMALL_DISK(disk, 1024 * 1024);
  const QByteArray noise = SevenZipTest::noise(3 * 1024 * 1024, 7);
  const QByteArray archive = makeArchive({{L"a.txt", "small"}, {L"big.bin", noise}});
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.first);
    const QString out = disk.path() + "/out-" + way.first;
    write(out + "/big.bin", "old big");
    std::wstring failed;
    EXPECT_NE(way.second(archive, out, &failed), S_OK);
    EXPECT_EQ(failed, L"big.bin");
    EXPECT_EQ(read(out + "/big.bin"), "old big");
    for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden))
      EXPECT_TRUE(name == "a.txt" || name == "big.bin") << name.toStdString();
    QDir(out).removeRecursively();
  }
  const QString out = disk.path() + "/whole";
  write(out + "/big.bin", "old big");
  ASSERT_EQ(toFolder(makeArchive({{L"big.bin", noise.left(700 * 1024)}}), out), S_OK);
  EXPECT_EQ(read(out + "/big.bin"), noise.left(700 * 1024));
}

TEST_F(ExtractTest, NamesTheEntryWhoseTargetCannotBeMade) {
  const QString out = folder("out");
  write(out + "/blocker", "a file where a folder should be");
  const QByteArray archive = makeArchive({{L"ok.txt", "ok"}, {L"blocker\\x.txt", "x"}, {L"later.txt", "later"}});
  std::wstring failed;
  EXPECT_EQ(toFolder(archive, out, &failed), E_FAIL);
  EXPECT_EQ(failed, L"blocker\\x.txt");
  EXPECT_EQ(read(out + "/ok.txt"), "ok");
  EXPECT_FALSE(exists(out + "/later.txt"));
}

// Held entries are written folder by folder in key order: "." (b.bin) before "x".
TEST_F(ExtractTest, SavesHeldEntriesByFolderKey) {
  const QByteArray archive = makeArchive({{L"x\\a.bin", "a"}, {L"b.bin", "b"}});
  Extractor e = makeExtractor();
  ASSERT_EQ(e->ExtractToMemory(archive.constData(), archive.size()), S_OK);
  const QString dst = root() + "/dst";
  ASSERT_EQ(e->SaveToFolder(w(dst).c_str()), S_OK);
  EXPECT_EQ(tree(dst), (QMap<QString, QByteArray>{{"b.bin", "b"}, {"x", "<dir>"}, {"x/a.bin", "a"}}));

  // When b.bin cannot be written, the save stops before the folder x.
  const QString blocked = root() + "/blocked";
  QDir().mkpath(blocked + "/b.bin/in");
  QDir().mkpath(blocked + "/b.bin0/in");
  vxplatform::refuseFileMoves((blocked + "/b.bin").toStdString());
  EXPECT_EQ(e->SaveToFolder(w(blocked).c_str()), E_FAIL);
  EXPECT_FALSE(exists(blocked + "/x"));

  // Held entries stay for another save.
  const QString again = root() + "/again";
  ASSERT_EQ(e->SaveToFolder(w(again).c_str()), S_OK);
  EXPECT_EQ(tree(again), tree(dst));
}

TEST_F(ExtractTest, HoldsAtMostTheLimitPerEntry) {
  const QByteArray archive = makeArchive({{L"small.txt", "s"}});
  auto* e = static_cast<C7zExtractImpl*>(Create7zExtract());
  ASSERT_EQ(e->ExtractToMemory(archive.constData(), archive.size()), S_OK);
  // The extractor keeps its memory mode; an entry arriving now is held.
  ASSERT_EQ(e->OpenItem(L"big.bin"), S_OK);
  const std::vector<unsigned char> block(64 << 20, 0x5A);
  UInt32 held = 0;
  while (held < C7zExtractImpl::kMaxHeldItemSize) {
    const UInt32 n = std::min<UInt32>(static_cast<UInt32>(block.size()), C7zExtractImpl::kMaxHeldItemSize - held);
    ASSERT_EQ(e->WriteItem(block.data(), n), S_OK);
    held += n;
  }
  EXPECT_EQ(held, 524288000u);
  EXPECT_EQ(e->WriteItem(block.data(), 1), E_FAIL);
  // What was held is written whole.
  ASSERT_EQ(e->OpenItem(L"next.txt"), S_OK);
  const QString dst = root() + "/dst";
  ASSERT_EQ(e->SaveToFolder(w(dst).c_str()), S_OK);
  EXPECT_EQ(QFileInfo(dst + "/big.bin").size(), 524288000);
  e->Destroy();
}

// Drivers go to the system's drivers folder as well; only names ending in ".sys" count. A driver
// there that is a hard link to a file elsewhere is replaced, not written through.
TEST_F(ExtractTest, CopiesDriversIntoTheDriversFolder) {
  WCHAR system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const QString drivers = QString::fromWCharArray(system) + "/drivers/";
  ASSERT_EQ(QString::fromStdWString(C7zExtractImpl::driversFolder().GetString()), drivers);
  EXPECT_TRUE(drivers.startsWith(root() + "/"));

  const QByteArray archive = makeArchive({{L"tool\\Net.SYS", "driver"}, {L"tool\\keep.sys.bak", "bak"}});
  const QString outside = folder("outside") + "/old.sys";
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.first);
    QDir(drivers).removeRecursively();
    QDir().mkpath(drivers);
    write(outside, "old driver");
    ASSERT_EQ(::link(outside.toUtf8().constData(), (drivers + "Net.SYS").toUtf8().constData()), 0);
    const QString out = root() + "/out-" + way.first;
    ASSERT_EQ(way.second(archive, out, nullptr), S_OK);
    EXPECT_EQ(read(out + "/tool/Net.SYS"), "driver");
    EXPECT_EQ(tree(drivers), (QMap<QString, QByteArray>{{"Net.SYS", "driver"}}));
    EXPECT_EQ(read(outside), "old driver");
  }
}

}  // namespace
