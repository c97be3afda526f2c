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

struct ImageSpec {
  bool is64 = true;
  bool withResources = true;
  std::uint16_t resourceType = 16;
  Bytes resourceData;
  // Overwrites the type directory's first entry offset (to break the tree).
  bool corruptDirectory = false;
};

Bytes peImage(const ImageSpec& spec);

}  // namespace petest
