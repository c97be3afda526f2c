// The packing manifest and the payloads of -p and -z, read back by 7zz, Python's xml.etree and our
// extractor; ExtractPacket's refusals.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

#include "CompressTask.h"
#include "FileVersion.h"
#include "PacketConfig.h"
#include "SevenZipFixture.h"

namespace {

// The rows differ on purpose: bin gives both flags, top.dll leaves out fileflag, and the third has
// another tag, a fileflag that is no number and no installflag. ManifestHeadersAndItems pins the
// results: absent or unreadable fileflag gives 0, absent installflag gives 2, and the tag name
// does not matter. In the raw string the backslash in res\readme.txt is a single literal
// character.
const char kManifest[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<packet>
  <app ver="1.0.0" />
  <res ver="1.0.0" />
  <pid pid="0" />
  <file>
    <item path="bin" fileflag="4" installflag="1" />
    <item path="top.dll" installflag="3" />
    <other path="res\readme.txt" fileflag="x" />
  </file>
</packet>
)";

// Each test starts from a fresh root folder and a manifest kept outside it in conf. The root also
// holds two files that must stay out of a -p payload, bin/.hidden and res/unlisted.txt, so that
// packing too much shows up as well as packing too little.
class PacketTest : public vxtest::SevenZipTest {
 protected:
  void SetUp() override {
    SevenZipTest::SetUp();
    m_root = folder("build/root");
    QByteArray noise(100000, '\0');
    // The fixed seed gives the same bytes on each run. fillRange counts 32-bit numbers, so 100000
    // bytes are 25000 of them; a size not divisible by 4 would leave zeros at the end.
    QRandomGenerator(21).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    write(m_root + "/bin/app.exe", "MZ program");
    write(m_root + "/bin/sub/data.bin", noise);
    write(m_root + "/bin/.hidden", "not packed");
    write(m_root + "/top.dll", "library");
    write(m_root + "/res/readme.txt", "read me\n");
    write(m_root + "/res/unlisted.txt", "not listed");
    m_manifest = root() + "/conf/packet.xml";
    write(m_manifest, kManifest);
  }

  // What the -p payload holds: the listed files, visible, and the manifest as it is now.
  QMap<QString, QByteArray> expectedPak() const {
    return {{"bin", "<dir>"},
            {"bin/app.exe", read(m_root + "/bin/app.exe")},
            {"bin/sub", "<dir>"},
            {"bin/sub/data.bin", read(m_root + "/bin/sub/data.bin")},
            {"top.dll", "library"},
            {"res", "<dir>"},
            {"res/readme.txt", "read me\n"},
            {"packet.xml", read(m_manifest)}};
  }

  // The archive is whole for 7zz, and 7zz and ExtractPacket both unpack exactly `expected`.
  void checkPayload(const QString& archive, const QMap<QString, QByteArray>& expected) {
    QByteArray output;
    EXPECT_EQ(run7zz({"t", archive}, &output), 0) << output.toStdString();
    const QString byPeer = folder("by7zz");
    ASSERT_EQ(run7zz({"x", "-o" + byPeer, archive}, &output), 0) << output.toStdString();
    EXPECT_EQ(tree(byPeer), expected);
    const QString byUs = folder("byUs");
    EXPECT_TRUE(ExtractPacket(archive.toStdWString(), byUs.toStdWString()));
    EXPECT_EQ(tree(byUs), expected);
  }

  // Python's xml.etree on a manifest: the res version, then each item's path.
  static QStringList etree(const QString& file) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, xml.etree.ElementTree as E\n"
                  "r = E.parse(sys.argv[1]).getroot()\n"
                  "print(r.find('res').get('ver'))\n"
                  "for i in r.find('file'): print(i.get('path'))\n",
                  file});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) return {"<python failed>"};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }

  QString m_root;
  QString m_manifest;
};

