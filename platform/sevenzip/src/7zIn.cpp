// Reading: finding the archive in the stream, its item list, and extraction.

#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "7zState.h"
#include "LibArchive.h"
#include "vxplatform/text.h"

namespace NArchive {
namespace N7z {

namespace {

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The signature header: signature, version (2 bytes), CRC of the next 20 bytes, and those
// 20 bytes (where the header lies).
constexpr std::size_t kSignatureHeaderSize = 32;
// Write takes a 32-bit size, so a larger block is handed over in pieces of at most this many
// bytes.
constexpr UInt32 kWriteChunk = 1u << 30;

UInt32 readLe32(const unsigned char* p) {
  return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16 |
         static_cast<UInt32>(p[3]) << 24;
}

// Reads bytes [0, size) of the stream.
HRESULT readHead(IInStream* stream, std::vector<unsigned char>& out, UInt64 size) {
  // A stream that ends early is no failure: out shrinks to what was read, and findArchive copes
  // with a short buffer.
  out.resize(static_cast<std::size_t>(size));
  HRESULT hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
  // A success code other than S_OK becomes E_FAIL. Passed on as it is, S_FALSE would reach Open's
  // caller and mean that the stream holds no archive.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  std::size_t done = 0;
  while (done < out.size()) {
    UInt32 got = 0;
    hr = stream->Read(out.data() + done, static_cast<UInt32>(std::min<std::size_t>(out.size() - done, 1u << 20)), &got);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  return S_OK;
}

// The first place at or before maxStart where a signature header with a good CRC begins.
bool findArchive(const std::vector<unsigned char>& head, UInt64 maxStart, UInt64& start) {
  // Besides being too short for a header, such a buffer would make the subtraction below wrap
  // around.
  if (head.size() < kSignatureHeaderSize) return false;
  // The last place where a whole header still fits in head: with 100 bytes read and maxStart 100
  // it is min(100, 68) = 68.
  const std::size_t last = static_cast<std::size_t>(std::min<UInt64>(maxStart, head.size() - kSignatureHeaderSize));
  for (std::size_t p = 0; p <= last; ++p) {
    // Jumps to the next '7' at or before last. The loop's ++p then moves on by one when that place
    // turns out to be no header.
    const void* found = std::memchr(head.data() + p, kSignature[0], last - p + 1);
    if (!found) return false;
    p = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - head.data());
    const unsigned char* h = head.data() + p;
    // The signature alone could occur by chance in other data, such as a program in front of the
    // archive. The CRC stored at offset 8 must also match the 20 bytes from offset 12.
    if (std::memcmp(h, kSignature, sizeof(kSignature)) == 0 && sevenzip::crc32(h + 12, 20) == readLe32(h + 8)) {
      start = p;
      return true;
    }
  }
  return false;
}

// The text of a symbolic-link entry, which the archive holds as the entry's data and libarchive
// gives as the entry's link; null for any other entry.
const char* linkTextOf(struct archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFLNK) return nullptr;
  const char* text = archive_entry_symlink_utf8(entry);
  if (!text) text = archive_entry_symlink(entry);
  // A link without text gives an empty string, because null already tells the callers that the
  // entry is no link.
  return text ? text : "";
}

ItemInfo itemOf(struct archive_entry* entry) {
  ItemInfo item;
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  item.path = vxplatform::utf8ToWide(name ? name : "");
  // The handler gives out paths with '\'; describe turns them back to '/' when writing.
  std::replace(item.path.begin(), item.path.end(), L'/', L'\\');
  item.isDir = archive_entry_filetype(entry) == AE_IFDIR;
  while (!item.path.empty() && item.path.back() == L'\\') item.path.pop_back();
  item.size = archive_entry_size_is_set(entry) ? static_cast<UInt64>(archive_entry_size(entry)) : 0;
  // Extract writes the link's text as the item's data, so the size has to be the byte length of
  // that same text. Both take it from linkTextOf.
  if (const char* link = linkTextOf(entry)) item.size = std::strlen(link);
  return item;
}

// What a failed read of libarchive means: the stream's failure, no memory, or otherwise.
HRESULT failureOf(struct archive* a, const sevenzip::ArchiveReader& reader, HRESULT otherwise) {
  // The stream's own error comes first, since libarchive's failure is then only a consequence of
  // it. otherwise is S_FALSE while opening and E_FAIL while extracting.
  if (FAILED(reader.streamError())) return reader.streamError();
  return archive_errno(a) == ENOMEM ? E_OUTOFMEMORY : otherwise;
}

// The stream may take less than it is offered, so the rest is offered again until nothing is left.
HRESULT writeAll(ISequentialOutStream* out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    UInt32 taken = 0;
    const HRESULT hr = out->Write(bytes, static_cast<UInt32>(std::min<std::size_t>(size, kWriteChunk)), &taken);
    if (FAILED(hr)) return hr;
    // Success with nothing taken would repeat this loop without end.
    if (taken == 0) return E_FAIL;
    bytes += taken;
    size -= taken;
  }
  return S_OK;
}

}  // namespace

