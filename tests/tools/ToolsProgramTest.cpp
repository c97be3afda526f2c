// vexoTools run as a process, one job per run, on files made at test time; the installer's trailer read
// back by our reader, the payloads by 7zz and our extractor, the version resources by pefile.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "FileVersion.h"
#include "InstallerPacket.h"
#include "SevenZipFixture.h"
#include "files/PeBuilder.h"
#include "files/PePeer.h"
#include "framework/vexo/VexoAppUtil.h"
#include "vxplatform/testing/restart.h"
#include "win/fileapi.h"
#include "win/kernel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const char kManifest[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<packet>
  <app ver="1.0.0" />
  <res ver="1.0.0" />
  <pid pid="0" />
  <file>
    <item path="bin" fileflag="4" installflag="1" />
    <item path="res/readme.txt" />
  </file>
</packet>
)";

using vxtest::ToolRun;

// A program of 6.8.1.900 with its version resource in US English.
QByteArray templateProgram() {
  petest::VersionSpec v;
  v.fileVersionMS = (6u << 16) | 8u;
  v.fileVersionLS = (1u << 16) | 900u;
  v.strings = {{u"FileVersion", u"6.8.1.900"}, {u"ProductVersion", u"6.8.1.900"}};
  petest::ImageSpec spec;
  spec.codeSection = true;
  spec.resourceData = petest::versionBlock(v);
  return petest::toBytes(petest::peImage(spec));
}

// The version resource in language `language` as pefile reads it: the fixed file information.
QJsonArray fixedVersion(const QString& path, int language) {
  for (const auto& v : petest::pefileRead(path)["versions"].toArray()) {
    if (v.toObject()["lang"].toInt() == language) return v.toObject()["fixed"].toArray();
  }
  return QJsonArray();
}

class ToolsProgramTest : public vxtest::SevenZipTest {
 protected:
  void SetUp() override {
    SevenZipTest::SetUp();
    m_root = folder("build/root");
    QByteArray noise(70000, '\0');
    QRandomGenerator(22).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    write(m_root + "/bin/player.dll", noise);
    write(m_root + "/bin/sub/empty.txt", "");
    write(m_root + "/res/readme.txt", "read me\n");
    write(m_root + "/res/unlisted.txt", "not listed");
    m_manifest = root() + "/conf/packet.xml";
    write(m_manifest, kManifest);
  }

  static ToolRun run(const QStringList& arguments, const QString& workingDir = QString()) {
    return runTools(arguments, workingDir);
  }

  static QByteArray toolLog() {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    return read(data + "logs/tools.dat");
  }

  // The files the manifest lists, as an unpacked payload holds them, with the manifest itself.
  QMap<QString, QByteArray> expectedPayload() const {
    return {{"bin", "<dir>"},
            {"bin/player.dll", read(m_root + "/bin/player.dll")},
            {"bin/sub", "<dir>"},
            {"bin/sub/empty.txt", ""},
            {"res", "<dir>"},
            {"res/readme.txt", "read me\n"},
            {"packet.xml", read(m_manifest)}};
  }

  QStringList installArgs(const QString& output, const QString& templatePath, const QString& channel = "1234") const {
    return {"-i",   "--op",  output, "--rp",       m_root + "/", "--ip",     templatePath, "--xp", m_manifest,
            "--ch", channel, "--av", "6.8.2.1001", "--rv",       "3.1.0.57", "--arch",     "arm64"};
  }

  QString m_root;
  QString m_manifest;
};

TEST_F(ToolsProgramTest, PakThenExtractGivesTheTreeBack) {
  const QString payload = folder("out") + "/vexopacket.7z";
  const ToolRun pak = run({"--op", payload, "-p", "--rp", m_root + "/", "--xp", m_manifest, "--av", "6.8.2.1001",
                           "--ip", root() + "/ignored"});
  ASSERT_EQ(pak.exitCode, 1) << pak.out.constData() << pak.err.constData();
  EXPECT_TRUE(pak.out.contains("MakePacketData result:1"));
  EXPECT_TRUE(read(m_manifest).contains("<res ver=\"6.8.2\""));
  const QByteArray log = toolLog();
  EXPECT_TRUE(log.contains("START"));
  EXPECT_TRUE(log.contains("cmd, index = 0,  " VX_TOOLS));
  EXPECT_TRUE(log.contains("cmd, index = 2,  " + payload.toUtf8()));
  EXPECT_TRUE(log.contains("start makePak"));

  const QString unpacked = folder("unpacked");
  const ToolRun extract = run({"-e", "--ip", payload, "--op", unpacked});
  ASSERT_EQ(extract.exitCode, 1) << extract.out.constData();
  EXPECT_EQ(tree(unpacked), expectedPayload());

  // A missing archive fails; with -e and -z both given only the extraction runs.
  const QString zip = root() + "/never.7z";
  EXPECT_EQ(run({"-z", "-e", "--ip", root() + "/missing.7z", "--op", zip, "--rp", m_root}).exitCode, 0);
  EXPECT_FALSE(exists(zip));
}

