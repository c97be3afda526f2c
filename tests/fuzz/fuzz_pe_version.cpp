// The PE image reader of the platform layer and the version resource read through it: any file given to
// FileUtil::getPEFileVersion, and the values VerQueryValueW finds in its version block, which must lie
// inside the caller's buffer.
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "files/PeBuilder.h"
#include "framework/utils/FileUtil.h"
#include "fuzz/FuzzTarget.h"
#include "vxplatform/pe_image.h"
#include "win/version_resource.h"

namespace {

namespace pe = vxplatform::pe;

QByteArray toBytes(const petest::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

std::wstring wide(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<int>(text.size())).toStdWString();
}

// Asks for a value and checks that what comes back lies inside the buffer.
void query(const std::vector<BYTE>& block, const std::wstring& subBlock, size_t unit) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), subBlock.c_str(), &value, &length)) return;
  const BYTE* begin = static_cast<const BYTE*>(value);
  VX_FUZZ_CHECK(begin >= block.data() && begin <= block.data() + block.size());
  VX_FUZZ_CHECK(static_cast<size_t>(length) * unit <= static_cast<size_t>(block.data() + block.size() - begin));
}

// Queries every string the block's tables name, and the binary values.
void queryAll(const std::vector<BYTE>& block, const pe::VersionNode& root) {
  query(block, L"\\", 1);
  query(block, L"\\VarFileInfo\\Translation", 1);
  for (const pe::VersionNode& info : root.children) {
    for (const pe::VersionNode& table : info.children) {
      const std::wstring prefix = L"\\" + wide(info.key) + L"\\" + wide(table.key);
      query(block, prefix, 1);
      for (const pe::VersionNode& value : table.children) {
        query(block, prefix + L"\\" + wide(value.key), info.key == u"StringFileInfo" ? sizeof(wchar_t) : 1);
      }
    }
  }
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  petest::VersionSpec version;
  version.fileVersionMS = (1u << 16) | 2u;
  version.fileVersionLS = (3u << 16) | 4u;
  version.strings = {{u"CompanyName", u"Vexo \u00e4"}, {u"FileVersion", u"1.2.3.4"}, {u"Comments", u""}};
  petest::ImageSpec pe64;
  pe64.resourceData = petest::versionBlock(version);
  petest::ImageSpec pe32 = pe64;
  pe32.is64 = false;
  petest::VersionSpec noFixed = version;
  noFixed.withFixedPart = false;
  petest::ImageSpec withoutFixed;
  withoutFixed.resourceData = petest::versionBlock(noFixed);
  petest::ImageSpec icon = pe64;
  icon.resourceType = pe::kResourceTypeIcon;
  petest::ImageSpec broken = pe64;
  broken.corruptDirectory = true;
  return {toBytes(petest::peImage(pe64)),         toBytes(petest::peImage(pe32)),
          toBytes(petest::peImage(withoutFixed)), toBytes(petest::peImage(icon)),
          toBytes(petest::peImage(broken)),       QByteArray("MZ")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In memory: headers, sections, every resource, the version blocks.
  pe::Image image;
  if (image.parse(std::vector<std::uint8_t>(data, data + size))) {
    std::vector<pe::ResourceEntry> entries;
    image.resources(entries);
    for (const pe::ResourceEntry& entry : entries) {
      std::vector<std::uint8_t> resource;
      if (!image.readResource(entry, resource) || entry.type.id != pe::kResourceTypeVersion) continue;
      pe::VersionNode root;
      pe::parseVersionBlock(resource.data(), resource.size(), root);
    }
  }

  // From a file, as the programs read it.
  const QString path = vxfuzz::writeScratchFile(QStringLiteral("image.exe"), vxfuzz::bytes(data, size));
  CStringT<wchar_t> version;
  FileUtil::getPEFileVersion(CStringT<wchar_t>(path.toStdWString().c_str()), version);

  DWORD handle = 0;
  const DWORD needed = GetFileVersionInfoSizeW(path.toStdWString().c_str(), &handle);
  if (needed == 0) return 0;
  std::vector<BYTE> block(needed);
  if (!GetFileVersionInfoW(path.toStdWString().c_str(), handle, needed, block.data())) return 0;
  pe::VersionNode root;
  const size_t stored = block.size() >= 2 ? static_cast<size_t>(block[0] | (block[1] << 8)) : 0;
  if (pe::parseVersionBlock(block.data(), std::min(stored, block.size()), root)) queryAll(block, root);
  query(block, L"\\StringFileInfo\\040904b0\\FileVersion", sizeof(wchar_t));
  return 0;
}