HRESULT CHandler::Open(IInStream* stream, const UInt64* maxCheckStartPosition, IArchiveOpenCallback* openCallback) {
  if (m_state->plugin) return m_state->pluginOpen(stream, maxCheckStartPosition, openCallback);
  Close();
  if (!stream) return E_INVALIDARG;
  sevenzip::Utf8Names utf8;
  UInt64 end = 0;
  HRESULT hr = stream->Seek(0, STREAM_SEEK_END, &end);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  // Without a limit from the caller the archive has to begin at byte 0; with one, a start at any
  // place up to and including it is accepted.
  const UInt64 maxStart = maxCheckStartPosition ? *maxCheckStartPosition : 0;
  std::vector<unsigned char> head;
  hr = readHead(stream, head, std::min<UInt64>(end, maxStart + kSignatureHeaderSize));
  if (hr != S_OK) return hr;
  UInt64 start = 0;
  // S_FALSE tells the caller that this is no 7z archive, as opposed to a failure of the stream.
  if (!findArchive(head, maxStart, start)) return S_FALSE;

  // The list is gathered apart from m_state and moved there only after libarchive has reached the
  // end. An archive that breaks off halfway leaves the handler closed, not half filled.
  std::vector<ItemInfo> items;
  {
    sevenzip::ArchiveReader reader(stream, start, end);
    struct archive* a = reader.get();
    if (!a) return FAILED(reader.streamError()) ? reader.streamError() : S_FALSE;
    struct archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) items.push_back(itemOf(entry));
    if (r != ARCHIVE_EOF) return failureOf(a, reader, S_FALSE);
  }
  // m_state takes its own reference, which keeps the stream alive for later Extract calls. Those
  // read the archive again from start.
  m_state->stream = stream;
  m_state->start = start;
  m_state->end = end;
  m_state->items = std::move(items);
  return S_OK;
}