TEST_F(ToolsProgramTest, ZipOfAFolderIsListedBy7zz) {
  const QString zip = root() + "/feedback.zip";
  const ToolRun r = run({"-z", "--op", zip, "--rp", m_root, "--ip", m_root + "/bin"});
  ASSERT_EQ(r.exitCode, 1) << r.out.constData();
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-slt", zip}, &listing), 0) << listing.constData();
  QStringList names;
  for (const QByteArray& line : listing.split('\n')) {
    if (line.startsWith("Path = ") && !line.contains(zip.toUtf8())) names << QString::fromUtf8(line.mid(7)).trimmed();
  }
  names.sort();
  EXPECT_EQ(names, QStringList({"bin/player.dll", "bin/sub/empty.txt"}));

  // A folder outside the root writes nothing and fails.
  const QString refused = root() + "/refused.zip";
  EXPECT_EQ(run({"-z", "--op", refused, "--rp", m_root + "/res", "--ip", m_root + "/bin"}).exitCode, 0);
  EXPECT_FALSE(exists(refused));
}

// -z of a folder holding links: two loops, a link to a folder outside and one to a file
// outside. The run ends, the log names every link, and the archive holds none of them.
TEST_F(ToolsProgramTest, ZipLeavesLinksOutAndNamesThem) {
  const QString outside = folder("outside");
  write(outside + "/secret.txt", "secret");
  write(outside + "/tree/deep.txt", "deep");
  const QString input = m_root + "/bin";
  const QStringList links[] = {{"..", input + "/loop1"},
                               {"..", input + "/sub/loop2"},
                               {outside + "/tree", input + "/outfolder"},
                               {outside + "/secret.txt", input + "/outfile.txt"}};
  for (const QStringList& link : links) ASSERT_TRUE(QFile::link(link[0], link[1]));

  const QString zip = root() + "/feedback.zip";
  const ToolRun r = run({"-z", "--op", zip, "--rp", m_root, "--ip", input});
  ASSERT_EQ(r.exitCode, 1) << r.out.constData();
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-ba", "-slt", zip}, &listing), 0) << listing.constData();
  QStringList names;
  for (const QByteArray& line : listing.split('\n')) {
    if (line.startsWith("Path = ")) names << QString::fromUtf8(line.mid(7)).trimmed();
  }
  names.sort();
  EXPECT_EQ(names, QStringList({"bin/player.dll", "bin/sub/empty.txt"}));
  const QByteArray log = toolLog();
  for (const QStringList& link : links)
    EXPECT_TRUE(log.contains(link[1].toUtf8() + " is a link, left out")) << log.constData();
}

// A file whose name holds a backslash fails -z with a line naming it, on the console and in the log.
TEST_F(ToolsProgramTest, ZipFailsOnANameHoldingABackslashAndNamesIt) {
  const QString odd = m_root + "/bin/sub/a\\b.log";
  write(odd, "odd");
  const QString zip = root() + "/feedback.zip";
  const ToolRun r = run({"-z", "--op", zip, "--rp", m_root, "--ip", m_root + "/bin"});
  EXPECT_EQ(r.exitCode, 0);
  const QByteArray line = odd.toUtf8() + " cannot be packed: its name holds a backslash";
  EXPECT_TRUE(r.out.contains(line)) << r.out.constData();
  EXPECT_TRUE(toolLog().contains(line));
  EXPECT_FALSE(exists(zip));
}

