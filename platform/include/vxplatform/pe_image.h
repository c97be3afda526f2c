#pragma once
// Reading Portable Executable images (headers, sections, the resource directory) and writing
// them back with a new resource directory. Every offset and length is checked against the
// image; a malformed image is refused.

#include <cstdint>
#include <string>
#include <vector>

namespace vxplatform {
namespace pe {

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;

constexpr unsigned kDirectoryResource = 2;
constexpr std::uint16_t kResourceTypeIcon = 3;
constexpr std::uint16_t kResourceTypeGroupIcon = 14;
constexpr std::uint16_t kResourceTypeVersion = 16;
constexpr std::uint16_t kResourceTypeManifest = 24;

struct Section {
  std::string name;
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawOffset = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t characteristics = 0;
  std::uint32_t headerOffset = 0;  // file offset of this section's header
};

// A resource type or name: a number, or (when name is not empty) a UTF-16 name.
struct ResourceId {
  std::uint16_t id = 0;
  std::u16string name;
  bool named() const { return !name.empty(); }
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::uint32_t dataRva = 0;
  std::uint32_t size = 0;
  std::uint32_t codePage = 0;
};

// A resource with its bytes, as read from an image and as written into one.
struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::uint32_t codePage = 0;
  std::vector<std::uint8_t> data;
};

class Image {
 public:
  Image();
  ~Image();
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Parses an image held in memory; false when it is not a PE image.
  bool parse(std::vector<std::uint8_t> bytes);
  // Parses the image in a file, which is read where needed while the object lives;
  // false when it cannot be opened (errno set) or is not a PE image (errno 0).
  bool open(const std::string& path);

  std::uint16_t machine() const { return machine_; }
  bool is64() const { return is64_; }
  std::uint64_t fileSize() const { return size_; }
  std::uint32_t peHeaderOffset() const { return peOffset_; }
  std::uint32_t optionalHeaderOffset() const { return peOffset_ + 24; }
  std::uint32_t sectionTableOffset() const { return sectionTable_; }
  std::uint32_t fileAlignment() const { return fileAlignment_; }
  std::uint32_t sectionAlignment() const { return sectionAlignment_; }
  std::uint32_t sizeOfImage() const { return sizeOfImage_; }
  std::uint32_t sizeOfHeaders() const { return sizeOfHeaders_; }
  const std::vector<Section>& sections() const { return sections_; }

  // The data directory entry; false when the image has none at that index or it is empty.
  bool dataDirectory(unsigned index, std::uint32_t& rva, std::uint32_t& size) const;
  // File offset of the data directory entry itself (to rewrite it), 0 when absent.
  std::uint32_t dataDirectoryEntryOffset(unsigned index) const;
  // File offset of `length` bytes at rva, -1 when they do not lie in the file's data.
  std::int64_t rvaToOffset(std::uint32_t rva, std::uint32_t length = 0) const;
  // The section holding rva, or null.
  const Section* sectionOf(std::uint32_t rva) const;
  bool readAt(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out) const;

  // Every resource (type, name, language) in directory order; false when the image has a
  // malformed resource directory (an image without resources gives true and no entries).
  bool resources(std::vector<ResourceEntry>& out) const;
  bool readResource(const ResourceEntry& entry, std::vector<std::uint8_t>& data) const;
  // Every resource with its bytes; false as resources() or readResource() would give.
  bool readResources(std::vector<Resource>& out) const;

  // The whole file with its resource directory rebuilt to hold exactly `resources`. The
  // directory goes into the image's ".rsrc" section when that section holds it, is the last
  // section and so may grow, or when the new directory fits where the old one was; otherwise
  // into a new ".rsrc" section after the last one (the old section stays, unreferenced).
  // The section table, the image size, the size of initialized data, the resource data
  // directory entry, a non-zero checksum and a certificate table behind the sections (moved
  // with whatever follows the sections) are fixed up. False when the image cannot take it
  // (no resource directory entry, no room for a section header, odd alignments, a section
  // that reaches past the end of the file, sizes beyond 32 bits).
  bool withResources(const std::vector<Resource>& resources, std::vector<std::uint8_t>& out) const;

 private:
  bool parseHeaders();
  void reset();

  std::vector<std::uint8_t> bytes_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint16_t machine_ = 0;
  bool is64_ = false;
  std::uint32_t peOffset_ = 0;
  std::uint32_t sectionTable_ = 0;
  std::uint32_t fileAlignment_ = 0;
  std::uint32_t sectionAlignment_ = 0;
  std::uint32_t sizeOfImage_ = 0;
  std::uint32_t sizeOfHeaders_ = 0;
  std::uint32_t directoryCount_ = 0;
  std::uint32_t directoryOffset_ = 0;
  std::vector<Section> sections_;
};

// One node of a version resource block (VS_VERSIONINFO, StringFileInfo, StringTable,
// String, VarFileInfo, Var). Offsets are from the start of the block.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;         // 1: text value, 0: binary value
  std::uint16_t valueLength = 0;  // as stored: words for text, bytes for binary
  std::size_t offset = 0;         // the node's wLength field
  std::size_t length = 0;         // wLength
  std::size_t valueOffset = 0;
  std::size_t valueSize = 0;      // bytes of the value that lie within the node
  std::vector<VersionNode> children;
};

// Parses a version block (its first node's wLength gives the extent); false when malformed.
bool parseVersionBlock(const std::uint8_t* data, std::size_t size, VersionNode& root);
// The node at a path of keys separated by a backslash or '/' and matched without case; the root for
// an empty path; null when a part is missing.
const VersionNode* findVersionNode(const VersionNode& root, const std::u16string& path);

// Sets the text value at `path` (u"\\StringFileInfo\\080404b0\\FileVersion", parts matched without
// case as VerQueryValueW matches them) to `text`, whatever its stored length: the block is
// written anew with the value's new length and every enclosing node's new length. False, with
// the block unchanged, when it is malformed, holds no such text value or would grow past the
// 65535 bytes a node can measure.
bool setVersionText(std::vector<std::uint8_t>& block, const std::u16string& path, const std::u16string& text);

}  // namespace pe
}  // namespace vxplatform