TEST_F(PacketTest, PakPacksTheListedItemsAndTheManifest) {
  // The root as the pipeline gives it (with its separator) and without one.
  for (const QString& rootText : {m_root + "/", m_root}) {
    SCOPED_TRACE(rootText.toStdString());
    const QString archive = folder("out") + "/vexopacket.7z";
    // GoogleTest allows one stdout capture at a time, so the result is kept in a variable and
    // asserted after the capture has ended. An ASSERT in between would return with the capture
    // still open.
    testing::internal::CaptureStdout();
    CompressTask task;
    const bool packed = task.makePak(archive.toStdWString(), rootText.toStdWString(), m_manifest.toStdWString(),
                                     L"6.8.2.1001");
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(packed) << console;
    // The count of 4 is the three listed items plus the manifest itself.
    EXPECT_EQ(console, "ParseConfig return:1\ntotal count :4MakePacketData result:1");
    // The version handed in was 6.8.2.1001; the manifest gets it without its last segment. The
    // backslash in the third path is left as written.
    EXPECT_EQ(etree(m_manifest), QStringList({"6.8.2", "bin", "top.dll", "res\\readme.txt"}));
    checkPayload(archive, expectedPak());
    EXPECT_EQ(etree(root() + "/by7zz/packet.xml"), etree(m_manifest));
    // The copy is gone from the root, and none was made beside it.
    EXPECT_FALSE(exists(m_root + "/packet.xml"));
    // This is the name that joining the root and packet.xml without a separator would give, which
    // the second round would reveal.
    EXPECT_FALSE(exists(root() + "/build/rootpacket.xml"));
    // The second round unpacks into the same two folders, so they have to go first. The archive
    // stays, so that round also packs over an existing file.
    QDir(root() + "/by7zz").removeRecursively();
    QDir(root() + "/byUs").removeRecursively();
  }
}

// Here the manifest already lies where makePak would put its copy, so clearing up afterwards must
// not delete the user's file. The version "7" has no dot and is written unchanged.
TEST_F(PacketTest, PakKeepsAManifestThatLiesInTheRoot) {
  write(m_root + "/packet.xml", kManifest);
  const QString archive = folder("out") + "/vexopacket.7z";
  testing::internal::CaptureStdout();
  CompressTask task;
  const bool packed = task.makePak(archive.toStdWString(), m_root.toStdWString(),
                                   (m_root + "/packet.xml").toStdWString(), L"7");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packed);
  ASSERT_TRUE(exists(m_root + "/packet.xml"));
  EXPECT_EQ(etree(m_root + "/packet.xml").value(0), "7");
  // expectedPak reads the manifest through this field, so it must point to the one that was
  // packed.
  m_manifest = m_root + "/packet.xml";
  checkPayload(archive, expectedPak());
}

// The cases fail at two stages: the first three while the manifest is parsed, the last two while
// items are added. In the latter the count of 2 is the one item plus the manifest.
TEST_F(PacketTest, PakFailuresWriteNoArchive) {
  struct Case {
    const char* name;
    QByteArray manifest;  // empty: no manifest file
    const char* console;
  } cases[] = {
      {"no manifest", QByteArray(), "ParseConfig return:0\nMakePacketData result:0"},
      {"no items", "<packet><res ver=\"1\"/><file></file></packet>", "ParseConfig return:0\nMakePacketData result:0"},
      {"not XML", "<packet><file><item path=", "ParseConfig return:0\nMakePacketData result:0"},
      {"an item outside the root", "<packet><res ver=\"1\"/><file><item path=\"../outside.txt\"/></file></packet>",
       "ParseConfig return:1\ntotal count :2AddFile fail "},
      {"a missing folder", "<packet><res ver=\"1\"/><file><item path=\"nothing\" fileflag=\"4\"/></file></packet>",
       "ParseConfig return:1\ntotal count :2addFolder fail "},
  };
  // This file really exists at the place ../outside.txt leads to, so the refusal comes from its
  // position and not from a missing file.
  write(root() + "/build/outside.txt", "outside");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each case, so no manifest of an earlier case can be picked up. The
    // archive is not removed: if one case wrote it, the later cases would fail too.
    QFile::remove(m_manifest);
    QFile::remove(m_root + "/packet.xml");
    if (!c.manifest.isEmpty()) write(m_manifest, c.manifest);
    const QString archive = folder("out") + "/vexopacket.7z";
    testing::internal::CaptureStdout();
    CompressTask task;
    EXPECT_FALSE(task.makePak(archive.toStdWString(), m_root.toStdWString(), m_manifest.toStdWString(), L"6.8.2.1"));
    const std::string console = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix, so the text after the expected start, such as a
    // path, is left open.
    EXPECT_EQ(console.rfind(c.console, 0), 0u) << console;
    EXPECT_FALSE(exists(archive));
    // No copy of the manifest is ever written into the root.
    EXPECT_FALSE(exists(m_root + "/packet.xml"));
  }
}

// Entry names are relative to the second argument: with the root given and bin as the folder,
// app.exe becomes bin/app.exe. The hidden file is left out here too.
TEST_F(PacketTest, ZipPacksAFolderUnderNamesBelowTheRoot) {
  const QString archive = root() + "/feedback.zip";
  testing::internal::CaptureStdout();
  CompressTask task;
  const bool packed = task.makeZip(archive.toStdWString(), m_root.toStdWString(), (m_root + "/bin").toStdWString());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(packed);
  checkPayload(archive, {{"bin", "<dir>"},
                         {"bin/app.exe", "MZ program"},
                         {"bin/sub", "<dir>"},
                         {"bin/sub/data.bin", read(m_root + "/bin/sub/data.bin")}});

  // A folder outside the root is refused: no archive.
  const QString refused = root() + "/refused.zip";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(task.makeZip(refused.toStdWString(), (m_root + "/res").toStdWString(), (m_root + "/bin").toStdWString()));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("addFolder fail " + (m_root + "/bin").toStdString(), 0), 0u);
  EXPECT_FALSE(exists(refused));
}