// -e into a folder whose victim.txt is a hard link to a file outside: the outside file keeps its
// bytes, as with 7zz. Without --op the entries go to the current folder, which the log names.
TEST_F(ToolsProgramTest, ExtractReplacesHardLinksAndNamesItsFolder) {
  const QString source = folder("src");
  write(source + "/victim.txt", "from the archive");
  const QString archive = root() + "/victim.7z";
  QByteArray output;
  ASSERT_EQ(run7zz({"a", "-t7z", archive, "victim.txt"}, &output, source), 0) << output.constData();
  const QString outside = folder("outside");
  for (const char* way : {"7zz", "vexoTools"}) {
    SCOPED_TRACE(way);
    const QString target = folder(QString("target-") + way);
    write(outside + "/file", "outside");
    ASSERT_EQ(::link((outside + "/file").toUtf8().constData(), (target + "/victim.txt").toUtf8().constData()), 0);
    if (QString(way) == "7zz") {
      ASSERT_EQ(run7zz({"x", "-y", "-o" + target, archive}, &output), 0) << output.constData();
    } else {
      const ToolRun r = run({"-e", "--ip", archive, "--op", target});
      ASSERT_EQ(r.exitCode, 1) << r.out.constData();
    }
    EXPECT_EQ(read(outside + "/file"), "outside");
    EXPECT_EQ(read(target + "/victim.txt"), "from the archive");
  }

  const QString here = folder("here");
  const ToolRun r = run({"-e", "--ip", archive}, here);
  ASSERT_EQ(r.exitCode, 1) << r.out.constData();
  EXPECT_EQ(read(here + "/victim.txt"), "from the archive");
  EXPECT_TRUE(toolLog().contains("extract into " + here.toUtf8())) << toolLog().constData();
}

TEST_F(ToolsProgramTest, UpdateVersionIsReadBackByPefile) {
  const QString program = root() + "/setup.exe";
  write(program, templateProgram());
  const ToolRun r = run({"-u", "--ip", program, "--av", "6.8.2.1001"});
  ASSERT_EQ(r.exitCode, 1) << r.out.constData();
  EXPECT_EQ(fixedVersion(program, 0x804),
            QJsonArray({(6 << 16) | 8, (2 << 16) | 1001, (6 << 16) | 8, (2 << 16) | 1001}));
  EXPECT_EQ(fixedVersion(program, 0x409), QJsonArray({(6 << 16) | 8, (1 << 16) | 900, (6 << 16) | 8, (1 << 16) | 900}));

  const QString plain = root() + "/plain.bin";
  write(plain, "no program");
  EXPECT_EQ(run({"-u", "--ip", plain, "--av", "6.8.2.1001"}).exitCode, 0);
  EXPECT_EQ(read(plain), "no program");

  // A version that does not fit stamps nothing, says so and fails.
  const QByteArray stamped = read(program);
  for (const char* version : {"70000.1.1.1", "abc"}) {
    SCOPED_TRACE(version);
    const ToolRun refused = run({"-u", "--ip", program, "--av", version});
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(QByteArray("version \"") + version + "\" refused")) << refused.err.constData();
    EXPECT_EQ(read(program), stamped);
  }
}

