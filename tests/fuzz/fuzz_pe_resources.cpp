// The PE resource writer and the version block writer on any image: the image the writer gives is a PE
// image whose resources are exactly the ones written and whose sections lie in the file; a version text
// that was set reads back; a file updated through BeginUpdateResourceW and EndUpdateResourceW reads as one.
#include <QFile>
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "files/PeBuilder.h"
#include "fuzz/FuzzTarget.h"
#include "vxplatform/pe_image.h"
#include "win/windows.h"

namespace {

namespace pe = vxplatform::pe;

using Key = std::tuple<bool, std::uint16_t, std::u16string, bool, std::uint16_t, std::u16string, std::uint16_t>;

Key keyOf(const pe::Resource& r) {
  return Key(r.type.named(), r.type.id, r.type.name, r.name.named(), r.name.id, r.name.name, r.language);
}

// The resources by (type, name, language), the last of equal ones winning as in the writer.
std::map<Key, std::pair<std::uint32_t, std::vector<std::uint8_t>>> byKey(const std::vector<pe::Resource>& resources) {
  std::map<Key, std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
  for (const auto& r : resources) out[keyOf(r)] = {r.codePage, r.data};
  return out;
}

QByteArray toBytes(const petest::Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A version block's FileVersion text set anew reads back.
void setText(std::vector<std::uint8_t> block) {
  const std::u16string path = u"\\StringFileInfo\\040904b0\\FileVersion", text = u"12.345.6.78901";
  if (!pe::setVersionText(block, path, text)) return;
  pe::VersionNode root;
  VX_FUZZ_CHECK(pe::parseVersionBlock(block.data(), block.size(), root));
  VX_FUZZ_CHECK(root.length == block.size());
  const pe::VersionNode* node = pe::findVersionNode(root, path);
  VX_FUZZ_CHECK(node && node->valueSize == 2 * (text.size() + 1));
  for (size_t i = 0; i <= text.size(); ++i) {
    const size_t at = node->valueOffset + 2 * i;
    VX_FUZZ_CHECK(static_cast<char16_t>(block[at] | (block[at + 1] << 8)) == (i < text.size() ? text[i] : u'\0'));
  }
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  petest::VersionSpec version;
  version.fileVersionMS = (1u << 16) | 2u;
  version.strings = {{u"FileVersion", u"1.2"}, {u"ProductVersion", u"1.2.3.4"}};
  petest::ImageSpec last;
  last.resourceData = petest::versionBlock(version);
  last.moreResources = {{3, 1, 0x409, petest::Bytes(40, 7)}, {24, 1, 0, petest::Bytes(20, 8)}};
  petest::ImageSpec middle = last;
  middle.codeSection = true;
  middle.sectionAfterResources = true;
  petest::ImageSpec overlay = last;
  overlay.is64 = false;
  overlay.overlay = petest::Bytes(64, 9);
  overlay.checksum = 1;
  petest::ImageSpec none = middle;
  none.withResources = false;
  petest::ImageSpec broken = middle;
  broken.corruptDirectory = true;
  return {toBytes(petest::peImage(last)), toBytes(petest::peImage(middle)), toBytes(petest::peImage(overlay)),
          toBytes(petest::peImage(none)), toBytes(petest::peImage(broken)), QByteArray("MZ")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pe::Image image;
  std::vector<pe::Resource> resources;
  if (!image.parse(std::vector<std::uint8_t>(data, data + size)) || !image.readResources(resources)) return 0;
  for (const pe::Resource& r : resources) {
    if (!r.type.named() && r.type.id == pe::kResourceTypeVersion) setText(r.data);
  }

  // The resources with one more, made of the input's first bytes.
  pe::Resource added;
  added.type.id = 10;
  added.name.name = u"FUZZ";
  added.data.assign(data, data + std::min<size_t>(size, 700));
  resources.push_back(added);
  std::vector<std::uint8_t> out;
  if (!image.withResources(resources, out)) return 0;
  pe::Image written;
  VX_FUZZ_CHECK(written.parse(out));
  std::vector<pe::Resource> back;
  VX_FUZZ_CHECK(written.readResources(back));
  VX_FUZZ_CHECK(byKey(back) == byKey(resources));
  VX_FUZZ_CHECK(back.size() == byKey(resources).size());
  for (const pe::Section& s : written.sections()) {
    VX_FUZZ_CHECK(s.rawSize == 0 || static_cast<std::uint64_t>(s.rawOffset) + s.rawSize <= out.size());
  }

  // Through the file calls.
  const QString path = vxfuzz::writeScratchFile(QStringLiteral("image.exe"), vxfuzz::bytes(data, size));
  HANDLE update = BeginUpdateResourceW(path.toStdWString().c_str(), FALSE);
  VX_FUZZ_CHECK(update != nullptr);
  VX_FUZZ_CHECK(UpdateResourceW(update, RT_RCDATA, L"FUZZ", 0, added.data.data(), static_cast<DWORD>(added.data.size())));
  VX_FUZZ_CHECK(EndUpdateResourceW(update, FALSE));
  QFile file(path);
  VX_FUZZ_CHECK(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  VX_FUZZ_CHECK(stored.size() == static_cast<int>(out.size()) &&
                std::equal(out.begin(), out.end(), reinterpret_cast<const std::uint8_t*>(stored.constData())));
  return 0;
}
