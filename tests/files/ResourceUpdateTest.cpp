// Resource updates of PE files, read back by our reader and by pefile.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <map>
#include <tuple>

#include "PeBuilder.h"
#include "PePeer.h"
#include "framework/utils/FileUtil.h"
#include "support/TestEnv.h"
#include "vxplatform/pe_image.h"
#include "win/windows.h"

namespace {

namespace pe = vxplatform::pe;
using Key = std::tuple<int, int, int>;  // type, name, language
using Contents = std::map<Key, QByteArray>;

using petest::toBytes;

// Byte i is seed + 7 * i modulo 256, so seed 4 gives 4, 11, 18. Two seeds differ at every offset,
// which exposes resources that get swapped or shifted.
petest::Bytes pattern(size_t size, std::uint8_t seed) {
  petest::Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

petest::VersionSpec version(std::uint32_t ms, std::uint32_t ls) {
  petest::VersionSpec v;
  v.fileVersionMS = ms;
  v.fileVersionLS = ls;
  v.strings = {{u"CompanyName", u"Vexo"}, {u"FileVersion", u"1.2.3.4"}};
  return v;
}

class ResourceUpdateTest : public petest::PeFileTest {
 protected:
  // Every resource as our reader finds it.
  static Contents ours(const QString& path) {
    Contents out;
    pe::Image image;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one
    // to give back. After a failure the map holds whatever was read.
    EXPECT_TRUE(image.open(path.toStdString()));
    std::vector<pe::Resource> resources;
    EXPECT_TRUE(image.readResources(resources));
    // Only numeric ids go into the key, and a second resource with the same type, name and
    // language would overwrite the first.
    for (const auto& r : resources) out[Key(r.type.id, r.name.id, r.language)] = toBytes(r.data);
    return out;
  }
  // Every resource as pefile finds it, by MD5.
  static std::map<Key, QString> peers(const QJsonObject& info) {
    std::map<Key, QString> out;
    for (const auto& value : info["resources"].toArray()) {
      const QJsonObject r = value.toObject();
      out[Key(r["type"].toInt(), r["name"].toInt(), r["lang"].toInt())] = r["md5"].toString();
    }
    return out;
  }
  static std::map<Key, QString> digests(const Contents& contents) {
    std::map<Key, QString> out;
    // toHex() gives lower-case digits; peers() takes pefile's digest text as it comes, and the two
    // maps are compared as strings.
    for (const auto& c : contents) out[c.first] = QCryptographicHash::hash(c.second, QCryptographicHash::Md5).toHex();
    return out;
  }
};

// Each image gets a second version language and one RCDATA resource in a single update. The result
// is then compared with the expected contents through both readers, and with the original image
// section by section.
TEST_F(ResourceUpdateTest, RebuildsTheResourceSectionInEveryLayout) {
  const petest::Bytes icon = pattern(300, 1), manifest = pattern(90, 2), overlay = pattern(1000, 3);
  petest::ImageSpec last;
  last.resourceData = petest::versionBlock(version(0x10002, 0x30004));
  last.moreResources = {{3, 1, 0x409, icon}, {24, 1, 0x409, manifest}};
  last.codeSection = true;
  petest::ImageSpec inTheMiddle = last;
  inTheMiddle.codeSection = true;
  inTheMiddle.sectionAfterResources = true;
  // An RCDATA resource that the written one replaces: the smaller directory fits in its place.
  petest::ImageSpec fitting = inTheMiddle;
  // This has the same type, name and language as the resource the update writes, so 1500 bytes
  // give way to 8. The 1492 bytes freed make up for the added version block.
  fitting.moreResources.push_back({10, 7, 0, pattern(1500, 9)});
  petest::ImageSpec withOverlay = last;
  withOverlay.codeSection = true;
  withOverlay.is64 = false;
  withOverlay.overlay = overlay;
  // A marker value: the update has to replace it, which is checked below for this case alone.
  withOverlay.checksum = 1;
  petest::ImageSpec none;
  none.withResources = false;
  none.codeSection = true;
  none.sectionAfterResources = true;

  struct Case {
    const char* name;
    petest::ImageSpec spec;
    petest::Bytes added;  // the RCDATA resource written
    const char* newSection;  // the name of the section added after the others, if any
  } cases[] = {
      {"resources last, grown", last, pattern(5000, 4), nullptr},
      {"resources before relocations, grown", inTheMiddle, pattern(5000, 4), ".rsrc"},
      {"resources before relocations, fitting", fitting, pattern(8, 4), nullptr},
      {"overlay and checksum", withOverlay, pattern(5000, 4), nullptr},
      {"no resources", none, pattern(20, 4), ".rsrc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const petest::Bytes original = petest::peImage(c.spec);
    const QString path = save("image.exe", toBytes(original));
    const QJsonObject before = petest::pefileRead(path);
    ASSERT_FALSE(before.isEmpty());
    // Read before the update, since the file is rewritten in place. An image built without
    // resources starts from an empty map instead.
    Contents expected = c.spec.withResources ? ours(path) : Contents();

    const petest::Bytes newVersion = petest::versionBlock(version(0x60008, 0x203E9));
    // FALSE keeps the existing resources, so the 0x409 version must survive beside the 0x804 one
    // added here.
    HANDLE update = BeginUpdateResourceW(path.toStdWString().c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1), 0x804, (LPVOID)newVersion.data(),
                                static_cast<DWORD>(newVersion.size())));
    ASSERT_TRUE(UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(7), 0, (LPVOID)c.added.data(),
                                static_cast<DWORD>(c.added.size())));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
    expected[Key(16, 1, 0x804)] = toBytes(newVersion);
    // Inserts a new entry, except in the fitting case, where it overwrites the one read from the
    // original image.
    expected[Key(10, 7, 0)] = toBytes(c.added);

    EXPECT_EQ(ours(path), expected);
    QString error;
    const QJsonObject after = petest::pefileRead(path, &error);
    ASSERT_FALSE(after.isEmpty()) << error.toStdString();
    // Compared with the warnings before the update, not with an empty list, so only a warning that
    // the update brings in or removes fails.
    EXPECT_EQ(after["warnings"].toArray(), before["warnings"].toArray())
        << QJsonDocument(after["warnings"].toArray()).toJson().toStdString();
    EXPECT_TRUE(after["checksumOk"].toBool());
    if (c.spec.checksum) {
      EXPECT_NE(after["checksum"].toInt(), 1);
    }
    EXPECT_EQ(peers(after), digests(expected));
    const QJsonArray sectionsBefore = before["sections"].toArray(), sectionsAfter = after["sections"].toArray();
    // ASSERT, because last() and the loop below index sectionsAfter and rely on it being long
    // enough.
    ASSERT_EQ(sectionsAfter.size(), sectionsBefore.size() + (c.newSection ? 1 : 0));
    const QJsonObject lastSection = sectionsAfter.last().toObject();
    if (c.newSection) {
      EXPECT_EQ(lastSection["name"].toString(), c.newSection);
    }
    EXPECT_GE(after["sizeOfImage"].toInt(), lastSection["va"].toInt() + lastSection["vsize"].toInt());
    // Code and relocations keep their place in memory and their bytes.
    const QByteArray now = read(path);
    // Sections are paired by index, so old ones must keep their order and a new one must come
    // after them.
    for (int i = 0; i < sectionsBefore.size(); ++i) {
      const QJsonObject b = sectionsBefore[i].toObject(), a = sectionsAfter[i].toObject();
      if (b["name"].toString() == ".rsrc") continue;
      EXPECT_EQ(a["va"], b["va"]);
      // The file offset may change when the resource data before it grows, so each side is cut out
      // at its own offset. The size and the bytes must still match.
      EXPECT_EQ(now.mid(a["raw"].toInt(), a["rawSize"].toInt()),
                toBytes(original).mid(b["raw"].toInt(), b["rawSize"].toInt()));
    }
    // An empty overlay matches any file, so this tells something only in the overlay case.
    EXPECT_TRUE(now.endsWith(toBytes(c.spec.overlay)));
    // The version information read back is the first language's, unchanged.
    if (c.spec.withResources) {
      CStringW text;
      EXPECT_TRUE(FileUtil::getPEFileVersion(CStringW(path.toStdWString().c_str()), text));
      EXPECT_EQ(text, CStringW(L"1.2.3.4"));
    }
  }
}