TEST_F(ToolsProgramTest, InstallerTrailerReadsBackAndItsPayloadUnpacks) {
  const QByteArray program = templateProgram();
  const QString templatePath = root() + "/template/tpl.exe";
  write(templatePath, program);
  const QString output = folder("out") + "/setup.exe";
  const ToolRun r = run(installArgs(output, templatePath));
  ASSERT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
  EXPECT_TRUE(r.out.contains("output path : " + output.toUtf8() + " \r\n")) << r.out.constData();
  EXPECT_TRUE(toolLog().contains("start makeTvInstall"));

  // The manifest carries the channel and both versions without their last part.
  const QByteArray manifest = read(m_manifest);
  EXPECT_TRUE(manifest.contains("<app ver=\"6.8.2\"")) << manifest.constData();
  EXPECT_TRUE(manifest.contains("<res ver=\"3.1.0\""));
  EXPECT_TRUE(manifest.contains("<pid pid=\"1234\""));

  InstallerTrailer trailer;
  std::string payload;
  ASSERT_TRUE(ReadInstallerTrailer(output.toStdWString(), trailer, &payload));
  const QByteArray installer = read(output);
  EXPECT_EQ(installer.mid(static_cast<int>(trailer.timeDateStamp), 6), QByteArray("zzd.\x01\x00", 6));
  EXPECT_EQ(trailer.fixedValue, 1);
  EXPECT_EQ(trailer.channel, "1234");
  EXPECT_EQ(trailer.versions, "6.8.2&&3.1.0");
  EXPECT_EQ(trailer.arch, "arm64");
  EXPECT_EQ(trailer.payloadSize, payload.size());
  EXPECT_EQ(trailer.checksum, Crc32Update(0, payload.data(), payload.size()));
  EXPECT_EQ(trailer.payloadOffset + payload.size(), static_cast<std::uint64_t>(installer.size()));

  // The program part is the template with the new version resource, and its header holds the trailer's offset.
  const QString image = root() + "/image.exe";
  write(image, installer.left(static_cast<int>(trailer.timeDateStamp)));
  EXPECT_EQ(fixedVersion(image, 0x804), QJsonArray({(6 << 16) | 8, (2 << 16) | 1001, (6 << 16) | 8, (2 << 16) | 1001}));
  EXPECT_EQ(read(templatePath), program);

  const QString payloadFile = root() + "/payload.7z";
  write(payloadFile, QByteArray(payload.data(), static_cast<int>(payload.size())));
  QByteArray check;
  EXPECT_EQ(run7zz({"t", payloadFile}, &check), 0) << check.constData();
  const QString unpacked = folder("unpacked");
  ASSERT_TRUE(ExtractPacket(payloadFile.toStdWString(), unpacked.toStdWString()));
  EXPECT_EQ(tree(unpacked), expectedPayload());

  // Nothing else is left in the output folder.
  EXPECT_EQ(QDir(root() + "/out").entryList(QDir::Files), QStringList({"setup.exe"}));
}

TEST_F(ToolsProgramTest, InstallerFailuresLeaveNoInstaller) {
  struct Case {
    const char* name;
    QByteArray templateBytes;
    QString channel;
    const char* line;
  } cases[] = {
      {"template is no PE image", QByteArray("MZ but nothing more, no header anywhere in here at all, really"), "1",
       "is no PE image"},
      {"empty template", QByteArray(), "1", "is no PE image"},
      {"channel of 1024 bytes", templateProgram(), QString(1024, 'c'),
       "the channel text is 1024 bytes long, more than 1023"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString templatePath = root() + "/template/tpl.exe";
    write(templatePath, c.templateBytes);
    const QString output = folder("out") + "/setup.exe";
    const ToolRun r = run(installArgs(output, templatePath, c.channel));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(c.line)) << r.out.constData();
    EXPECT_FALSE(r.out.contains("output path"));
    EXPECT_EQ(QDir(root() + "/out").entryList(QDir::Files), QStringList());
    EXPECT_EQ(read(templatePath), c.templateBytes);
  }
}

TEST_F(ToolsProgramTest, InstallerBesideAnExistingOutputOrFromATemplateInTheOutputFolder) {
  const QByteArray program = templateProgram();
  // An existing file at the output path is kept; the installer stays at the target path.
  const QString templatePath = root() + "/template/tpl.exe";
  write(templatePath, program);
  const QString output = folder("out") + "/setup.exe";
  write(output, "older installer");
  ToolRun r = run(installArgs(output, templatePath));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(read(output), "older installer");
  InstallerTrailer trailer;
  EXPECT_TRUE(ReadInstallerTrailer((root() + "/out/tpl.exe").toStdWString(), trailer));
  EXPECT_TRUE(r.out.contains("output path : " + root().toUtf8() + "/out/tpl.exe")) << r.out.constData();

  // A template in the output folder is only read, and a user's vexopacket.7z there is kept: the
  // payload is a file of the job's own, gone at the end.
  const QString inPlace = folder("out2") + "/tpl.exe";
  write(inPlace, program);
  write(root() + "/out2/vexopacket.7z", "the user's archive");
  const QString output2 = root() + "/out2/setup.exe";
  r = run(installArgs(output2, inPlace));
  EXPECT_EQ(r.exitCode, 1) << r.out.constData();
  EXPECT_EQ(read(inPlace), program);
  EXPECT_EQ(read(root() + "/out2/vexopacket.7z"), "the user's archive");
  EXPECT_TRUE(ReadInstallerTrailer(output2.toStdWString(), trailer));
  EXPECT_EQ(trailer.timeDateStamp, static_cast<std::uint32_t>(read(output2).indexOf("zzd.")));
  EXPECT_EQ(QDir(root() + "/out2").entryList(QDir::Files | QDir::Hidden),
            QStringList({"setup.exe", "tpl.exe", "vexopacket.7z"}));

  // With files at the output path and at the template's name beside it, both are kept and no
  // installer is built.
  r = run(installArgs(output2, inPlace));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains("are kept, no installer is built")) << r.out.constData();
  EXPECT_EQ(read(inPlace), program);
  EXPECT_EQ(QDir(root() + "/out2").entryList(QDir::Files | QDir::Hidden),
            QStringList({"setup.exe", "tpl.exe", "vexopacket.7z"}));
}

