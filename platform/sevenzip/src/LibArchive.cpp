/*
 * Feeds libarchive's 7z reader from a byte range of an IInStream. The constructor registers the
 * callbacks before it opens the archive, because opening already reads through them. Skips and
 * seeks only move m_position, which counts from the range's start; the next read repositions the
 * stream if it stands elsewhere. A stream failure is kept in m_error as well as told to
 * libarchive.
 */
#include "LibArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace sevenzip {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;

locale_t utf8Locale() {
  static const locale_t locale = [] {
    locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
    if (!base) return locale_t(nullptr);
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
    // newlocale takes base over when it succeeds, so base is freed here only after a failure. A
    // null result is kept too, and Utf8Names then changes nothing.
    if (!made) ::freelocale(base);
    return made;
  }();
  return locale;
}

struct CrcTable {
  UInt32 values[256];
  CrcTable() {
    for (UInt32 i = 0; i < 256; ++i) {
      UInt32 c = i;
      // Low bit first: i = 128 is shifted down to 1 in seven steps, and the eighth makes
      // values[128] 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      values[i] = c;
    }
  }
};

}  // namespace

// uselocale acts on the calling thread alone, so the object must be destroyed on the thread that
// made it.
Utf8Names::Utf8Names() {
  if (locale_t utf8 = utf8Locale()) m_previous = ::uselocale(utf8);
}

Utf8Names::~Utf8Names() {
  if (m_previous) ::uselocale(m_previous);
}

UInt32 crc32(const unsigned char* data, std::size_t size) {
  static const CrcTable table;
  UInt32 crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table.values[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

ArchiveReader::ArchiveReader(IInStream* stream, UInt64 start, UInt64 end)
    : m_stream(stream), m_start(start), m_size(end > start ? end - start : 0), m_archive(archive_read_new()) {
  if (!m_archive) return;
  archive_read_support_format_7zip(m_archive);
  archive_read_set_callback_data(m_archive, this);
  archive_read_set_read_callback(m_archive, &ArchiveReader::onRead);
  archive_read_set_skip_callback(m_archive, &ArchiveReader::onSkip);
  archive_read_set_seek_callback(m_archive, &ArchiveReader::onSeek);
  m_opened = archive_read_open1(m_archive) == ARCHIVE_OK;
}

ArchiveReader::~ArchiveReader() {
  if (m_archive) archive_read_free(m_archive);
}

la_ssize_t ArchiveReader::onRead(struct archive* a, void* self, const void** buffer) {
  auto* r = static_cast<ArchiveReader*>(self);
  if (r->m_position >= r->m_size) return 0;
  const UInt64 at = r->m_start + r->m_position;
  // m_streamPosition starts as ~0, which matches no offset in the range, so the first read seeks.
  if (r->m_streamPosition != at) {
    const HRESULT hr = r->m_stream->Seek(static_cast<Int64>(at), STREAM_SEEK_SET, nullptr);
    if (hr != S_OK) {
      // A success code other than S_OK becomes E_FAIL, or streamError() would hold a code that
      // passes for success.
      r->m_error = FAILED(hr) ? hr : E_FAIL;
      archive_set_error(a, EIO, "the archive stream cannot be positioned");
      return -1;
    }
    r->m_streamPosition = at;
  }
  if (r->m_buffer.empty()) r->m_buffer.resize(kReadChunk);
  const auto want = static_cast<UInt32>(std::min<UInt64>(r->m_buffer.size(), r->m_size - r->m_position));
  UInt32 got = 0;
  const HRESULT hr = r->m_stream->Read(r->m_buffer.data(), want, &got);
  if (hr != S_OK) {
    r->m_error = FAILED(hr) ? hr : E_FAIL;
    archive_set_error(a, EIO, "the archive stream cannot be read");
    return -1;
  }
  r->m_position += got;
  r->m_streamPosition += got;
  *buffer = r->m_buffer.data();
  return static_cast<la_ssize_t>(got);
}

la_int64_t ArchiveReader::onSkip(struct archive*, void* self, la_int64_t request) {
  auto* r = static_cast<ArchiveReader*>(self);
  const UInt64 step = std::min<UInt64>(request > 0 ? static_cast<UInt64>(request) : 0, r->m_size - r->m_position);
  r->m_position += step;
  return static_cast<la_int64_t>(step);
}

la_int64_t ArchiveReader::onSeek(struct archive* a, void* self, la_int64_t offset, int whence) {
  auto* r = static_cast<ArchiveReader*>(self);
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<la_int64_t>(r->m_position);
  if (whence == SEEK_END) base = static_cast<la_int64_t>(r->m_size);
  const la_int64_t target = base + offset;
  if (target < 0) {
    archive_set_error(a, EINVAL, "seek before the archive's start");
    return ARCHIVE_FATAL;
  }
  // A target past the end stops at m_size: in a range of 100 bytes, SEEK_END with -32 gives 68 and
  // with +5 gives 100.
  r->m_position = std::min<UInt64>(static_cast<UInt64>(target), r->m_size);
  return static_cast<la_int64_t>(r->m_position);
}

}  // namespace sevenzip
