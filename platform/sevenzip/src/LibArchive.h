#pragma once
// The 7z handler's use of libarchive for reading: archive objects over the archive code's streams.

#include <archive.h>

#include <locale.h>
#include <cstddef>
#include <vector>

#include "7zip/IStream.h"

namespace sevenzip {

// Makes libarchive take and give names as UTF-8 (its conversions follow the thread's
// character type) for the scope.
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t m_previous = nullptr;
};

// CRC-32 as the 7z format uses it.
UInt32 crc32(const unsigned char* data, std::size_t size);

// A libarchive reader of the 7z format over bytes [start, end) of an input stream.
class ArchiveReader {
 public:
  ArchiveReader(IInStream* stream, UInt64 start, UInt64 end);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Null when the archive could not be opened.
  struct archive* get() const {
    return m_opened ? m_archive : nullptr;
  }
  // The stream's failure, when a read or seek of it failed; else S_OK.
  HRESULT streamError() const { return m_error; }

 private:
  static la_ssize_t onRead(struct archive* a, void* self, const void** buffer);
  static la_int64_t onSkip(struct archive* a, void* self, la_int64_t request);
  static la_int64_t onSeek(struct archive* a, void* self, la_int64_t offset, int whence);

  IInStream* m_stream;
  UInt64 m_start;
  UInt64 m_size;
  UInt64 m_position = 0;            // within [0, m_size]
  UInt64 m_streamPosition = ~0ull;  // where the stream stands, as an offset of the stream itself
  std::vector<unsigned char> m_buffer;
  HRESULT m_error = S_OK;
  struct archive* m_archive;
  bool m_opened = false;
};

}  // namespace sevenzip