// Every path below dir whose name shows it was moved aside or put beside its place.
QStringList movedAside(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString name = QFileInfo(it.next()).fileName();
    if (name.contains("_d_") || name.endsWith('0') || name.endsWith(".tmp")) out << name;
  }
  return out;
}

// -e of a file entry whose name is a folder, one the archive's own earlier entries made or the
// user's own: the run fails with a line naming the entry and every folder stays where it was,
// nothing moved aside and nothing left for the next start. 7zz fails both as well.
TEST_F(ToolsProgramTest, ExtractOfAFileOverAFolderFailsAndMovesNoFolder) {
  struct Case {
    const char* name;
    std::vector<vxtest::ArchiveItem> items;
    QString folder;    // the folder the file entry would take
    QString keptFile;  // a file inside it that stays
    QByteArray keptBytes;
  };
  const Case cases[] = {
      {"made by the archive", {{L"a\\b.txt", "b"}, {L"a", "a file over the folder"}}, "a", "a/b.txt", "b"},
      {"the user's own", {{L"first.txt", "1"}, {L"docs", "a file over the folder"}}, "docs", "docs/mine.txt", "mine"},
  };
  for (const Case& c : cases) {
    const QString archive = root() + "/" + c.folder + ".7z";
    write(archive, makeArchive(c.items));
    for (const char* way : {"7zz", "vexoTools"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + way);
      const QString target = folder(QString("target-") + way + "-" + c.folder);
      if (c.folder == "docs") write(target + "/docs/mine.txt", "mine");
      if (QString(way) == "7zz") {
        QByteArray output;
        EXPECT_NE(run7zz({"x", "-y", "-o" + target, archive}, &output), 0) << output.constData();
      } else {
        const ToolRun r = run({"-e", "--ip", archive, "--op", target});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.contains(c.folder.toUtf8() + " cannot be extracted")) << r.out.constData();
      }
      EXPECT_TRUE(QFileInfo(target + "/" + c.folder).isDir());
      EXPECT_EQ(read(target + "/" + c.keptFile), c.keptBytes);
      EXPECT_EQ(movedAside(target), QStringList());
      EXPECT_TRUE(vxplatform::pendingFileOperations().empty());
    }
  }
}

// Entries named "." or ending in "." name the folder itself: refused as the other unsafe names,
// with nothing written beside the folder and nothing left for the next start.
TEST_F(ToolsProgramTest, ExtractRefusesDotEntries) {
  for (const std::wstring& name : {std::wstring(L"."), std::wstring(L"a\\."), std::wstring(L"a\\.\\b.txt")}) {
    SCOPED_TRACE(QString::fromStdWString(name).toStdString());
    const QString archive = root() + "/dot.7z";
    write(archive, makeArchive({{L"first.txt", "1"}, {name, "dot"}}));
    const QString target = root() + "/target";
    QDir(target).removeRecursively();
    write(target + "/mine.txt", "mine");
    const ToolRun r = run({"-e", "--ip", archive, "--op", target});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("cannot be extracted")) << r.out.constData();
    EXPECT_EQ(tree(target), (QMap<QString, QByteArray>{{"first.txt", "1"}, {"mine.txt", "mine"}}));
    EXPECT_TRUE(vxplatform::pendingFileOperations().empty());
  }
}

