#include "PeBuilder.h"

namespace petest {
namespace {

void put16(Bytes& b, size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// wLength, wValueLength, wType, key, padding, value, padding, children.
Bytes node(const std::u16string& key, std::uint16_t type, const Bytes& value, std::uint16_t valueLength,
           const std::vector<Bytes>& children) {
  Bytes b(6, 0);
  for (char16_t c : key) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const auto& child : children) {
    pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  put16(b, 0, static_cast<std::uint32_t>(b.size()));
  put16(b, 2, valueLength);
  put16(b, 4, type);
  return b;
}

Bytes text(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}

}  // namespace

Bytes versionBlock(const VersionSpec& spec) {
  Bytes fixed;
  if (spec.withFixedPart) {
    fixed.assign(52, 0);
    put32(fixed, 0, 0xFEEF04BDu);
    put32(fixed, 4, 0x00010000u);
    put32(fixed, 8, spec.fileVersionMS);
    put32(fixed, 12, spec.fileVersionLS);
    put32(fixed, 16, spec.fileVersionMS);
    put32(fixed, 20, spec.fileVersionLS);
    put32(fixed, 24, 0x3F);
    put32(fixed, 32, 0x00040004u);
    put32(fixed, 36, 1);
  }
  std::vector<Bytes> strings;
  for (const auto& s : spec.strings)
    strings.push_back(node(s.first, 1, text(s.second), static_cast<std::uint16_t>(s.second.size() + 1), {}));
  Bytes table = node(u"040904b0", 1, {}, 0, strings);
  Bytes stringInfo = node(u"StringFileInfo", 1, {}, 0, {table});
  Bytes translation = {0x09, 0x04, 0xB0, 0x04};
  Bytes var = node(u"Translation", 0, translation, 4, {});
  Bytes varInfo = node(u"VarFileInfo", 1, {}, 0, {var});
  return node(u"VS_VERSION_INFO", 0, fixed, static_cast<std::uint16_t>(fixed.size()), {stringInfo, varInfo});
}

Bytes peImage(const ImageSpec& spec) {
  const std::uint32_t optionalSize = spec.is64 ? 240 : 224;
  const std::uint32_t sectionRva = 0x1000;
  const std::uint32_t rawOffset = 0x200;

  // The resource section: type -> name 1 -> language 0x409 -> data.
  Bytes rsrc(88, 0);
  put16(rsrc, 14, 1);
  put32(rsrc, 16, spec.resourceType);
  put32(rsrc, 20, spec.corruptDirectory ? 0x80007FF0u : 0x80000000u | 24);
  put16(rsrc, 24 + 14, 1);
  put32(rsrc, 40, 1);
  put32(rsrc, 44, 0x80000000u | 48);
  put16(rsrc, 48 + 14, 1);
  put32(rsrc, 64, 0x409);
  put32(rsrc, 68, 72);
  put32(rsrc, 72, sectionRva + 88);
  put32(rsrc, 76, static_cast<std::uint32_t>(spec.resourceData.size()));
  rsrc.insert(rsrc.end(), spec.resourceData.begin(), spec.resourceData.end());
  const std::uint32_t rsrcSize = static_cast<std::uint32_t>(rsrc.size());
  const std::uint32_t rawSize = (rsrcSize + 0x1FF) & ~0x1FFu;

  Bytes b(rawOffset + rawSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, 0x40);
  const size_t pe = 0x40;
  b[pe] = 'P';
  b[pe + 1] = 'E';
  put16(b, pe + 4, spec.is64 ? 0xAA64 : 0x014C);
  put16(b, pe + 6, 1);
  put16(b, pe + 20, optionalSize);
  put16(b, pe + 22, 0x0022);
  const size_t opt = pe + 24;
  put16(b, opt, spec.is64 ? 0x20B : 0x10B);
  put32(b, opt + 32, 0x1000);
  put32(b, opt + 36, 0x200);
  put32(b, opt + 56, sectionRva + ((rsrcSize + 0xFFF) & ~0xFFFu));
  put32(b, opt + 60, rawOffset);
  const size_t countAt = opt + (spec.is64 ? 108 : 92);
  put32(b, countAt, 16);
  if (spec.withResources) {
    put32(b, countAt + 4 + 2 * 8, sectionRva);
    put32(b, countAt + 4 + 2 * 8 + 4, rsrcSize);
  }
  const size_t section = opt + optionalSize;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int i = 0; i < 8; ++i) b[section + i] = static_cast<std::uint8_t>(name[i]);
  put32(b, section + 8, rsrcSize);
  put32(b, section + 12, sectionRva);
  put32(b, section + 16, rawSize);
  put32(b, section + 20, rawOffset);
  put32(b, section + 36, 0x40000040u);
  std::copy(rsrc.begin(), rsrc.end(), b.begin() + rawOffset);
  return b;
}

}  // namespace petest
