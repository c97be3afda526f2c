/*
 * Reads PE images from memory or from a file, lists and loads their resources, and produces a copy
 * of the image with a new resource directory. parse and open both end in parseHeaders, which fills
 * the offsets and the section list that the other methods rely on, so one of them must succeed
 * first. Image bytes are fetched through readAt, which hides whether they come from bytes_ or fd_.
 * withResources lays the directory out with buildResourceDirectory, splices it into a copy of the
 * file and then patches the headers.
 */
#include "vxplatform/pe_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "core/posix_file.h"

namespace vxplatform {
namespace pe {
namespace {

constexpr std::uint32_t kMaxSections = 96;
// Bounds the resources collected and, separately, the name and language directories visited.
constexpr std::size_t kMaxResources = 65536;
// The largest file the writer takes in (it holds the whole file in memory).
constexpr std::uint64_t kMaxWriteSize = 0x7FFFFFFFu;
constexpr unsigned kDirectoryCertificates = 4;
constexpr std::uint32_t kSectionHeaderSize = 40;
// Initialized data, readable.
constexpr std::uint32_t kResourceSectionFlags = 0x40000040u;

// Built from single bytes, so neither the host's byte order nor alignment matters.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The resource directory as read into memory.
struct ResourceView {
  // A reference: the vector must outlive the view and keep its size.
  const std::vector<std::uint8_t>& data;
  bool has(std::uint32_t offset, std::uint32_t length) const {
    // Subtracting avoids a 32-bit wrap. With 100 bytes, offset 96 and length 0xFFFFFFF8, the sum
    // would wrap to 88 and seem to fit; here the length is compared with 4.
    return offset <= data.size() && length <= data.size() - offset;
  }
};

// The high bit picks the form: clear means a number in the low 16 bits, set means the offset of a
// string that starts with its 16-bit length. Example: 0x80000120 names the string at offset 0x120.
bool readId(const ResourceView& view, std::uint32_t raw, ResourceId& id) {
  if ((raw & 0x80000000u) == 0) {
    id.id = static_cast<std::uint16_t>(raw & 0xFFFF);
    id.name.clear();
    return true;
  }
  std::uint32_t off = raw & 0x7FFFFFFFu;
  if (!view.has(off, 2)) return false;
  std::uint16_t len = u16(&view.data[off]);
  if (!view.has(off + 2, static_cast<std::uint32_t>(len) * 2)) return false;
  id.id = 0;
  id.name.clear();
  for (std::uint16_t i = 0; i < len; ++i) id.name.push_back(static_cast<char16_t>(u16(&view.data[off + 2 + i * 2u])));
  // A numeric id is left with an empty name, so an empty string gets one NUL unit to stay distinct
  // from it.
  if (id.name.empty()) id.name.push_back(u'\0');
  return true;
}

// Reads the entries of the directory at `offset`: (id, raw offset-to-data) pairs.
bool readDirectory(const ResourceView& view, std::uint32_t offset,
                   std::vector<std::pair<ResourceId, std::uint32_t>>& entries) {
  if (!view.has(offset, 16)) return false;
  // The 16-byte header ends with the count of named and the count of numbered entries. Both kinds
  // use the same 8-byte entry, so one loop reads them.
  std::uint32_t count = static_cast<std::uint32_t>(u16(&view.data[offset + 12])) + u16(&view.data[offset + 14]);
  if (!view.has(offset + 16, count * 8)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &view.data[offset + 16 + i * 8];
    ResourceId id;
    if (!readId(view, u32(e), id)) return false;
    // The offset keeps its high bit, by which the caller tells a subdirectory from a data entry.
    entries.emplace_back(id, u32(e + 4));
  }
  return true;
}

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// Example: 0x200 & 0x1FF is 0, while 0x300 & 0x2FF leaves 0x200.
bool powerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Computed in 64 bits so that values near 4 GiB do not wrap. `a` must not be 0. Example: 0x201
// aligned to 0x200 gives 0x400.
std::uint64_t alignUp(std::uint64_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// Named entries first, by their UTF-16 units, then numbers in ascending order: the order
// the loader's binary search expects.
struct IdLess {
  bool operator()(const ResourceId& a, const ResourceId& b) const {
    if (a.named() != b.named()) return a.named();
    return a.named() ? a.name < b.name : a.id < b.id;
  }
};

// Lays a resource directory out for the section at rva: directories breadth-first, then the
// data entries, the names, and the data, each 8-byte aligned.
bool buildResourceDirectory(const std::vector<Resource>& resources, std::uint32_t rva, std::vector<std::uint8_t>& out) {
  using Languages = std::map<std::uint16_t, const Resource*>;
  using Names = std::map<ResourceId, Languages, IdLess>;
  // Sorted type, name and language levels that point into `resources`. Of two resources with the
  // same three keys, the later one wins.
  std::map<ResourceId, Names, IdLess> tree;
  for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

  // First pass: measure each region. Example for one numbered resource in one language: root 24
  // bytes, type directory 24, so name directories start at 48, data entries at 72 and strings at
  // 88.
  std::uint64_t size = 16 + 8 * tree.size();
  std::uint64_t nameDirs = 0, leaves = 0, strings = 0;
  auto nameBytes = [](const ResourceId& id) -> std::uint64_t { return id.named() ? 2 + 2 * id.name.size() : 0; };
  // A directory counts its entries, and a name its characters, in 16 bits.
  if (tree.size() > 0xFFFF) return false;
  for (const auto& type : tree) {
    if (type.second.size() > 0xFFFF || type.first.name.size() > 0xFFFF) return false;
    size += 16 + 8 * type.second.size();
    strings += nameBytes(type.first);
    for (const auto& name : type.second) {
      if (name.second.size() > 0xFFFF || name.first.name.size() > 0xFFFF) return false;
      nameDirs += 16 + 8 * name.second.size();
      leaves += name.second.size();
      strings += nameBytes(name.first);
    }
  }
  const std::uint64_t nameDirStart = size;
  const std::uint64_t leafStart = nameDirStart + nameDirs;
  const std::uint64_t stringStart = leafStart + 16 * leaves;
  std::uint64_t dataStart = alignUp(stringStart + strings, 8);
  std::uint64_t total = dataStart;
  // A replaced duplicate is counted too, so the buffer has at least the room the second pass
  // needs.
  for (const Resource& r : resources) total = alignUp(total + r.data.size(), 8);
  // Offsets inside the directory share their field with the high-bit flag and must stay below
  // 0x80000000; addresses must fit in 32 bits.
  if (total > 0x7FFFFFFFu || rva + total > 0xFFFFFFFFu) return false;

  // Zero filling supplies the header fields, padding and reserved words that the code below leaves
  // unwritten.
  out.assign(static_cast<std::size_t>(total), 0);
  std::uint8_t* b = out.data();
  // Second pass: one write cursor per region. They must advance by the same amounts as in the
  // measuring pass, or the regions would run into each other.
  std::uint64_t typeDir = 16 + 8 * tree.size(), nameDir = nameDirStart, leaf = leafStart, str = stringStart;
  std::uint64_t data = dataStart;
  auto directory = [&](std::uint64_t at, std::size_t named, std::size_t count) {
    put16(b + at + 12, static_cast<std::uint32_t>(named));
    put16(b + at + 14, static_cast<std::uint32_t>(count - named));
  };
  auto entryId = [&](std::uint64_t at, const ResourceId& id) {
    if (!id.named()) {
      put32(b + at, id.id);
      return;
    }
    // The string goes to the string region, length first and without a terminator; the entry holds
    // its offset with the high bit set.
    put32(b + at, 0x80000000u | static_cast<std::uint32_t>(str));
    put16(b + str, static_cast<std::uint32_t>(id.name.size()));
    for (std::size_t i = 0; i < id.name.size(); ++i) put16(b + str + 2 + 2 * i, id.name[i]);
    str += 2 + 2 * id.name.size();
  };
  auto namedCount = [](const auto& map) {
    return static_cast<std::size_t>(std::count_if(map.begin(), map.end(), [](const auto& e) { return e.first.named(); }));
  };

  directory(0, namedCount(tree), tree.size());
  std::uint64_t rootEntry = 16;
  for (const auto& type : tree) {
    entryId(rootEntry, type.first);
    // The high bit marks the target as a subdirectory. The language entries below leave it clear,
    // since they lead to data entries.
    put32(b + rootEntry + 4, 0x80000000u | static_cast<std::uint32_t>(typeDir));
    rootEntry += 8;
    directory(typeDir, namedCount(type.second), type.second.size());
    std::uint64_t typeEntry = typeDir + 16;
    typeDir += 16 + 8 * type.second.size();
    for (const auto& name : type.second) {
      entryId(typeEntry, name.first);
      put32(b + typeEntry + 4, 0x80000000u | static_cast<std::uint32_t>(nameDir));
      typeEntry += 8;
      // Languages are plain numbers, hence no named entries.
      directory(nameDir, 0, name.second.size());
      std::uint64_t nameEntry = nameDir + 16;
      nameDir += 16 + 8 * name.second.size();
      for (const auto& language : name.second) {
        put32(b + nameEntry, language.first);
        put32(b + nameEntry + 4, static_cast<std::uint32_t>(leaf));
        nameEntry += 8;
        const Resource& r = *language.second;
        // An empty resource points at its own entry, which lies inside the section even when
        // nothing follows it.
        put32(b + leaf, static_cast<std::uint32_t>(rva + (r.data.empty() ? leaf : data)));
        put32(b + leaf + 4, static_cast<std::uint32_t>(r.data.size()));
        put32(b + leaf + 8, r.codePage);
        leaf += 16;
        if (!r.data.empty()) std::memcpy(b + data, r.data.data(), r.data.size());
        data = alignUp(data + r.data.size(), 8);
      }
    }
  }
  return true;
}

// The optional header's checksum, taken while its field holds 0: the file's 16-bit words summed
// with the carry folded in, plus the file's length.
std::uint32_t imageChecksum(const std::vector<std::uint8_t>& file) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    // An odd last byte counts as a word with a zero high byte. Example: bytes 01 02 03 give 0x0201
    // + 0x0003 = 0x0204, and with the length 3 the result is 0x0207.
    sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    // Folding at each step keeps the sum within 16 bits: 0xFFFF + 1 = 0x10000 becomes 1.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace

Image::Image() = default;

Image::~Image() { reset(); }

// The assignment calls reset(), which closes fd_ when it is not negative, so a new object's fd_
// must start out negative.
Image::Image(Image&& other) noexcept { *this = std::move(other); }

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    reset();
    bytes_ = std::move(other.bytes_);
    // The source gives the descriptor up, so it is closed once.
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    machine_ = other.machine_;
    is64_ = other.is64_;
    peOffset_ = other.peOffset_;
    sectionTable_ = other.sectionTable_;
    fileAlignment_ = other.fileAlignment_;
    sectionAlignment_ = other.sectionAlignment_;
    sizeOfImage_ = other.sizeOfImage_;
    sizeOfHeaders_ = other.sizeOfHeaders_;
    directoryCount_ = other.directoryCount_;
    directoryOffset_ = other.directoryOffset_;
    sections_ = std::move(other.sections_);
  }
  return *this;
}

// Also the state after a failed parse or open. With no directories counted, dataDirectory reports
// nothing.
void Image::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bytes_.clear();
  size_ = 0;
  sections_.clear();
  directoryCount_ = 0;
}

// Takes the bytes over and works from memory. A failure leaves the image empty, not with its
// former content.
bool Image::parse(std::vector<std::uint8_t> bytes) {
  reset();
  bytes_ = std::move(bytes);
  size_ = bytes_.size();
  if (!parseHeaders()) {
    reset();
    return false;
  }
  return true;
}

// On failure errno tells the cases apart: a nonzero value means the file could not be opened or is
// not a regular file, 0 means its headers were rejected.
bool Image::open(const std::string& path) {
  reset();
  detail::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st;
  // Cleared so that a value found afterwards can be put down to fstat, and not to an earlier call.
  errno = 0;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    bool dir = err == 0 && S_ISDIR(st.st_mode);
    fd.reset();
    // Set after the descriptor is closed, since closing may change errno.
    errno = dir ? EISDIR : (err ? err : EINVAL);
    return false;
  }
  // The descriptor stays open for later reads. The size is the one at this moment.
  fd_ = fd.release();
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (!parseHeaders()) {
    reset();
    errno = 0;
    return false;
  }
  return true;
}