TEST_F(ResourceUpdateTest, ReplacesDeletesAndDiscards) {
  petest::ImageSpec spec;
  spec.resourceData = petest::versionBlock(version(0x10002, 0x30004));
  spec.moreResources = {{3, 1, 0x409, pattern(40, 5)}, {3, 2, 0x409, pattern(50, 6)}};
  const QString path = save("image.exe", toBytes(petest::peImage(spec)));
  const std::wstring file = path.toStdWString();
  const QByteArray original = read(path);

  // Discarded: nothing changes.
  HANDLE update = BeginUpdateResourceW(file.c_str(), TRUE);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(EndUpdateResourceW(update, TRUE));
  EXPECT_EQ(read(path), original);
  // The first call ends the update and uses up the handle even when it discards, so a second call
  // must be refused.
  EXPECT_FALSE(EndUpdateResourceW(update, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Replaced (the version) and deleted (one icon).
  const petest::Bytes replacement = pattern(64, 7);
  update = BeginUpdateResourceW(file.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(1), 0x409, (LPVOID)replacement.data(), 64));
  // Null data with size zero means delete. Null data with a nonzero size, as in the next call, is
  // an error that must leave the rest of the update usable.
  EXPECT_TRUE(UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(2), 0x409, nullptr, 0));
  EXPECT_FALSE(UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(2), 0x409, nullptr, 4));
  EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
  Contents expected{{Key(16, 1, 0x409), toBytes(replacement)}, {Key(3, 1, 0x409), toBytes(pattern(40, 5))}};
  EXPECT_EQ(ours(path), expected);
  EXPECT_EQ(peers(petest::pefileRead(path)), digests(expected));

  // With the existing resources deleted only the new ones stay; an empty one may come last.
  update = BeginUpdateResourceW(file.c_str(), TRUE);
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(UpdateResourceW(update, RT_MANIFEST, MAKEINTRESOURCEW(1), 0, (LPVOID)replacement.data(), 64));
  // A non-null pointer with size zero stores an empty resource; it does not delete one.
  EXPECT_TRUE(UpdateResourceW(update, RT_MANIFEST, MAKEINTRESOURCEW(2), 0, (LPVOID)replacement.data(), 0));
  EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
  expected = {{Key(24, 1, 0), toBytes(replacement)}, {Key(24, 2, 0), QByteArray()}};
  EXPECT_EQ(ours(path), expected);
  EXPECT_EQ(peers(petest::pefileRead(path)), digests(expected));
}