HRESULT CHandler::Extract(const UInt32* indices, UInt32 numItems, Int32 testMode,
                          IArchiveExtractCallback* extractCallback) {
  if (m_state->plugin) return m_state->pluginExtract(indices, numItems, testMode, extractCallback);
  if (!extractCallback) return E_INVALIDARG;
  if (!m_state->stream) return E_FAIL;
  if (numItems == 0) return S_OK;
  // The count -1 asks for every item, and indices is then ignored.
  const bool all = numItems == static_cast<UInt32>(-1);
  if (!all && !indices) return E_INVALIDARG;
  const UInt32 count = static_cast<UInt32>(m_state->items.size());
  for (UInt32 i = 0; !all && i < numItems; ++i) {
    // The archive is read forwards once, so the indices must rise strictly: {2, 5} passes, while
    // {5, 2} and {2, 2} are refused.
    if (indices[i] >= count || (i > 0 && indices[i] <= indices[i - 1])) return E_INVALIDARG;
  }

  UInt64 total = 0;
  for (UInt32 i = 0; i < (all ? count : numItems); ++i) total += m_state->items[all ? i : indices[i]].size;
  HRESULT hr = extractCallback->SetTotal(total);
  if (FAILED(hr)) return hr;

  sevenzip::Utf8Names utf8;
  sevenzip::ArchiveReader reader(m_state->stream, m_state->start, m_state->end);
  struct archive* a = reader.get();
  if (!a) return FAILED(reader.streamError()) ? reader.streamError() : E_FAIL;
  UInt64 completed = 0;
  UInt32 next = 0;  // the place in indices of the next item to extract
  // index counts the archive's entries in the order Open listed them. With a selection the loop
  // ends after the last wanted item, so the entries behind it are not read.
  for (UInt32 index = 0; all || next < numItems; ++index) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF || index >= count) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failureOf(a, reader, E_FAIL);
    if (!all) {
      // An unwanted entry needs no further step: the next archive_read_next_header passes over its
      // data.
      if (indices[next] != index) continue;
      ++next;
    }

    Int32 askMode = testMode ? NExtract::NAskMode::kTest : NExtract::NAskMode::kExtract;
    CMyComPtr<ISequentialOutStream> out;
    hr = extractCallback->GetStream(index, &out, askMode);
    if (FAILED(hr)) return hr;
    // No stream while extracting means that the caller does not want the item. In test mode having
    // no stream is normal, and the data is still decoded to check it.
    if (!out && !testMode) askMode = NExtract::NAskMode::kSkip;
    hr = extractCallback->PrepareOperation(askMode);
    if (FAILED(hr)) return hr;

    Int32 result = NExtract::NOperationResult::kOK;
    bool broken = false;  // the archive cannot be read on
    const char* link = linkTextOf(entry);
    if (link && askMode != NExtract::NAskMode::kSkip) {
      // A link comes out as a file that holds its text.
      if (out) {
        hr = writeAll(out, link, std::strlen(link));
        if (FAILED(hr)) return hr;
      }
    } else if (askMode != NExtract::NAskMode::kSkip) {
      // Blocks must follow each other without a gap. out is written strictly in sequence, so after
      // a gap the later bytes would land at the wrong place.
      UInt64 expected = 0;
      for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int d = archive_read_data_block(a, &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d == ARCHIVE_WARN) {
          // A warning is counted against this item alone. broken stays false, and the loop goes on
          // to the next item.
          result = NExtract::NOperationResult::kCRCError;
          break;
        }
        // A decoder that got no memory is no damage of the archive.
        if (d != ARCHIVE_OK && archive_errno(a) == ENOMEM) return E_OUTOFMEMORY;
        if (d != ARCHIVE_OK || offset < 0 || static_cast<UInt64>(offset) != expected) {
          result = NExtract::NOperationResult::kDataError;
          broken = d != ARCHIVE_OK;
          break;
        }
        expected += size;
        if (out) {
          hr = writeAll(out, block, size);
          if (FAILED(hr)) return hr;
        }
      }
    }
    // Our reference goes back before the result is reported, so the callback can finish its file
    // without this function still holding the stream.
    out.Release();
    // A failing stream is returned as its own error and not reported as damage of the item.
    if (broken && FAILED(reader.streamError())) return reader.streamError();
    hr = extractCallback->SetOperationResult(result);
    if (FAILED(hr)) return hr;
    // The callback has heard the item's result by now; as libarchive cannot read on, the remaining
    // items are given up.
    if (broken) return E_FAIL;
    // Skipped and damaged items count with their full listed size too, so that the progress
    // reaches the total given to SetTotal.
    completed += m_state->items[index].size;
    hr = extractCallback->SetCompleted(&completed);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace N7z
}  // namespace NArchive