bool Image::readAt(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out) const {
  // Written as a subtraction so that a huge offset or size cannot wrap. It comes before the
  // resize, so a bad size allocates nothing.
  if (offset > size_ || size > size_ - offset) return false;
  out.resize(size);
  if (size == 0) return true;
  if (fd_ < 0) {
    std::memcpy(out.data(), bytes_.data() + offset, size);
    return true;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Reading 0 bytes here means that the file has become shorter since it was opened.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Image::parseHeaders() {
  std::vector<std::uint8_t> b;
  if (!readAt(0, 64, b) || b[0] != 'M' || b[1] != 'Z') return false;
  peOffset_ = u32(&b[0x3C]);
  // The 4-byte signature and the 20-byte file header, so the fields below lie 4 bytes further on
  // than in the file header itself.
  if (!readAt(peOffset_, 24, b) || std::memcmp(b.data(), "PE\0\0", 4) != 0) return false;
  machine_ = u16(&b[4]);
  std::uint32_t sectionCount = u16(&b[6]);
  std::uint32_t optionalSize = u16(&b[20]);
  if (sectionCount > kMaxSections || optionalSize < 2) return false;
  std::uint32_t opt = optionalHeaderOffset();
  if (!readAt(opt, optionalSize, b)) return false;
  std::uint16_t magic = u16(&b[0]);
  if (magic != 0x10B && magic != 0x20B) return false;
  is64_ = magic == 0x20B;
  // PE32+ widens some earlier fields, which moves the directory count 16 bytes on. The fields at
  // 32 to 60 have the same place in both formats.
  std::uint32_t countAt = is64_ ? 108 : 92;
  // This also guarantees that the fixed offsets read below lie inside the buffer.
  if (optionalSize < countAt + 4) return false;
  sectionAlignment_ = u32(&b[32]);
  fileAlignment_ = u32(&b[36]);
  sizeOfImage_ = u32(&b[56]);
  sizeOfHeaders_ = u32(&b[60]);
  directoryCount_ = u32(&b[countAt]);
  directoryOffset_ = opt + countAt + 4;
  // Only the entries that fit in the optional header count.
  std::uint32_t room = (optionalSize - countAt - 4) / 8;
  // Example: a PE32 optional header of 224 bytes leaves (224 - 92 - 4) / 8 = 16 entries.
  if (directoryCount_ > room) directoryCount_ = room;
  sectionTable_ = opt + optionalSize;
  if (!readAt(sectionTable_, static_cast<std::size_t>(sectionCount) * 40, b)) return false;
  sections_.clear();
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = &b[i * 40];
    Section sec;
    // A name of full length has no terminator, so the search for one stops after 8 bytes.
    sec.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
    sec.virtualSize = u32(s + 8);
    sec.virtualAddress = u32(s + 12);
    sec.rawSize = u32(s + 16);
    sec.rawOffset = u32(s + 20);
    sec.characteristics = u32(s + 36);
    // Kept so that withResources can patch this header in place.
    sec.headerOffset = sectionTable_ + i * 40;
    sections_.push_back(sec);
  }
  return true;
}

bool Image::dataDirectory(unsigned index, std::uint32_t& rva, std::uint32_t& size) const {
  std::uint32_t at = dataDirectoryEntryOffset(index);
  std::vector<std::uint8_t> b;
  if (!at || !readAt(at, 8, b)) return false;
  rva = u32(&b[0]);
  size = u32(&b[4]);
  // An entry with a zero address or size counts as absent.
  return rva != 0 && size != 0;
}

// Returns 0 for an entry the header does not have; a present entry lies behind the headers' start,
// so its offset is not 0.
std::uint32_t Image::dataDirectoryEntryOffset(unsigned index) const {
  return index < directoryCount_ ? directoryOffset_ + index * 8 : 0;
}

const Section* Image::sectionOf(std::uint32_t rva) const {
  for (const auto& s : sections_) {
    // A section without a virtual size takes up its raw size.
    std::uint64_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) return &s;
  }
  return nullptr;
}