// A damaged entry fails the run and the file it would replace keeps its old content; no new
// file is left beside it. 7zz's verdict on the archive: bad.
TEST_F(ToolsProgramTest, ExtractOfADamagedEntryKeepsTheOldFile) {
  QByteArray data(300000, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) ^ (i >> 5));
  const QString source = folder("src");
  write(source + "/data.bin", data);
  // Stored data is found bad by its CRC, LZMA data by its decoder.
  for (const char* method : {"-m0=copy", "-m0=lzma"}) {
    SCOPED_TRACE(method);
    const QString archive = root() + "/damaged.7z";
    QFile::remove(archive);
    QByteArray output;
    ASSERT_EQ(run7zz({"a", "-t7z", method, archive, "data.bin"}, &output, source), 0) << output.constData();
    QByteArray bytes = read(archive);
    const int at = 32 + (bytes.size() - 32) / 3;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    write(archive, bytes);
    EXPECT_NE(run7zz({"t", archive}, &output), 0) << output.constData();

    const QString target = root() + "/target";
    QDir(target).removeRecursively();
    write(target + "/data.bin", "the old content");
    const ToolRun r = run({"-e", "--ip", archive, "--op", target});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(tree(target), (QMap<QString, QByteArray>{{"data.bin", "the old content"}}));
  }
}

// Another process cuts the archive short while -e unpacks it: the program reads the archive from its
// file as it unpacks, so it ends on its own with a clean failure, never by a signal; the files it had
// written by then are whole.
TEST_F(ToolsProgramTest, ExtractOfAnArchiveCutShortWhileReadEndsCleanly) {
  const QString source = folder("src");
  QRandomGenerator random(55);
  static const char* const kWords[] = {"video", "quality", "buffer", "segment", "update", "channel", "of", "the"};
  for (int f = 0; f < 12; ++f) {
    QByteArray text;
    text.reserve(4 << 20);
    while (text.size() < (4 << 20)) {
      text += kWords[random.bounded(8)];
      text += random.bounded(10) == 0 ? QByteArray::number(random.bounded(100000)) + "\n" : QByteArray(" ");
    }
    write(source + QString("/part%1.txt").arg(f), text);
  }
  const QString archive = root() + "/big.7z";
  QByteArray output;
  ASSERT_EQ(run7zz({"a", "-t7z", "-mx1", "-m0=lzma", archive, "."}, &output, source), 0) << output.constData();
  const QByteArray bytes = read(archive);
  const auto expected = tree(source);

  struct When {
    const char* name;
    bool afterFirstFile;  // else at once
  };
  for (const When& when : {When{"when the first file appears", true}, When{"at once", false}}) {
    SCOPED_TRACE(when.name);
    const QString work = root() + "/work.7z";
    write(work, bytes);
    const QString target = root() + "/target";
    QDir(target).removeRecursively();
    QProcess p;
    p.start(VX_TOOLS, {"-e", "--ip", work, "--op", target});
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    while (when.afterFirstFile && p.state() == QProcess::Running && !exists(target + "/part0.txt") &&
           timer.elapsed() < 60000)
      QThread::msleep(1);
    ASSERT_EQ(::truncate(work.toUtf8().constData(), 100), 0);
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(p.exitCode(), 0) << "a job whose archive was cut must fail";
    const auto written = tree(target);
    EXPECT_LT(written.size(), expected.size());
    for (auto it = written.begin(); it != written.end(); ++it) {
      EXPECT_TRUE(expected.value(it.key()) == it.value()) << qPrintable(it.key());
    }
  }
}

