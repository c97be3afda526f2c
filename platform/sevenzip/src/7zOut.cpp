// Writing a new archive.

#include <archive_entry.h>

#include <algorithm>
#include <string>
#include <vector>

#include "7zState.h"
#include "LibArchive.h"
#include "vxplatform/text.h"
#include "win/fileapi.h"

namespace NArchive {
namespace N7z {

namespace {

constexpr UInt32 kReadChunk = 1u << 20;
// The coder's dictionary at each level.
constexpr UInt64 kLevelDictionary[10] = {1ull << 18, 1ull << 20, 1ull << 21, 1ull << 22, 1ull << 22,
                                         1ull << 23, 1ull << 23, 1ull << 24, 1ull << 25, 1ull << 26};
// 100 ns steps from 1601 to 1970.
constexpr UInt64 kUnixEpochInFileTime = 116444736000000000ull;
constexpr UInt64 kFileTimePerSecond = 10000000ull;

struct NewItem {
  std::string name;  // UTF-8, parts joined with '/'
  bool isDir = false;
  UInt64 size = 0;
  UInt32 attributes = 0;
  UInt64 mtime = 0;  // FILETIME; 0: none
};

HRESULT propertyOf(IArchiveUpdateCallback* callback, UInt32 index, PROPID id, PROPVARIANT& value) {
  PropVariantInit(&value);
  return callback->GetProperty(index, id, &value);
}

// Asks the callback for an item's properties.
HRESULT describe(IArchiveUpdateCallback* callback, UInt32 index, NewItem& item) {
  Int32 newData = 0;
  Int32 newProperties = 0;
  UInt32 indexInArchive = 0;
  HRESULT hr = callback->GetUpdateItemInfo(index, &newData, &newProperties, &indexInArchive);
  if (FAILED(hr)) return hr;
  // There is no archive to take items from.
  if (!newData || !newProperties) return E_NOTIMPL;

  PROPVARIANT value;
  if (FAILED(hr = propertyOf(callback, index, kpidPath, value))) return hr;
  const bool named = value.vt == VT_BSTR && value.bstrVal && *value.bstrVal;
  if (named) {
    std::wstring path(value.bstrVal);
    std::replace(path.begin(), path.end(), L'\\', L'/');
    item.name = vxplatform::wideToUtf8(path);
  }
  PropVariantClear(&value);
  if (!named) return E_INVALIDARG;

  if (FAILED(hr = propertyOf(callback, index, kpidIsDir, value))) return hr;
  item.isDir = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
  PropVariantClear(&value);

  if (FAILED(hr = propertyOf(callback, index, kpidSize, value))) return hr;
  const bool sized = value.vt == VT_UI8;
  item.size = sized ? value.uhVal.QuadPart : 0;
  PropVariantClear(&value);
  if (!sized && !item.isDir) return E_INVALIDARG;

  if (FAILED(hr = propertyOf(callback, index, kpidAttrib, value))) return hr;
  item.attributes = value.vt == VT_UI4 ? value.ulVal : 0;
  PropVariantClear(&value);

  if (FAILED(hr = propertyOf(callback, index, kpidMTime, value))) return hr;
  if (value.vt == VT_FILETIME) {
    item.mtime = static_cast<UInt64>(value.filetime.dwHighDateTime) << 32 | value.filetime.dwLowDateTime;
  }
  PropVariantClear(&value);
  return S_OK;
}

struct EntryDeleter {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

HRESULT writeHeader(struct archive* a, const NewItem& item) {
  std::unique_ptr<struct archive_entry, EntryDeleter> entry(archive_entry_new());
  if (!entry) return E_OUTOFMEMORY;
  archive_entry_set_pathname_utf8(entry.get(), item.name.c_str());
  archive_entry_set_filetype(entry.get(), item.isDir ? AE_IFDIR : AE_IFREG);
  const bool readOnly = (item.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  archive_entry_set_perm(entry.get(), item.isDir ? 0755 : (readOnly ? 0444 : 0644));
  archive_entry_set_size(entry.get(), item.isDir ? 0 : static_cast<la_int64_t>(item.size));
  if (item.mtime >= kUnixEpochInFileTime) {
    const UInt64 since = item.mtime - kUnixEpochInFileTime;
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(since / kFileTimePerSecond),
                            static_cast<long>(since % kFileTimePerSecond * 100));
  }
  return archive_write_header(a, entry.get()) == ARCHIVE_OK ? S_OK : E_FAIL;
}

// Copies an item's data from the callback's stream; the stream must give exactly size bytes.
HRESULT writeData(struct archive* a, IArchiveUpdateCallback* callback, UInt32 index, UInt64 size,
                  std::vector<unsigned char>& buffer) {
  CMyComPtr<ISequentialInStream> in;
  HRESULT hr = callback->GetStream(index, &in);
  if (FAILED(hr)) return hr;
  if (!in) return E_FAIL;
  UInt64 done = 0;
  for (;;) {
    UInt32 got = 0;
    hr = in->Read(buffer.data(), static_cast<UInt32>(buffer.size()), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    done += got;
    if (done > size) return E_FAIL;
    const unsigned char* p = buffer.data();
    for (size_t left = got; left > 0;) {
      const la_ssize_t taken = archive_write_data(a, p, left);
      if (taken <= 0) return E_FAIL;
      p += taken;
      left -= static_cast<size_t>(taken);
    }
  }
  return done == size ? S_OK : E_FAIL;
}

}  // namespace

HRESULT CHandler::UpdateItems(ISequentialOutStream* outStream, UInt32 numItems,
                              IArchiveUpdateCallback* updateCallback) {
  if (!outStream || !updateCallback) return E_INVALIDARG;
  const State::Settings& settings = m_state->settings;
  if (settings.dictionary && settings.dictionary != kLevelDictionary[settings.level]) return E_INVALIDARG;

  sevenzip::Utf8Names utf8;
  std::vector<NewItem> items(numItems);
  UInt64 total = 0;
  for (UInt32 i = 0; i < numItems; ++i) {
    const HRESULT hr = describe(updateCallback, i, items[i]);
    if (FAILED(hr)) return hr;
    total += items[i].size;
  }
  HRESULT hr = updateCallback->SetTotal(total);
  if (FAILED(hr)) return hr;

  sevenzip::ArchiveWriter writer(outStream);
  if (!writer.open(settings.lzma2 ? "lzma2" : "lzma1", settings.level)) return E_FAIL;
  auto failure = [&writer](HRESULT hr) { return FAILED(writer.streamError()) ? writer.streamError() : hr; };
  std::vector<unsigned char> buffer(kReadChunk);
  UInt64 completed = 0;
  for (UInt32 i = 0; i < numItems; ++i) {
    const NewItem& item = items[i];
    if (FAILED(hr = writeHeader(writer.get(), item))) return failure(hr);
    if (!item.isDir && FAILED(hr = writeData(writer.get(), updateCallback, i, item.size, buffer))) return failure(hr);
    if (FAILED(hr = updateCallback->SetOperationResult(NUpdate::NOperationResult::kOK))) return hr;
    completed += item.size;
    if (FAILED(hr = updateCallback->SetCompleted(&completed))) return hr;
  }
  return writer.close() ? S_OK : failure(E_FAIL);
}

}  // namespace N7z
}  // namespace NArchive