// Returns -1 unless the whole range is backed by file bytes; the zero-filled tail of a section has
// none. Example: with a section at 0x2000, raw offset 0x600 and raw size 0x400, address 0x2010
// gives 0x610, but with length 0x3F1 it fails, as 0x10 + 0x3F1 exceeds 0x400.
std::int64_t Image::rvaToOffset(std::uint32_t rva, std::uint32_t length) const {
  if (rva < sizeOfHeaders_ && sectionOf(rva) == nullptr) {
    if (static_cast<std::uint64_t>(rva) + length > sizeOfHeaders_) return -1;
    return rva;
  }
  const Section* s = sectionOf(rva);
  if (!s) return -1;
  std::uint64_t inside = rva - s->virtualAddress;
  if (inside + length > s->rawSize) return -1;
  std::uint64_t offset = static_cast<std::uint64_t>(s->rawOffset) + inside;
  if (offset + length > size_) return -1;
  return static_cast<std::int64_t>(offset);
}

// Walks the fixed three levels of type, name and language with nested loops, so a directory that
// points back to an earlier one cannot cause endless recursion. An image without a resource
// directory succeeds with an empty list.
bool Image::resources(std::vector<ResourceEntry>& out) const {
  out.clear();
  std::uint32_t rva = 0, dirSize = 0;
  if (!dataDirectory(kDirectoryResource, rva, dirSize)) return true;
  const Section* s = sectionOf(rva);
  if (!s) return false;
  // The directory's strings and entries may lie anywhere in the rest of its section.
  std::uint32_t inside = rva - s->virtualAddress;
  if (inside >= s->rawSize) return false;
  std::uint32_t length = s->rawSize - inside;
  // Length 0 asks for the start alone; the length is cut to the end of the file below, instead of
  // being refused.
  std::int64_t offset = rvaToOffset(rva, 0);
  if (offset < 0) return false;
  if (static_cast<std::uint64_t>(offset) + length > size_) length = static_cast<std::uint32_t>(size_ - offset);
  std::vector<std::uint8_t> data;
  if (!readAt(static_cast<std::uint64_t>(offset), length, data)) return false;
  ResourceView view{data};

  // Entries may share directories: the directories read are counted as well as the resources.
  std::size_t directories = 0;
  std::vector<std::pair<ResourceId, std::uint32_t>> types;
  if (!readDirectory(view, 0, types)) return false;
  for (const auto& type : types) {
    if ((type.second & 0x80000000u) == 0) return false;
    std::vector<std::pair<ResourceId, std::uint32_t>> names;
    if (++directories > kMaxResources || !readDirectory(view, type.second & 0x7FFFFFFFu, names)) return false;
    for (const auto& name : names) {
      if ((name.second & 0x80000000u) == 0) return false;
      std::vector<std::pair<ResourceId, std::uint32_t>> langs;
      if (++directories > kMaxResources || !readDirectory(view, name.second & 0x7FFFFFFFu, langs)) return false;
      for (const auto& lang : langs) {
        // On the last level the high bit must be clear, as the entry leads to a 16-byte data
        // entry.
        if ((lang.second & 0x80000000u) != 0 || !view.has(lang.second, 16)) return false;
        const std::uint8_t* e = &data[lang.second];
        ResourceEntry entry;
        entry.type = type.first;
        entry.name = name.first;
        // A language given as a string comes out as 0, the number readId sets for names.
        entry.language = lang.first.id;
        // An address in the image, not an offset in the directory. It is not checked here;
        // readResource maps it.
        entry.dataRva = u32(e);
        entry.size = u32(e + 4);
        entry.codePage = u32(e + 8);
        out.push_back(entry);
        if (out.size() > kMaxResources) return false;
      }
    }
  }
  return true;
}

