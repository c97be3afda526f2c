// UpdateFileVersion on PE files made at test time, read back by pefile and by our reader.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FileVersion.h"
#include "files/PeBuilder.h"
#include "files/PePeer.h"
#include "support/TestEnv.h"
#include "vxplatform/pe_image.h"

namespace {

namespace pe = vxplatform::pe;

using petest::toBytes;

// A program of 6.8.1.900 whose version resource is in US English, with an icon and a manifest.
petest::ImageSpec program() {
  // The file version is two 32-bit numbers, each with its first part in the high 16 bits: 1.900 is
  // (1 << 16) | 900 = 66436.
  petest::VersionSpec v;
  v.fileVersionMS = (6u << 16) | 8u;
  v.fileVersionLS = (1u << 16) | 900u;
  v.strings = {{u"CompanyName", u"Vexo"}, {u"FileVersion", u"6.8.1.900"}, {u"ProductVersion", u"6.8.1.900"}};
  petest::ImageSpec spec;
  spec.codeSection = true;
  // With a section behind them the resources cannot simply grow where they are; the "no room" case
  // below relies on this.
  spec.sectionAfterResources = true;
  spec.resourceData = petest::versionBlock(v);
  spec.moreResources = {{3, 1, 0x409, petest::Bytes(200, 0x11)}, {24, 1, 0x409, petest::Bytes(60, 0x22)}};
  return spec;
}

// Looks things up in the JSON that pefileRead makes of a file. The languages are resource language
// ids: 0x409 is US English, 0x804 simplified Chinese.
class VersionRewriteTest : public petest::PeFileTest {
 protected:
  static QJsonObject versionIn(const QJsonObject& info, int language) {
    for (const auto& v : info["versions"].toArray()) {
      if (v.toObject()["lang"].toInt() == language) return v.toObject();
    }
    return QJsonObject();
  }
  static QJsonArray resourcesBut(const QJsonObject& info, int language) {
    QJsonArray out;
    for (const auto& r : info["resources"].toArray()) {
      // Drops an entry only when it is a version resource (type 16) and has the language; an icon
      // in that language would stay in and show up as a difference.
      if (r.toObject()["lang"].toInt() != language || r.toObject()["type"].toInt() != 16) out.append(r);
    }
    return out;
  }
};

TEST_F(VersionRewriteTest, StampsTheVersionAsAChineseResourceBesideTheFilesOwn) {
  struct Case {
    const char* version;
    int fixed[4];      // the four parts of the fixed file information
    const char* text;  // FileVersion and ProductVersion
  } cases[] = {
      {"6.8.2.1001", {6, 8, 2, 1001}, "6.8.2.1001"},
      {"6.8", {6, 8, 0, 0}, "6.8.0.0"},
      {"7", {7, 0, 0, 0}, "7.0.0.0"},
      // Longer than the stored texts: written whole.
      {"2.65535.00003.65535", {2, 65535, 3, 65535}, "2.65535.3.65535"},
  };
  // Saved afresh for each case, so no case starts from the version stamped by the one before.
  const QByteArray original = toBytes(petest::peImage(program()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const QString path = save("setup.exe", original);
    const QJsonObject before = petest::pefileRead(path);
    ASSERT_FALSE(before.isEmpty());
    const std::wstring version = QString(c.version).toStdWString();
    ASSERT_TRUE(UpdateFileVersion(path.toStdWString(), version));
    // Done twice, the second run replaces the Chinese resource of the first.
    ASSERT_TRUE(UpdateFileVersion(path.toStdWString(), version));

    QString error;
    const QJsonObject after = petest::pefileRead(path, &error);
    ASSERT_FALSE(after.isEmpty()) << error.toStdString();
    // pefile may already warn about the made image; the rewrite must add no warning of its own.
    EXPECT_EQ(after["warnings"].toArray(), before["warnings"].toArray())
        << QJsonDocument(after["warnings"].toArray()).toJson().toStdString();
    EXPECT_EQ(after["versions"].toArray().size(), 2);
    EXPECT_EQ(versionIn(after, 0x409), versionIn(before, 0x409));
    // With the stamped resource taken out, the list must equal the one from before: icon, manifest
    // and the English version keep their entries and their order.
    EXPECT_EQ(resourcesBut(after, 0x804), before["resources"].toArray());
    const QJsonObject stamped = versionIn(after, 0x804);
    // File version, then product version, two 32-bit numbers each. For 6.8.2.1001 that is (6 <<
    // 16) | 8 = 393224 and (2 << 16) | 1001 = 132073, twice.
    const QJsonArray expectedFixed{(c.fixed[0] << 16) | c.fixed[1], (c.fixed[2] << 16) | c.fixed[3],
                                   (c.fixed[0] << 16) | c.fixed[1], (c.fixed[2] << 16) | c.fixed[3]};
    EXPECT_EQ(stamped["fixed"].toArray(), expectedFixed);
    // The string table keeps its US English key inside the Chinese resource: the new block carries
    // over the file's own texts, so CompanyName must still be there.
    const QJsonObject strings = stamped["strings"].toObject()["040904b0"].toObject();
    EXPECT_EQ(strings["FileVersion"].toString(), c.text);
    EXPECT_EQ(strings["ProductVersion"].toString(), c.text);
    EXPECT_EQ(strings["CompanyName"].toString(), "Vexo");

    // Our reader agrees on the new block.
    pe::Image image;
    ASSERT_TRUE(image.open(path.toStdString()));
    std::vector<pe::Resource> resources;
    ASSERT_TRUE(image.readResources(resources));
    const auto chinese = std::find_if(resources.begin(), resources.end(),
                                      [](const pe::Resource& r) { return r.type.id == 16 && r.language == 0x804; });
    ASSERT_NE(chinese, resources.end());
    pe::VersionNode block;
    ASSERT_TRUE(pe::parseVersionBlock(chinese->data.data(), chinese->data.size(), block));
    EXPECT_EQ(block.length, chinese->data.size());
    // The name is in another letter case than the stored ProductVersion, so the lookup must ignore
    // case.
    const pe::VersionNode* text = pe::findVersionNode(block, u"\\StringFileInfo\\040904B0\\productversion");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->valueLength, std::strlen(c.text) + 1);
  }
}

TEST_F(VersionRewriteTest, FilesThatCannotTakeTheVersionAreLeftAlone) {
  petest::ImageSpec noVersion = program();
  noVersion.resourceType = 3;
  noVersion.resourceData = petest::Bytes(30, 1);
  petest::ImageSpec noFixed = program();
  petest::VersionSpec v;
  v.withFixedPart = false;
  v.strings = {{u"FileVersion", u"1.0"}};
  noFixed.resourceData = petest::versionBlock(v);
  petest::ImageSpec broken = program();
  broken.corruptDirectory = true;
  petest::Bytes cut = petest::peImage(program());
  cut.resize(0x300);
  petest::Bytes badOffset = petest::peImage(program());
  // This is the top byte of the little-endian header offset at 0x3C: the offset becomes at least
  // 0x7F000000, far past the end yet still positive as a signed number.
  badOffset[0x3C + 3] = 0x7F;
  petest::Bytes noRoom = petest::peImage(program());
  // The headers start at 0x40; 24 bytes of signature and file header, 240 of optional header and
  // three section headers of 40 bytes put the fourth slot at 448.
  noRoom[0x40 + 24 + 240 + 3 * 40] = 'x';  // the free header slot is taken, and the new block does not fit in place

  struct Case {
    const char* name;
    petest::Bytes bytes;
  } cases[] = {
      {"no version resource", petest::peImage(noVersion)},
      {"version without fixed file information", petest::peImage(noFixed)},
      {"broken resource tree", petest::peImage(broken)},
      {"cut in the headers", cut},
      {"header offset past the end", badOffset},
      {"no room for the new resource", noRoom},
      {"not a program", petest::Bytes{'M', 'Z', 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = save("setup.exe", toBytes(c.bytes));
    testing::internal::CaptureStdout();
    // EXPECT, not ASSERT: a return here would leave the output captured, and the next capture
    // would abort the run.
    EXPECT_FALSE(UpdateFileVersion(path.toStdWString(), L"6.8.2.1001"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read(path), toBytes(c.bytes));
  }
  EXPECT_FALSE(UpdateFileVersion((root() + "/missing.exe").toStdWString(), L"1.2.3.4"));
}

TEST_F(VersionRewriteTest, VersionsThatDoNotFitAreRefusedAndTheFileIsLeftAlone) {
  const QByteArray original = toBytes(petest::peImage(program()));
  // Parts above 65535, a number too long for 64 bits, no number at all, too many parts, empty
  // parts, signs, blanks and foreign characters.
  for (const char* version : {"70000.1.1.1", "1.2.3.65536", "99999999999999999999", "abc", "", "v1.2", "1.2.3.4.5",
                              "1..2", "1.2.", ".1", "-1.2", "+1.2", " 1.2", "1.2 ", "1,2", "1.2.3.4x"}) {
    SCOPED_TRACE(version);
    const QString path = save("setup.exe", original);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UpdateFileVersion(path.toStdWString(), QString(version).toStdWString()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string("version \"") + version + "\" refused"), std::string::npos) << said;
    EXPECT_EQ(read(path), original);
  }
  // Preset to 9, so that the missing fourth part is seen to be written as 0 and not just left
  // alone.
  int parts[4] = {9, 9, 9, 9};
  ASSERT_TRUE(ParseFileVersion(L"1.20.300", parts));
  EXPECT_EQ(std::vector<int>(parts, parts + 4), std::vector<int>({1, 20, 300, 0}));
}

}  // namespace