// Covers the manifest writers, the parser and the two string helpers without packing anything.
// WritePid reports failure for a missing file and for a manifest without a pid element, and the
// latter keeps its bytes unchanged.
TEST_F(PacketTest, ManifestHeadersAndItems) {
  EXPECT_TRUE(WriteAppVer(m_manifest.toStdWString(), DropLastSegment(L"6.8.2.1001")));
  EXPECT_TRUE(WritePid(m_manifest.toStdWString(), L"1001"));
  EXPECT_FALSE(WritePid((root() + "/missing.xml").toStdWString(), L"1"));
  write(root() + "/nopid.xml", "<packet><app ver=\"1\"/></packet>");
  EXPECT_FALSE(WritePid((root() + "/nopid.xml").toStdWString(), L"1"));
  EXPECT_EQ(read(root() + "/nopid.xml"), "<packet><app ver=\"1\"/></packet>");

  testing::internal::CaptureStdout();
  std::vector<PacketItem> items;
  EXPECT_TRUE(ParseConfig(L"R/", m_manifest.toStdWString(), items));
  testing::internal::GetCapturedStdout();
  // Three, not four: the parser returns the listed items, and the manifest is added to the count
  // later, during packing.
  ASSERT_EQ(items.size(), 3u);
  const struct {
    const wchar_t* path;
    int fileflag, installflag;
  } expected[] = {{L"R/bin", 4, 1}, {L"R/top.dll", 0, 3}, {L"R/res\\readme.txt", 0, 2}};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].path, expected[i].path);
    EXPECT_EQ(items[i].fileflag, expected[i].fileflag);
    EXPECT_EQ(items[i].installflag, expected[i].installflag);
  }
  QProcess python;
  python.start("/usr/bin/python3", {"-c",
                                    "import sys, xml.etree.ElementTree as E\n"
                                    "r = E.parse(sys.argv[1]).getroot()\n"
                                    "print(r.find('app').get('ver'), r.find('pid').get('pid'))\n",
                                    m_manifest});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.readAllStandardOutput().trimmed(), "6.8.2 1001");

  // The cut is at the last dot: "1.2." loses just the dot, ".5" becomes empty, and text without a
  // dot comes back whole.
  for (const auto& c : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"6.8.2.1001", L"6.8.2"}, {L"7", L"7"}, {L".5", L""}, {L"", L""}, {L"1.2.", L"1.2"}}) {
    EXPECT_EQ(DropLastSegment(c.first), c.second);
  }
  // A relative path is resolved against the current folder, a/.. cancels out and the backslash
  // becomes a slash.
  EXPECT_EQ(FullPath(L"a/../b\\c"), QDir::currentPath().toStdWString() + L"/b/c");
  EXPECT_EQ(FullPath(L"/x/" + std::wstring(514, L'y')), L"/x/" + std::wstring(514, L'y'));
  // With the three characters of "/x/" the previous path has 517 characters and is returned; this
  // one has 520 and gives an empty string.
  EXPECT_EQ(FullPath(L"/x/" + std::wstring(517, L'y')), L"");
}

TEST_F(PacketTest, ExtractPacketRefusesWhatIsNoArchive) {
  write(root() + "/empty.7z", "");
  write(root() + "/text.7z", "this is no archive at all");
  const QByteArray archive = makeArchive({{L"a.txt", "a"}});
  // A 7z file keeps its header at the end, so cutting ten bytes leaves a valid signature in front
  // of a broken header. This reaches further into the reader than the text file does.
  write(root() + "/cut.7z", archive.left(archive.size() - 10));
  for (const char* name : {"missing.7z", "empty.7z", "text.7z", "cut.7z"}) {
    SCOPED_TRACE(name);
    const QString target = root() + "/target-" + name;
    EXPECT_FALSE(ExtractPacket((root() + "/" + name).toStdWString(), target.toStdWString()));
    // tree gives an empty map both for an empty folder and for one that does not exist, so this
    // allows a target folder to be made. For the missing archive the check after the loop is
    // stricter.
    EXPECT_TRUE(tree(target).isEmpty());
  }
  EXPECT_FALSE(exists(root() + "/target-missing.7z"));
}

}  // namespace
