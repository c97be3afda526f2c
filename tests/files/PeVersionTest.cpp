/*
 * Checks how version information is read from PE files, both through FileUtil::getPEFileVersion
 * and through the Windows version functions. Each test describes an image with petest's specs,
 * saves the built bytes below the platform root and reads that file back. Failures are followed to
 * the error code, and a final comparison sets the loaded block against the resource read directly
 * from the image.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "PeBuilder.h"
#include "framework/utils/FileUtil.h"
#include "support/TestEnv.h"
#include "vxplatform/pe_image.h"
#include "win/windows.h"

namespace {

class PeVersionTest : public vxtest::PlatformRootTest {
 protected:
  std::wstring save(const QString& name, const petest::Bytes& bytes) {
    const QString path = root() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path.toStdWString();
  }
};

petest::VersionSpec version1234() {
  petest::VersionSpec v;
  v.fileVersionMS = (1u << 16) | 2u;
  v.fileVersionLS = (3u << 16) | 4u;
  v.strings = {{u"CompanyName", u"Vexo \u00e4"}, {u"FileVersion", u"1.2.3.4"}, {u"Comments", u""}};
  return v;
}

// The second row holds 65535, the largest value a part can have, and a zero part, which must still
// be printed.
TEST_F(PeVersionTest, ReadsTheFixedFileVersion) {
  struct Case {
    const char* name;
    bool is64;
    std::uint32_t ms, ls;
    const wchar_t* expected;
  } cases[] = {
      {"pe32plus", true, (1u << 16) | 2u, (3u << 16) | 4u, L"1.2.3.4"},
      {"pe32", false, (10u << 16) | 0u, (65535u << 16) | 7u, L"10.0.65535.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    petest::VersionSpec v = version1234();
    v.fileVersionMS = c.ms;
    v.fileVersionLS = c.ls;
    petest::ImageSpec image;
    image.is64 = c.is64;
    image.resourceData = petest::versionBlock(v);
    CStringW out;
    EXPECT_TRUE(FileUtil::getPEFileVersion(CStringW(save(c.name, petest::peImage(image)).c_str()), out));
    EXPECT_EQ(out, CStringW(c.expected));
  }
}

TEST_F(PeVersionTest, NoVersionGivesFalseAndLeavesTheOutput) {
  petest::VersionSpec noFixed = version1234();
  noFixed.withFixedPart = false;
  petest::ImageSpec withoutFixed;
  withoutFixed.resourceData = petest::versionBlock(noFixed);
  petest::ImageSpec noResources;
  noResources.withResources = false;
  petest::ImageSpec iconOnly;
  // A resource of another type: the directory is sound but has no entry for version information.
  iconOnly.resourceType = 3;
  iconOnly.resourceData = {1, 2, 3, 4};
  petest::ImageSpec corrupt;
  corrupt.corruptDirectory = true;
  corrupt.resourceData = petest::versionBlock(version1234());
  petest::ImageSpec truncatedBlock;
  truncatedBlock.resourceData = petest::versionBlock(version1234());
  // Header, key and terminator take 38 bytes, padded to 40, so the cut falls right before the
  // fixed part while the block's length field still claims the full size.
  truncatedBlock.resourceData.resize(40);
  petest::Bytes cut = petest::peImage(withoutFixed);
  // The optional header runs from 0x58 to 0x148 in this 64-bit image, so the file ends in the
  // middle of it.
  cut.resize(0x120);

  struct Case {
    const char* name;
    petest::Bytes bytes;
    DWORD error;
  } cases[] = {
      {"text", petest::Bytes{'h', 'e', 'l', 'l', 'o'}, ERROR_BAD_EXE_FORMAT},
      {"no fixed part", petest::peImage(withoutFixed), ERROR_RESOURCE_DATA_NOT_FOUND},
      {"no resources", petest::peImage(noResources), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"no version resource", petest::peImage(iconOnly), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"broken directory", petest::peImage(corrupt), ERROR_BAD_EXE_FORMAT},
      {"block longer than its resource", petest::peImage(truncatedBlock), ERROR_INVALID_DATA},
      {"cut in the headers", cut, ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = save(c.name, c.bytes);
    CStringW out(L"unchanged");
    EXPECT_FALSE(FileUtil::getPEFileVersion(CStringW(path.c_str()), out));
    EXPECT_EQ(out, CStringW(L"unchanged"));
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // A bad file can fail at either of two stages. A size of 0 means that no block could be found;
    // otherwise the block loads and the query for its root value must fail. Each row's error is
    // expected from whichever stage refuses.
    if (size == 0) {
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      std::vector<BYTE> block(size);
      ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), handle, size, block.data()));
      LPVOID fixed = nullptr;
      UINT length = 0;
      EXPECT_FALSE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  // A missing file is kept apart from a malformed one by its error code.
  CStringW out(L"unchanged");
  EXPECT_FALSE(FileUtil::getPEFileVersion(CStringW((root() + "/missing.exe").toStdWString().c_str()), out));
  EXPECT_EQ(GetFileVersionInfoSizeW((root() + "/missing.exe").toStdWString().c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PeVersionTest, QueriesTextAndBinaryValues) {
  petest::ImageSpec image;
  image.resourceData = petest::versionBlock(version1234());
  const std::wstring path = save("strings.exe", petest::peImage(image));
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  // A buffer smaller than asked for is refused rather than filled in part.
  std::vector<BYTE> small(size - 1);
  EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, small.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // This buffer has exactly the size asked for, one byte more than the one refused above.
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  // Neither the table's name nor the string's is in the stored case, so the lookup has to ignore
  // case.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\companyname", &value, &length));
  EXPECT_STREQ(static_cast<const wchar_t*>(value), L"Vexo \u00e4");
  // Text lengths are in characters with the terminator: 6 + 1.
  EXPECT_EQ(length, 7u);
  // A string that is present but empty is found, unlike the missing name queried further down.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\Comments", &value, &length));
  EXPECT_STREQ(static_cast<const wchar_t*>(value), L"");
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Binary values are counted in bytes: two words, language and code page, whose low bytes are
  // checked below.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const BYTE*>(value)[0], 0x09);
  EXPECT_EQ(static_cast<const BYTE*>(value)[2], 0xB0);
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\Missing", &value, &length));
  // The root path gives the fixed part, as a whole structure that starts with its signature.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwSignature, VS_FFI_SIGNATURE);

  // The buffer starts with the block as stored, so it can be written back as a resource.
  vxplatform::pe::Image pe;
  ASSERT_TRUE(pe.open(QString::fromStdWString(path).toStdString()));
  std::vector<vxplatform::pe::ResourceEntry> entries;
  ASSERT_TRUE(pe.resources(entries));
  // Must hold before entries[0] is used. Its type 16 and language 0x409 are the defaults of
  // ImageSpec, and peImage gives the first resource the name 1.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type.id, 16);
  EXPECT_EQ(entries[0].name.id, 1);
  EXPECT_EQ(entries[0].language, 0x409);
  std::vector<std::uint8_t> raw;
  ASSERT_TRUE(pe.readResource(entries[0], raw));
  // This form of std::equal reads as many bytes from block as raw holds, so block must be at least
  // as long; anything after that in the buffer is not compared.
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), block.begin()));
}

}  // namespace