bool Image::readResource(const ResourceEntry& entry, std::vector<std::uint8_t>& data) const {
  std::int64_t offset = rvaToOffset(entry.dataRva, entry.size);
  if (offset < 0) return false;
  return readAt(static_cast<std::uint64_t>(offset), entry.size, data);
}

// One unreadable resource fails the call, and `out` then still holds those read before it.
bool Image::readResources(std::vector<Resource>& out) const {
  out.clear();
  std::vector<ResourceEntry> entries;
  if (!resources(entries)) return false;
  for (const ResourceEntry& e : entries) {
    Resource r;
    r.type = e.type;
    r.name = e.name;
    r.language = e.language;
    r.codePage = e.codePage;
    if (!readResource(e, r.data)) return false;
    out.push_back(std::move(r));
  }
  return true;
}

// Builds the new file in `out`, whose content counts only when the result is true. The directory
// goes into the present ".rsrc" section if that can be reused, else into a new section behind the
// others. Bytes after the insertion point are kept and moved. The image itself stays as it was, so
// its section list describes the old layout throughout.
bool Image::withResources(const std::vector<Resource>& resources, std::vector<std::uint8_t>& out) const {
  const std::uint32_t fa = fileAlignment_, sa = sectionAlignment_;
  if (size_ > kMaxWriteSize || !powerOfTwo(fa) || !powerOfTwo(sa) || fa > 0x10000 || sa < fa) return false;
  const std::uint32_t directoryEntry = dataDirectoryEntryOffset(kDirectoryResource);
  if (directoryEntry == 0) return false;
  std::vector<std::uint8_t> file;
  if (!readAt(0, static_cast<std::size_t>(size_), file)) return false;

  // Where the sections end, in the file and in memory.
  auto extent = [](const Section& s) { return static_cast<std::uint64_t>(std::max(s.virtualSize, s.rawSize)); };
  // No resource bytes go where the headers and the section table (with room for one more) are.
  const std::uint64_t headersEnd = std::max<std::uint64_t>(
      sizeOfHeaders_, sectionTable_ + static_cast<std::uint64_t>(sections_.size() + 1) * kSectionHeaderSize);
  std::uint64_t rawEnd = sizeOfHeaders_, virtualEnd = headersEnd;
  for (const Section& s : sections_) {
    // Sections that run past the end of the file are refused, since the copying below relies on
    // their ranges.
    if (s.rawSize && static_cast<std::uint64_t>(s.rawOffset) + s.rawSize > size_) return false;
    if (s.rawSize) rawEnd = std::max<std::uint64_t>(rawEnd, static_cast<std::uint64_t>(s.rawOffset) + s.rawSize);
    virtualEnd = std::max<std::uint64_t>(virtualEnd, s.virtualAddress + extent(s));
  }
  if (rawEnd > size_ || virtualEnd > 0xFFFFFFFFu) return false;

  // The ".rsrc" section that holds the present directory from its start takes the new one when
  // the new one fits in its place or the section is last (it may grow), clear of the others.
  const Section* home = nullptr;
  std::uint32_t oldRva = 0, oldSize = 0;
  if (dataDirectory(kDirectoryResource, oldRva, oldSize)) {
    const Section* s = sectionOf(oldRva);
    // The new directory is written from the section's first byte, so a section that holds
    // something else before the old one cannot be reused.
    if (s && s->virtualAddress == oldRva && s->name == ".rsrc" && s->rawSize > 0) home = s;
  }
  std::vector<std::uint8_t> blob;
  std::uint32_t sectionRva = 0, headerAt = 0;
  std::uint64_t sectionRaw = 0, rawSize = 0, oldRawSize = 0, cut = 0;  // the new bytes replace [sectionRaw, cut)
  // Whether a place for the new directory, in memory and in the file, is clear of the other sections.
  auto clear = [&](std::uint64_t va, std::uint64_t vsize, std::uint64_t raw, std::uint64_t rsize) {
    for (const Section& s : sections_) {
      if (&s == home) continue;
      // Half-open ranges: [0x1000, 0x2000) and [0x2000, 0x3000) touch but do not overlap.
      if (va < s.virtualAddress + extent(s) && s.virtualAddress < va + vsize) return false;
      if (s.rawSize && raw < static_cast<std::uint64_t>(s.rawOffset) + s.rawSize && s.rawOffset < raw + rsize) return false;
    }
    return true;
  };
  if (home) {
    if (!buildResourceDirectory(resources, home->virtualAddress, blob)) return false;
    const std::uint64_t grown = alignUp(blob.size(), fa);
    const bool fits = home->rawOffset >= headersEnd && blob.size() <= home->rawSize &&
                      clear(home->virtualAddress, home->rawSize, home->rawOffset, home->rawSize);
    const bool last = home->rawOffset >= headersEnd && home->virtualAddress + extent(*home) >= virtualEnd &&
                      static_cast<std::uint64_t>(home->rawOffset) + home->rawSize >= rawEnd &&
                      clear(home->virtualAddress, grown, home->rawOffset, grown);
    if (fits || last) {
      sectionRva = home->virtualAddress;
      headerAt = home->headerOffset;
      sectionRaw = home->rawOffset;
      oldRawSize = home->rawSize;
      cut = sectionRaw + oldRawSize;
      // A directory that fits keeps the old raw size, so nothing behind it moves. Example: 0x350
      // bytes in a 0x600 section leave it at 0x600, while 0x700 bytes in the last section grow it
      // to 0x800 with a file alignment of 0x200.
      rawSize = fits ? oldRawSize : grown;
    }
  }
  if (!headerAt) {
    // A new section after the last one, its header in the free space after the table.
    headerAt = sectionTable_ + static_cast<std::uint32_t>(sections_.size()) * kSectionHeaderSize;
    std::uint64_t firstRaw = sizeOfHeaders_;
    for (const Section& s : sections_) {
      // Sections without file bytes are left out, as their raw offset says nothing about where
      // data begins.
      if (s.rawSize) firstRaw = std::min<std::uint64_t>(firstRaw, s.rawOffset);
    }
    if (sections_.size() + 1 > kMaxSections || headerAt + kSectionHeaderSize > std::min<std::uint64_t>(firstRaw, size_))
      return false;
    for (std::uint32_t i = 0; i < kSectionHeaderSize; ++i) {
      // Nonzero bytes in the free slot belong to something else and must not be overwritten. The
      // check also means that the fields not set below are 0.
      if (file[headerAt + i] != 0) return false;
    }
    const std::uint64_t rva = alignUp(virtualEnd, sa);
    if (rva > 0xFFFFFFFFu) return false;
    sectionRva = static_cast<std::uint32_t>(rva);
    // Built again even if a blob exists, because the data entries contain addresses that depend on
    // the section's place.
    if (!buildResourceDirectory(resources, sectionRva, blob)) return false;
    sectionRaw = alignUp(std::max(rawEnd, headersEnd), fa);
    // The old content ends here, before alignment. Example: with an end of 0x1234 and a file
    // alignment of 0x200, the section starts at 0x1400 and the gap is filled with zeros.
    cut = std::min<std::uint64_t>(std::max(rawEnd, headersEnd), size_);
    rawSize = alignUp(blob.size(), fa);
    // From here on null means a new section. An old section that could not be reused stays in the
    // image and still counts in its size.
    home = nullptr;
  }
  const auto used = static_cast<std::uint32_t>(blob.size());
  const std::uint64_t tailSize = size_ - cut;
  const std::uint64_t newSize = sectionRaw + rawSize + tailSize;
  if (newSize > kMaxWriteSize || sectionRva + rawSize > 0xFFFFFFFFu) return false;

  // Headers and sections before the new bytes, the new bytes, then everything that followed.
  out.assign(static_cast<std::size_t>(newSize), 0);
  // For a reused section this stops before its old bytes, for a new one before the alignment gap.
  std::memcpy(out.data(), file.data(), static_cast<std::size_t>(std::min(sectionRaw, cut)));
  std::memcpy(out.data() + sectionRaw, blob.data(), blob.size());
  if (tailSize) std::memcpy(out.data() + sectionRaw + rawSize, file.data() + cut, static_cast<std::size_t>(tailSize));
  // How far the bytes behind `cut` have moved; 0 when the directory fitted into its old place.
  const std::uint64_t shift = sectionRaw + rawSize - cut;

  std::uint8_t* header = out.data() + headerAt;
  if (!home) {
    std::memcpy(header, ".rsrc\0\0\0", 8);
    put32(header + 12, sectionRva);
    put32(header + 20, static_cast<std::uint32_t>(sectionRaw));
    put32(header + 36, kResourceSectionFlags);
    put16(out.data() + peOffset_ + 6, static_cast<std::uint32_t>(sections_.size() + 1));
  }
  // The virtual size is the exact length of the directory, while the raw size includes the padding
  // to the file alignment.
  put32(header + 8, used);
  put32(header + 16, static_cast<std::uint32_t>(rawSize));

  std::uint64_t imageEnd = sizeOfHeaders_;
  for (const Section& s : sections_) {
    // The reused section is left out because the list still has its old size; its new extent is
    // added after the loop.
    if (&s != home) imageEnd = std::max<std::uint64_t>(imageEnd, s.virtualAddress + extent(s));
  }
  imageEnd = std::max<std::uint64_t>(imageEnd, sectionRva + std::max<std::uint64_t>(used, rawSize));
  if (alignUp(imageEnd, sa) > 0xFFFFFFFFu) return false;
  const std::uint32_t opt = optionalHeaderOffset();
  // The image size must be a multiple of the section alignment: an end of 0x5350 with alignment
  // 0x1000 is stored as 0x6000.
  put32(out.data() + opt + 56, static_cast<std::uint32_t>(alignUp(imageEnd, sa)));
  // The initialized data total changes by the difference. For a new section the old size is 0, so
  // its whole raw size is added.
  put32(out.data() + opt + 8, static_cast<std::uint32_t>(u32(out.data() + opt + 8) + rawSize - oldRawSize));
  put32(out.data() + directoryEntry, sectionRva);
  put32(out.data() + directoryEntry + 4, used);
  // A certificate table (placed by file offset) behind the sections moves with what follows them.
  if (const std::uint32_t certificates = dataDirectoryEntryOffset(kDirectoryCertificates)) {
    const std::uint32_t at = u32(out.data() + certificates);
    // Example: if the bytes from 0x8000 on move by 0x200, a table at 0x8000 is now found at
    // 0x8200. One that starts before `cut` has not moved.
    if (at != 0 && at >= cut) put32(out.data() + certificates, static_cast<std::uint32_t>(at + shift));
  }
  const std::size_t checksumAt = opt + 64;
  // A zero checksum means the file had none, and it stays that way. This step must come last,
  // because the sum covers every byte patched above.
  if (u32(out.data() + checksumAt) != 0) {
    put32(out.data() + checksumAt, 0);
    put32(out.data() + checksumAt, imageChecksum(out));
  }
  return true;
}

}  // namespace pe
}  // namespace vxplatform
