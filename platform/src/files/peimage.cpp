#include "vxplatform/pe_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/posix_file.h"

namespace vxplatform {
namespace pe {
namespace {

constexpr std::uint32_t kMaxSections = 96;
constexpr std::size_t kMaxResources = 65536;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The resource directory as read into memory.
struct ResourceView {
  const std::vector<std::uint8_t>& data;
  bool has(std::uint32_t offset, std::uint32_t length) const {
    return offset <= data.size() && length <= data.size() - offset;
  }
};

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
  if (id.name.empty()) id.name.push_back(u'\0');
  return true;
}

// Reads the entries of the directory at `offset`: (id, raw offset-to-data) pairs.
bool readDirectory(const ResourceView& view, std::uint32_t offset,
                   std::vector<std::pair<ResourceId, std::uint32_t>>& entries) {
  if (!view.has(offset, 16)) return false;
  std::uint32_t count = static_cast<std::uint32_t>(u16(&view.data[offset + 12])) + u16(&view.data[offset + 14]);
  if (!view.has(offset + 16, count * 8)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = &view.data[offset + 16 + i * 8];
    ResourceId id;
    if (!readId(view, u32(e), id)) return false;
    entries.emplace_back(id, u32(e + 4));
  }
  return true;
}

}  // namespace

Image::Image() = default;

Image::~Image() { reset(); }

Image::Image(Image&& other) noexcept { *this = std::move(other); }

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    reset();
    bytes_ = std::move(other.bytes_);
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

void Image::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bytes_.clear();
  size_ = 0;
  sections_.clear();
  directoryCount_ = 0;
}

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

bool Image::open(const std::string& path) {
  reset();
  detail::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st;
  errno = 0;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    bool dir = err == 0 && S_ISDIR(st.st_mode);
    fd.reset();
    errno = dir ? EISDIR : (err ? err : EINVAL);
    return false;
  }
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
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Image::parseHeaders() {
  std::vector<std::uint8_t> b;
  if (!readAt(0, 64, b) || b[0] != 'M' || b[1] != 'Z') return false;
  peOffset_ = u32(&b[0x3C]);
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
  std::uint32_t countAt = is64_ ? 108 : 92;
  if (optionalSize < countAt + 4) return false;
  sectionAlignment_ = u32(&b[32]);
  fileAlignment_ = u32(&b[36]);
  sizeOfImage_ = u32(&b[56]);
  sizeOfHeaders_ = u32(&b[60]);
  directoryCount_ = u32(&b[countAt]);
  directoryOffset_ = opt + countAt + 4;
  // Only the entries that fit in the optional header count.
  std::uint32_t room = (optionalSize - countAt - 4) / 8;
  if (directoryCount_ > room) directoryCount_ = room;
  sectionTable_ = opt + optionalSize;
  if (!readAt(sectionTable_, static_cast<std::size_t>(sectionCount) * 40, b)) return false;
  sections_.clear();
  for (std::uint32_t i = 0; i < sectionCount; ++i) {
    const std::uint8_t* s = &b[i * 40];
    Section sec;
    sec.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
    sec.virtualSize = u32(s + 8);
    sec.virtualAddress = u32(s + 12);
    sec.rawSize = u32(s + 16);
    sec.rawOffset = u32(s + 20);
    sec.characteristics = u32(s + 36);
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
  return rva != 0 && size != 0;
}

std::uint32_t Image::dataDirectoryEntryOffset(unsigned index) const {
  return index < directoryCount_ ? directoryOffset_ + index * 8 : 0;
}

const Section* Image::sectionOf(std::uint32_t rva) const {
  for (const auto& s : sections_) {
    std::uint64_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) return &s;
  }
  return nullptr;
}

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
  std::int64_t offset = rvaToOffset(rva, 0);
  if (offset < 0) return false;
  if (static_cast<std::uint64_t>(offset) + length > size_) length = static_cast<std::uint32_t>(size_ - offset);
  std::vector<std::uint8_t> data;
  if (!readAt(static_cast<std::uint64_t>(offset), length, data)) return false;
  ResourceView view{data};

  std::vector<std::pair<ResourceId, std::uint32_t>> types;
  if (!readDirectory(view, 0, types)) return false;
  for (const auto& type : types) {
    if ((type.second & 0x80000000u) == 0) return false;
    std::vector<std::pair<ResourceId, std::uint32_t>> names;
    if (!readDirectory(view, type.second & 0x7FFFFFFFu, names)) return false;
    for (const auto& name : names) {
      if ((name.second & 0x80000000u) == 0) return false;
      std::vector<std::pair<ResourceId, std::uint32_t>> langs;
      if (!readDirectory(view, name.second & 0x7FFFFFFFu, langs)) return false;
      for (const auto& lang : langs) {
        if ((lang.second & 0x80000000u) != 0 || !view.has(lang.second, 16)) return false;
        const std::uint8_t* e = &data[lang.second];
        ResourceEntry entry;
        entry.type = type.first;
        entry.name = name.first;
        entry.language = lang.first.id;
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

}  // namespace pe
}  // namespace vxplatform