// -p and -z read nothing outside the root: a manifest item that is a link, or lies behind one,
// and a -z input that is a link fail the job with a line naming them; no archive is written.
TEST_F(ToolsProgramTest, PakAndZipRefuseItemsThatAreOrLieBehindLinks) {
  const QString outside = folder("outside");
  write(outside + "/secret.txt", "secret");
  write(outside + "/tree/deep.txt", "deep");
  ASSERT_TRUE(QFile::link(outside + "/secret.txt", m_root + "/res/link.txt"));
  ASSERT_TRUE(QFile::link(outside + "/tree", m_root + "/linkdir"));
  ASSERT_TRUE(QFile::link(outside + "/tree", m_root + "/via"));
  struct Case {
    const char* item;
    QByteArray line;
  };
  const Case cases[] = {
      {R"(<item path="res/link.txt" />)", m_root.toUtf8() + "/res/link.txt is a link, not packed"},
      {R"(<item path="linkdir" fileflag="4" />)", m_root.toUtf8() + "/linkdir is a link, not packed"},
      {R"(<item path="via/deep.txt" />)",
       m_root.toUtf8() + "/via/deep.txt lies behind the link " + m_root.toUtf8() + "/via, not packed"},
      {R"(<item path="via/" fileflag="4" />)", m_root.toUtf8() + "/via/ is a link, not packed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    QByteArray manifest(kManifest);
    manifest.replace(R"(<item path="res/readme.txt" />)", c.item);
    write(m_manifest, manifest);
    const QString payload = folder("out") + "/vexopacket.7z";
    const ToolRun r = run({"-p", "--op", payload, "--rp", m_root + "/", "--xp", m_manifest, "--av", "1.2.3.4"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(c.line)) << r.out.constData();
    EXPECT_FALSE(exists(payload));
  }

  const QString zip = root() + "/feedback.zip";
  const ToolRun r = run({"-z", "--op", zip, "--rp", m_root, "--ip", m_root + "/linkdir"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains(m_root.toUtf8() + "/linkdir is a link, not packed")) << r.out.constData();
  EXPECT_FALSE(exists(zip));
}

// -p packs the manifest as packet.xml without writing or removing the user's own packet.xml in
// the root, also when a folder item lists that file: the manifest takes its name in the archive.
TEST_F(ToolsProgramTest, PakLeavesTheUsersPacketXmlAlone) {
  write(m_root + "/bin/packet.xml", "the user's own, in a folder");
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed by a folder item" : "not listed");
    write(m_root + "/packet.xml", "the user's own");
    QByteArray manifest(kManifest);
    if (listed) manifest.replace(R"(<item path="res/readme.txt" />)", R"(<item path="" fileflag="4" />)");
    write(m_manifest, manifest);
    const QString payload = folder("out") + "/vexopacket.7z";
    const ToolRun r = run({"-p", "--op", payload, "--rp", m_root + "/", "--xp", m_manifest, "--av", "1.2.3.4"});
    ASSERT_EQ(r.exitCode, 1) << r.out.constData();
    EXPECT_EQ(read(m_root + "/packet.xml"), "the user's own");
    const QString unpacked = root() + "/by7zz";
    QDir(unpacked).removeRecursively();
    QByteArray output;
    ASSERT_EQ(run7zz({"x", "-o" + unpacked, payload}, &output), 0) << output.constData();
    EXPECT_EQ(read(unpacked + "/packet.xml"), read(m_manifest));
    EXPECT_EQ(read(unpacked + "/bin/packet.xml"), "the user's own, in a folder");
  }
}

// The built-in writer stores a file over 256 MiB that does not compress, as it stores smaller ones,
// rather than compressing it at level 9 for minutes; 7zz reads it back. (7-Zip's own handler, where the
// system has it, chooses its methods itself, as 7zz does.)
TEST_F(ToolsProgramTest, ZipStoresALargeFileThatDoesNotCompress) {
  const QByteArray previous = qgetenv("VX_7Z_PLUGIN");
  qputenv("VX_7Z_PLUGIN", "off");
  struct Restore {
    QByteArray value;
    ~Restore() { value.isNull() ? qunsetenv("VX_7Z_PLUGIN") : qputenv("VX_7Z_PLUGIN", value); }
  } restore{previous};
  const QString input = folder("logs");
  QByteArray noise(static_cast<int>((257 << 20) + 12), Qt::Uninitialized);
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  write(input + "/dump.bin", noise);
  write(input + "/small.log", "a line\n");
  const QString zip = root() + "/feedback.zip";
  const ToolRun r = run({"-z", "--op", zip, "--rp", root(), "--ip", input});
  ASSERT_EQ(r.exitCode, 1) << r.out.constData();
  EXPECT_LT(QFileInfo(zip).size(), noise.size() + (1 << 20));
  QByteArray listing;
  ASSERT_EQ(run7zz({"l", "-slt", zip}, &listing), 0) << listing.constData();
  EXPECT_TRUE(listing.contains("Method = Copy")) << listing.constData();
  const QString out = root() + "/out";
  ASSERT_EQ(run7zz({"x", "-o" + out, zip}, &listing), 0) << listing.constData();
  EXPECT_TRUE(read(out + "/logs/dump.bin") == noise);
}

// The tool shows no window: with no platform chosen it leaves the display alone, even where one
// is set. The "display" here is a socket of the test's own that counts who connects.
TEST_F(ToolsProgramTest, ExtractWithNoPlatformChosenConnectsToNoDisplay) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  const int display = 700 + static_cast<int>(getpid() % 20000);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract, where libxcb looks first
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
  ASSERT_EQ(listen(listener, 8), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::thread doorman([&] {
    while (!stop) {
      const int peer = accept(listener, nullptr, nullptr);
      if (peer < 0) {
        usleep(2000);
        continue;
      }
      ++connections;
      close(peer);  // a display that turns everyone away: nothing waits on it
    }
  });

  const QString archive = root() + "/payload.7z";
  write(archive, makeArchive({{L"bin/a.txt", "a"}, {L"b.txt", "bb"}}));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  env.insert("DISPLAY", ":" + QString::number(display));
  const QString out = root() + "/out";
  const ToolRun r = runTools({"-e", "--ip", archive, "--op", out}, QString(), env);
  stop = true;
  doorman.join();
  close(listener);
  EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
  EXPECT_EQ(read(out + "/bin/a.txt"), "a");
  EXPECT_EQ(read(out + "/b.txt"), "bb");
  EXPECT_EQ(connections.load(), 0);
}

TEST_F(ToolsProgramTest, CommandLinesThatRunNoJobGiveZero) {
  struct Case {
    const char* name;
    QStringList arguments;
    const char* err;  // the parser's text, empty when there is none
  } cases[] = {
      {"unknown option", {"-z", "--bogus"}, "Unknown option 'bogus'."},
      {"value option without its value", {"-e", "--ip"}, "Missing value after '--ip'."},
      {"switch given a value", {"--zip=1"}, "Unexpected value after '--zip'."},
      {"no mode switch", {"--op", "x", "--ip", "y"}, ""},
      {"nothing at all", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(c.err)) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
  }
}

TEST_F(ToolsProgramTest, HelpShowsTheOptionsAndEndsWithZero) {
  const ToolRun r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  const QString help = QString::fromUtf8(r.out);
  for (const char* text : {"VexoTools命令行解析", "--op, --outputPath <path>", "文件输出路径。", "--ch <ch>",
                           "--arch <arch>", "要打包的res版本号(4段式)。", "-i, --install", "打exe包", "-h, --help"}) {
    EXPECT_TRUE(help.contains(QString::fromUtf8(text))) << text;
  }
  EXPECT_TRUE(help.contains("--version"));
  EXPECT_EQ(run({"--version"}).exitCode, 0);
}

TEST(InstallerPacketTest, ChecksumStartsAtZeroAndIsNotInverted) {
  EXPECT_EQ(Crc32Update(0, "abc", 3), 0xCA6598D0u);
  // Continued over parts it gives the same.
  EXPECT_EQ(Crc32Update(Crc32Update(0, "a", 1), "bc", 2), 0xCA6598D0u);
  const std::string zeros(100, '\0');
  EXPECT_EQ(Crc32Update(0, zeros.data(), zeros.size()), 0u);
}

class InstallerPacketFileTest : public vxtest::SevenZipTest {};

TEST_F(InstallerPacketFileTest, PayloadsThatCannotBeCarriedAreRefused) {
  const QString templatePath = root() + "/tpl.exe";
  write(templatePath, templateProgram());
  struct Case {
    const char* name;
    QByteArray payload;  // empty with missing: no file
    bool missing;
    const char* line;
  } cases[] = {
      {"payload of zero bytes only: checksum 0", QByteArray(64, '\0'), false, "uCrc32 = :0"},
      {"empty payload", QByteArray(), false, "ExpandPacket return:0"},
      {"missing payload", QByteArray(), true, "ExpandPacket return:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString payload = root() + "/payload.7z";
    QFile::remove(payload);
    if (!c.missing) write(payload, c.payload);
    const QString target = folder("out") + "/setup.exe";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        MakePacket(templatePath.toStdWString(), payload.toStdWString(), "1&&2", target.toStdWString(), "1", "x"));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(c.line), std::string::npos) << console;
    EXPECT_FALSE(exists(target));
    EXPECT_FALSE(exists(target + ".u"));
  }

  // A source shorter than the count asked for is a failed copy.
  write(root() + "/short.bin", "12345");
  HANDLE source = CreateFileW((root() + "/short.bin").toStdWString().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE destination = CreateFileW((root() + "/copy.bin").toStdWString().c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(source, INVALID_HANDLE_VALUE);
  ASSERT_NE(destination, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CopyFileData(destination, source, 10));
  CloseHandle(source);
  CloseHandle(destination);
}

}  // namespace
