/*
 * Assembles PE files byte by byte in memory. A version resource is built from the inside out,
 * because each block stores the length of everything it holds. The resource directory is measured
 * first and filled afterwards, since its entries point forward to parts that come later. The image
 * follows the same plan: sections get their addresses and file offsets first, then the headers
 * that describe them are written into a zero-filled buffer, and the overlay is appended last.
 */
#include "PeBuilder.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace petest {
namespace {

// Little-endian, and only the low 16 bits of v are used: 0x20B is stored as 0B 02. The two bytes
// must already exist, as nothing here grows the buffer.
void put16(Bytes& b, size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// Alignment counts from the start of this buffer. It carries over to the parent because a child is
// inserted at a multiple of 4 there.
void pad4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// wLength, wValueLength, wType, key, padding, value, padding, children.
Bytes node(const std::u16string& key, std::uint16_t type, const Bytes& value, std::uint16_t valueLength,
           const std::vector<Bytes>& children) {
  // Room for the three header words, which are filled in at the end when the length is known.
  Bytes b(6, 0);
  for (char16_t c : key) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  // Padding goes before a child, so it counts in the parent's length but not in that of the
  // preceding child.
  for (const auto& child : children) {
    pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  put16(b, 0, static_cast<std::uint32_t>(b.size()));
  // Passed in rather than taken from value.size(), because text values are counted in 16-bit units
  // and binary ones in bytes.
  put16(b, 2, valueLength);
  put16(b, 4, type);
  return b;
}

// UTF-16 with its terminator, so even an empty string gives two bytes.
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
    // The fixed part is 13 fields of 4 bytes. When it is left out, the root block has an empty
    // value and a value length of 0.
    fixed.assign(52, 0);
    put32(fixed, 0, 0xFEEF04BDu);
    put32(fixed, 4, 0x00010000u);
    put32(fixed, 8, spec.fileVersionMS);
    put32(fixed, 12, spec.fileVersionLS);
    // The product version repeats the file version.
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
  // Language 0x0409 and code page 0x04B0 as little-endian words, the same pair that names the
  // string table above.
  Bytes translation = {0x09, 0x04, 0xB0, 0x04};
  // Header 6, key 22 and terminator 2 make 30 bytes, padded to 32; with the 4 bytes of value the
  // block's length is 36.
  Bytes var = node(u"Translation", 0, translation, 4, {});
  Bytes varInfo = node(u"VarFileInfo", 1, {}, 0, {var});
  return node(u"VS_VERSION_INFO", 0, fixed, static_cast<std::uint16_t>(fixed.size()), {stringInfo, varInfo});
}

namespace {

// The resource directory for a section at rva: type, name and language directories in that
// order, the data entries, then the data.
Bytes resourceSection(std::vector<ResourceSpec> resources, std::uint32_t rva, bool corrupt) {
  // Directory entries have to be in ascending order. The maps order types and names themselves,
  // but the languages under a name keep the order of this sort.
  std::sort(resources.begin(), resources.end(), [](const ResourceSpec& a, const ResourceSpec& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  std::map<std::uint16_t, std::map<std::uint16_t, std::vector<const ResourceSpec*>>> tree;
  // The tree points into resources, which therefore must not change from here on.
  for (const auto& r : resources) tree[r.type][r.name].push_back(&r);
  // Each directory is a 16-byte header with 8 bytes per entry. For a single resource the root ends
  // at 24, the type's directory at 48, the name's at 72 and the data entry at 88, where the data
  // begins.
  size_t size = 16 + 8 * tree.size();
  for (const auto& type : tree) size += 16 + 8 * type.second.size();
  const size_t nameDirs = size;
  for (const auto& type : tree) {
    for (const auto& name : type.second) size += 16 + 8 * name.second.size();
  }
  const size_t entries = size;
  size += 16 * resources.size();
  Bytes b(size, 0);
  size_t typeDir = 16 + 8 * tree.size(), nameDir = nameDirs, entry = entries;
  // Points the entry at `at` to a directory of `count` entries at `dir`, which then takes the
  // next directory's place; gives where the directory's first entry goes.
  auto subdirectory = [&b](size_t at, std::uint32_t id, size_t& dir, size_t count) {
    put32(b, at, id);
    // The high bit marks an offset that leads to another directory. Language entries leave it
    // clear, as theirs lead to a data entry.
    put32(b, at + 4, 0x80000000u | static_cast<std::uint32_t>(dir));
    put16(b, dir + 14, static_cast<std::uint32_t>(count));
    const size_t first = dir + 16;
    dir += 16 + 8 * count;
    return first;
  };
  put16(b, 14, static_cast<std::uint32_t>(tree.size()));
  size_t rootEntry = 16;
  for (const auto& type : tree) {
    size_t typeEntry = subdirectory(rootEntry, type.first, typeDir, type.second.size());
    rootEntry += 8;
    for (const auto& name : type.second) {
      size_t nameEntry = subdirectory(typeEntry, name.first, nameDir, name.second.size());
      typeEntry += 8;
      for (const ResourceSpec* r : name.second) {
        put32(b, nameEntry, r->language);
        put32(b, nameEntry + 4, static_cast<std::uint32_t>(entry));
        nameEntry += 8;
        // Data entries hold addresses in the loaded image, not offsets in the section. The data is
        // appended just below, so the current end of the buffer is where it will start: rva + 88
        // for a single resource.
        put32(b, entry, rva + static_cast<std::uint32_t>(b.size()));
        put32(b, entry + 4, static_cast<std::uint32_t>(r->data.size()));
        entry += 16;
        b.insert(b.end(), r->data.begin(), r->data.end());
        pad4(b);
      }
    }
  }
  // Byte 20 is the offset half of the root's first entry. It now leads to a directory at 0x7FF0,
  // past the end of a small section.
  if (corrupt) put32(b, 20, 0x80007FF0u);
  return b;
}

struct SectionSpec {
  const char* name;
  std::uint32_t rva;
  std::uint32_t rawOffset;
  Bytes data;
  std::uint32_t flags;
};

// Rounds up to a multiple of a: with 0x200, 1 gives 0x200, 0x200 stays and 0 stays 0.
std::uint32_t alignUp(size_t v, std::uint32_t a) { return static_cast<std::uint32_t>((v + a - 1) / a * a); }

}  // namespace

Bytes peImage(const ImageSpec& spec) {
  const std::uint32_t optionalSize = spec.is64 ? 240 : 224;
  std::vector<SectionSpec> sections;
  // The headers have the first page in memory and the first 0x200 bytes in the file. The largest
  // case fits: 0x40 + 24 + 240 + 3 * 40 is 0x1C0.
  std::uint32_t rva = 0x1000, raw = 0x200;
  if (spec.codeSection) {
    Bytes code(0x30, 0x90);
    code.back() = 0xC3;
    sections.push_back({".text", rva, raw, code, 0x60000020u});
    rva += 0x1000;
    raw += 0x200;
  }
  std::vector<ResourceSpec> resources{{spec.resourceType, 1, spec.language, spec.resourceData}};
  resources.insert(resources.end(), spec.moreResources.begin(), spec.moreResources.end());
  // Needs the section's final address, so it can be built only after the code section has taken
  // its place.
  const Bytes rsrc = resourceSection(resources, rva, spec.corruptDirectory);
  const std::uint32_t rsrcRva = rva;
  sections.push_back({".rsrc", rva, raw, rsrc, 0x40000040u});
  rva += alignUp(rsrc.size(), 0x1000);
  raw += alignUp(rsrc.size(), 0x200);
  if (spec.sectionAfterResources) {
    // One block without entries.
    Bytes reloc(8, 0);
    put32(reloc, 0, sections.front().rva);
    put32(reloc, 4, 8);
    sections.push_back({".reloc", rva, raw, reloc, 0x42000040u});
    rva += 0x1000;
    raw += 0x200;
  }

  // After the last section, raw is the length of the file without its overlay.
  Bytes b(raw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, 0x40);
  const size_t pe = 0x40;
  b[pe] = 'P';
  b[pe + 1] = 'E';
  put16(b, pe + 4, spec.is64 ? 0xAA64 : 0x014C);
  put16(b, pe + 6, static_cast<std::uint32_t>(sections.size()));
  put16(b, pe + 20, optionalSize);
  put16(b, pe + 22, 0x0022);
  const size_t opt = pe + 24;
  put16(b, opt, spec.is64 ? 0x20B : 0x10B);
  if (spec.codeSection) put32(b, opt + 16, sections.front().rva);
  if (spec.is64) {
    // The 64-bit header has no field for the base of data, so its wider image base starts 4 bytes
    // earlier.
    put32(b, opt + 24, 0x40000000u);
  } else {
    put32(b, opt + 28, 0x400000u);
  }
  // Section and file alignment; they must match the steps by which rva and raw advance above.
  put32(b, opt + 32, 0x1000);
  put32(b, opt + 36, 0x200);
  put16(b, opt + 40, 6);
  put16(b, opt + 48, 6);
  // The size in memory reaches to the end of the last section, rounded to whole pages.
  put32(b, opt + 56, rva);
  put32(b, opt + 60, 0x200);
  put32(b, opt + 64, spec.checksum);
  put16(b, opt + 68, 2);
  // Four size fields before this one are 8 bytes wide instead of 4 in the 64-bit header, hence the
  // 16 bytes of difference. The count and 16 directories of 8 bytes then end exactly at
  // optionalSize.
  const size_t countAt = opt + (spec.is64 ? 108 : 92);
  put32(b, countAt, 16);
  // Without resources the section is still in the file; only directory 2, which leads to it, stays
  // zero.
  if (spec.withResources) {
    put32(b, countAt + 4 + 2 * 8, rsrcRva);
    put32(b, countAt + 4 + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
  }
  if (spec.sectionAfterResources) {
    put32(b, countAt + 4 + 5 * 8, sections.back().rva);
    put32(b, countAt + 4 + 5 * 8 + 4, 8);
  }
  size_t header = opt + optionalSize;
  for (const SectionSpec& s : sections) {
    // A name of eight characters fills the field and has no terminator; shorter ones keep the
    // zeros behind them.
    for (int i = 0; i < 8 && s.name[i]; ++i) b[header + i] = static_cast<std::uint8_t>(s.name[i]);
    // The size in memory is exact, while the size in the file below is rounded up to the file
    // alignment.
    put32(b, header + 8, static_cast<std::uint32_t>(s.data.size()));
    put32(b, header + 12, s.rva);
    put32(b, header + 16, alignUp(s.data.size(), 0x200));
    put32(b, header + 20, s.rawOffset);
    put32(b, header + 36, s.flags);
    std::copy(s.data.begin(), s.data.end(), b.begin() + s.rawOffset);
    header += 40;
  }
  b.insert(b.end(), spec.overlay.begin(), spec.overlay.end());
  return b;
}

}  // namespace petest