TEST_F(ResourceUpdateTest, DamagedImagesAreRefusedAndLeftAsTheyWere) {
  petest::ImageSpec spec;
  spec.codeSection = true;
  spec.sectionAfterResources = true;
  spec.resourceData = petest::versionBlock(version(0x10002, 0x30004));
  const petest::Bytes good = petest::peImage(spec);
  // Starts from a fresh copy of the good image each time, so every case has just one defect.
  auto damaged = [&](const std::function<void(petest::Bytes&)>& change) {
    petest::Bytes b = good;
    change(b);
    return b;
  };
  auto put32 = [](petest::Bytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The PE signature is at 0x40; 24 bytes of signature and file header put the optional header at
  // 0x58, and its 240 bytes (the 64-bit form) put the section table at 0x148. Each section header
  // takes 40 bytes, so sections + 40 + 20 is the raw data offset of the second one, and sections +
  // 3 * 40 lies in the slot a fourth would take.
  const size_t sections = 0x40 + 24 + 240;
  petest::ImageSpec broken = spec;
  broken.corruptDirectory = true;
  struct Case {
    const char* name;
    petest::Bytes bytes;
  } cases[] = {
      {"text", petest::Bytes{'M', 'Z', 'x'}},
      {"header offset past the end", damaged([&](petest::Bytes& b) { put32(b, 0x3C, 0x7FFFFFF0u); })},
      {"cut in the resource section", damaged([](petest::Bytes& b) { b.resize(0x500); })},
      {"section data past the end", damaged([&](petest::Bytes& b) { put32(b, sections + 40 + 20, 0xFFFFFE00u); })},
      {"resource directory out of its section", damaged([&](petest::Bytes& b) { put32(b, 0x58 + 108 + 4 + 16, 0x1F000); })},
      {"broken resource tree", petest::peImage(broken)},
      {"no room for another section header", damaged([&](petest::Bytes& b) { b[sections + 3 * 40 + 2] = 1; })},
      {"odd file alignment", damaged([&](petest::Bytes& b) { put32(b, 0x58 + 36, 0x300); })},
  };
  // Large enough that the resources cannot be rewritten in their old place, so the case with no
  // room for another header is really put to the test.
  const petest::Bytes big = pattern(9000, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = save("damaged.exe", toBytes(c.bytes));
    HANDLE update = BeginUpdateResourceW(path.toStdWString().c_str(), FALSE);
    // Damage may be noticed on opening or only when the new image is put together, and each stage
    // has its own error code. UpdateResourceW succeeds in between, so the refusal must come from
    // EndUpdateResourceW.
    if (update) {
      EXPECT_TRUE(UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(9), 0, (LPVOID)big.data(), 9000));
      EXPECT_FALSE(EndUpdateResourceW(update, FALSE));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    }
    // Holds for both ways of refusing: a failed update must not leave a partly written file.
    EXPECT_EQ(read(path), toBytes(c.bytes));
  }
  EXPECT_EQ(BeginUpdateResourceW((root() + "/missing.exe").toStdWString().c_str(), FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
