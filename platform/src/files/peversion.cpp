// Version resources: parsing the VS_VERSIONINFO tree and the Win32 version calls.
//
// GetFileVersionInfoW's buffer: the block as stored (UTF-16 text), then at the next 8-byte
// boundary a wide-text area in which each text value of the block appears, converted, at
// twice the value's offset. That keeps VerQueryValueW free of allocation while wchar_t is
// 32 bits wide.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "vxplatform/pe_image.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"
#include "win/version_resource.h"

namespace vxplatform {
namespace pe {
namespace {

// Bounds the recursion of parseNode. The root is depth 0, so nine levels parse and a tenth makes
// the whole block invalid.
constexpr unsigned kMaxDepth = 8;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::size_t align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

// Parses the node at `offset` and, by recursion, its children. Offsets count from the start of the
// block, so align4 rounds relative to the block and not to the node. `end` is the parent's end,
// which keeps a child inside its parent. On false, `node` may be partly filled.
bool parseNode(const std::uint8_t* data, std::size_t end, std::size_t offset, unsigned depth, VersionNode& node) {
  if (depth > kMaxDepth || offset + 6 > end) return false;
  node = VersionNode{};
  node.offset = offset;
  node.length = u16(data + offset);
  node.valueLength = u16(data + offset + 2);
  node.type = u16(data + offset + 4);
  // The check above proved offset + 6 <= end, so the subtraction cannot wrap.
  if (node.length < 6 || node.length > end - offset) return false;
  const std::size_t nodeEnd = offset + node.length;
  std::size_t p = offset + 6;
  for (;;) {
    // The key must end with its zero inside the node; a key that runs up to nodeEnd fails the
    // parse.
    if (p + 2 > nodeEnd) return false;
    char16_t c = static_cast<char16_t>(u16(data + p));
    p += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  p = align4(p);
  // Text values count 16-bit units, other values count bytes: a valueLength of 5 is 10 bytes for
  // type 1 and 5 bytes otherwise.
  std::size_t valueBytes = node.type == 1 ? static_cast<std::size_t>(node.valueLength) * 2 : node.valueLength;
  // A node without a value may end before the aligned position. With a one-letter key at offset 0,
  // p goes from 10 to 12 while the length can be 10; the offset is then held at 10 and the size
  // becomes 0. Clamping the offset first keeps the next subtraction from wrapping.
  node.valueOffset = std::min(p, nodeEnd);
  node.valueSize = std::min(valueBytes, nodeEnd - node.valueOffset);
  p = align4(node.valueOffset + node.valueSize);
  while (p + 6 <= nodeEnd) {
    std::uint16_t childLength = u16(data + p);
    if (childLength == 0) break;  // padding at the end
    VersionNode child;
    // One bad child fails the whole tree. A child length of 1 to 5 also ends here, because
    // parseNode wants at least a full header.
    if (!parseNode(data, nodeEnd, p, depth + 1, child)) return false;
    node.children.push_back(std::move(child));
    // The accepted child is at least 6 bytes long, so p moves on by 8 or more and the loop ends.
    p = align4(p + childLength);
  }
  return true;
}

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::size_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void pad4(std::vector<std::uint8_t>& b) { b.resize(align4(b.size()), 0); }

// Compares unit by unit without regard to case, as far as towlower in the current locale folds it.
bool sameKey(const std::u16string& key, const std::u16string& part) {
  if (key.size() != part.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(key[i])) != std::towlower(static_cast<wint_t>(part[i]))) return false;
  }
  return true;
}

// Writes the node as stored, except that `target` gets `text` as its value.
bool writeNode(const std::uint8_t* data, const VersionNode& node, const VersionNode* target, const std::u16string& text,
               std::vector<std::uint8_t>& out) {
  // The header is reserved now and filled in at the end, since the length includes children that
  // are not written yet. Padding goes by out.size(), so the root has to start at offset 0 of
  // `out`.
  const std::size_t start = out.size();
  out.resize(start + 6, 0);
  for (char16_t c : node.key) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  pad4(out);
  std::size_t valueLength = node.valueLength;
  // The target is recognised by its address, so it has to point into the very tree being written.
  if (&node == target) {
    for (char16_t c : text) {
      out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    // Counted in 16-bit units with the final zero: "1.0" takes 8 bytes and gives 4.
    valueLength = text.size() + 1;
  } else {
    out.insert(out.end(), data + node.valueOffset, data + node.valueOffset + node.valueSize);
  }
  for (const VersionNode& child : node.children) {
    // The padding is added before a child starts, so it counts in the parent's length but not in
    // that of the preceding child.
    pad4(out);
    if (!writeNode(data, child, target, text, out)) return false;
  }
  const std::size_t length = out.size() - start;
  // Both header fields are 16 bits wide. A tree that grew past 65535 bytes is refused here, with
  // `out` left half written.
  if (length > 0xFFFF || valueLength > 0xFFFF) return false;
  put16(out, start, length);
  put16(out, start + 2, valueLength);
  put16(out, start + 4, node.type);
  return true;
}

}  // namespace

// The nodes hold offsets into `data`, so the bytes are needed for as long as values are read
// through the tree. root.length may be smaller than `size`; bytes after it are ignored.
bool parseVersionBlock(const std::uint8_t* data, std::size_t size, VersionNode& root) {
  if (!data || size < 6) return false;
  return parseNode(data, size, 0, 0, root);
}

// Walks down one path part at a time and takes the first child whose key matches. Empty parts are
// skipped, so "", "\" and doubled separators are harmless, and a path without any part yields the
// root. The result points into `root` and lives no longer than it.
const VersionNode* findVersionNode(const VersionNode& root, const std::u16string& path) {
  const VersionNode* node = &root;
  std::u16string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // One step past the end acts as a separator, so that the last part is looked up too.
    const char16_t c = i < path.size() ? path[i] : u'\\';
    if (c != u'\\' && c != u'/') {
      part.push_back(c);
      continue;
    }
    if (part.empty()) continue;
    const VersionNode* next = nullptr;
    for (const auto& child : node->children) {
      if (sameKey(child.key, part)) {
        next = &child;
        break;
      }
    }
    if (!next) return nullptr;
    node = next;
    part.clear();
  }
  return node;
}

// Rebuilds the block with one text value replaced. The new bytes are swapped in only after the
// whole tree was written, so a failure leaves `block` as it was; after success, offsets from
// earlier parses no longer apply.
bool setVersionText(std::vector<std::uint8_t>& block, const std::u16string& path, const std::u16string& text) {
  VersionNode root;
  if (!parseVersionBlock(block.data(), block.size(), root)) return false;
  const VersionNode* target = findVersionNode(root, path);
  // Only a text node without children can be changed, never the root.
  if (!target || target == &root || target->type != 1 || !target->children.empty()) return false;
  std::vector<std::uint8_t> out;
  if (!writeNode(block.data(), root, target, text, out)) return false;
  block.swap(out);
  return true;
}

}  // namespace pe
}  // namespace vxplatform

