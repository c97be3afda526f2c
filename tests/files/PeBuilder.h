#pragma once
// Builds small PE images with a version resource for the tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace petest {

using Bytes = std::vector<std::uint8_t>;

struct VersionSpec {
  bool withFixedPart = true;
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  // Strings of the "040904b0" table (name, value).
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// A VS_VERSIONINFO block as a resource compiler writes it.
Bytes versionBlock(const VersionSpec& spec);

// A resource with a numeric type and name.
struct ResourceSpec {
  std::uint16_t type = 0;
  std::uint16_t name = 0;
  std::uint16_t language = 0;
  Bytes data;
};

struct ImageSpec {
  bool is64 = true;
  bool withResources = true;
  // The first resource: resourceType, name 1, language.
  std::uint16_t resourceType = 16;
  std::uint16_t language = 0x409;
  Bytes resourceData;
  std::vector<ResourceSpec> moreResources;
  // Overwrites the type directory's first entry offset (to break the tree).
  bool corruptDirectory = false;
  // A ".text" section before ".rsrc", a ".reloc" section after it.
  bool codeSection = false;
  bool sectionAfterResources = false;
  // Bytes after the last section (an installer's payload, a signature).
  Bytes overlay;
  std::uint32_t checksum = 0;
};

Bytes peImage(const ImageSpec& spec);

}  // namespace petest