namespace {

using vxplatform::pe::VersionNode;

std::size_t align8(std::size_t v) { return (v + 7) & ~static_cast<std::size_t>(7); }

// Room for the block and a wide area of twice its size. A value ending at the block's last byte
// still needs a 4-byte terminator, which the extra 8 bytes hold. For 100 bytes this gives 104 * 3
// + 8 = 320; the wide area starts at 104 and reaches at most 104 + 200 + 4 = 308.
std::size_t bufferSize(std::size_t blockLength) { return align8(blockLength) * 3 + 8; }

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The version block of the file (resource type 16, name 1 preferred, first language).
bool loadVersionBlock(LPCWSTR path, std::vector<std::uint8_t>& block) {
  vxplatform::pe::Image image;
  std::string p = vxplatform::nativePath(path);
  if (p.empty()) return fail(ERROR_FILE_NOT_FOUND);
  // Cleared so that a failure of open that sets no errno is told apart from a system error and
  // reported as a bad format.
  errno = 0;
  if (!image.open(p)) {
    if (errno == EISDIR) return fail(ERROR_ACCESS_DENIED);
    return fail(errno ? vxplatform::errorFromErrno(errno) : ERROR_BAD_EXE_FORMAT);
  }
  std::vector<vxplatform::pe::ResourceEntry> entries;
  if (!image.resources(entries)) return fail(ERROR_BAD_EXE_FORMAT);
  const vxplatform::pe::ResourceEntry* chosen = nullptr;
  for (const auto& e : entries) {
    if (e.type.named() || e.type.id != vxplatform::pe::kResourceTypeVersion) continue;
    // The first version entry is kept until one with the numeric name VS_VERSION_INFO turns up.
    // Once that is chosen nothing replaces it, which is how the first language listed wins.
    if (!chosen || (!e.name.named() && e.name.id == VS_VERSION_INFO && (chosen->name.named() || chosen->name.id != VS_VERSION_INFO)))
      chosen = &e;
  }
  if (!chosen) return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  if (!image.readResource(*chosen, block)) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  VersionNode root;
  if (!vxplatform::pe::parseVersionBlock(block.data(), block.size(), root)) return fail(ERROR_INVALID_DATA);
  // Cuts off what follows the root, so that block.size() equals the length stored in its header.
  // VerQueryValueW finds the wide area from that stored length alone.
  block.resize(root.length);
  return true;
}

// The root's length field is the first two bytes of the block, low byte first.
std::uint16_t blockLength(const void* block) {
  const auto* b = static_cast<const std::uint8_t*>(block);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// Writes each text value of the tree, as wide text, into the area after the block.
void fillWideArea(std::uint8_t* base, const VersionNode& node) {
  // Binary values get no wide copy; VerQueryValueW returns them from the block itself. `base` must
  // be the start of a buffer of bufferSize bytes.
  if (node.type == 1) {
    std::u16string text;
    // The text ends at its first zero or at the end of the value, whichever comes first; an odd
    // last byte is ignored.
    for (std::size_t i = 0; i + 2 <= node.valueSize; i += 2) {
      auto c = static_cast<char16_t>(base[node.valueOffset + i] | (base[node.valueOffset + i + 1] << 8));
      if (c == 0) break;
      text.push_back(c);
    }
    std::wstring wide = vxplatform::utf16ToWide(text);
    // VerQueryValueW computes the same address, so the two must change together. In a block of 100
    // bytes, a value at offset 40 goes to 104 + 80 = 184.
    std::uint8_t* out = base + align8(blockLength(base)) + 2 * node.valueOffset;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  }
  for (const auto& child : node.children) fillWideArea(base, child);
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<std::uint8_t> block;
  if (!loadVersionBlock(path, block)) return 0;
  SetLastError(ERROR_SUCCESS);
  // Includes the wide area, so the result is more than three times the size of the stored block.
  return static_cast<DWORD>(bufferSize(block.size()));
}

// Reads the file again and works out the needed size anew, so a file that grew since
// GetFileVersionInfoSizeW fails with ERROR_INSUFFICIENT_BUFFER instead of overrunning the buffer.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) {
  if (!data) return fail(ERROR_INVALID_PARAMETER);
  std::vector<std::uint8_t> block;
  if (!loadVersionBlock(path, block)) return FALSE;
  std::size_t needed = bufferSize(block.size());
  if (size < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  auto* out = static_cast<std::uint8_t*>(data);
  std::memset(out, 0, needed);
  std::memcpy(out, block.data(), block.size());
  VersionNode root;
  // The result needs no check: loadVersionBlock has already parsed these same bytes.
  vxplatform::pe::parseVersionBlock(out, block.size(), root);
  fillWideArea(out, root);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Takes a buffer filled by GetFileVersionInfoW, not a bare version block, because text is read
// from the wide area behind the block. The tree is parsed anew on each call and dropped; the
// pointer handed out goes into the caller's buffer and is valid as long as that is.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer) return fail(ERROR_INVALID_PARAMETER);
  const auto* base = static_cast<const std::uint8_t*>(block);
  VersionNode root;
  if (!vxplatform::pe::parseVersionBlock(base, blockLength(block), root)) return fail(ERROR_INVALID_DATA);

  const VersionNode* node = vxplatform::pe::findVersionNode(root, vxplatform::wideToUtf16(subBlock));
  if (!node) return fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  if (node == &root) {
    // The fixed part.
    if (root.valueSize < sizeof(VS_FIXEDFILEINFO)) return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    *buffer = const_cast<std::uint8_t*>(base + root.valueOffset);
    if (length) *length = static_cast<UINT>(root.valueSize);
    return TRUE;
  }
  if (node->type == 1) {
    auto* text = reinterpret_cast<const wchar_t*>(base + align8(root.length) + 2 * node->valueOffset);
    *buffer = const_cast<wchar_t*>(text);
    // Text lengths are in characters with the terminator, while the other branches report bytes.
    // An empty value gives length 0, though the pointer is still set.
    if (length) *length = static_cast<UINT>(node->valueSize == 0 ? 0 : std::wcslen(text) + 1);
  } else {
    *buffer = const_cast<std::uint8_t*>(base + node->valueOffset);
    if (length) *length = static_cast<UINT>(node->valueSize);
  }
  return TRUE;
}
