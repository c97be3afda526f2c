// Writing a new archive.

#include <algorithm>
#include <string>
#include <vector>

#include "7zState.h"
#include "7zWriter.h"
#include "win/fileapi.h"

namespace NArchive {
namespace N7z {

namespace {

using NewItem = sevenzip::WriteItem;

// value starts as VT_EMPTY, so a callback that returns success without setting anything reads as a
// property the item does not have.
HRESULT propertyOf(IArchiveUpdateCallback* callback, UInt32 index, PROPID id, PROPVARIANT& value) {
  PropVariantInit(&value);
  return callback->GetProperty(index, id, &value);
}

// Asks the callback for an item's properties.
HRESULT describe(IArchiveUpdateCallback* callback, UInt32 index, NewItem& item) {
  // Each property is fetched, its type tested, its content copied and the variant cleared before
  // the next one is asked for, as all of them share one variant.
  Int32 newData = 0;
  Int32 newProperties = 0;
  UInt32 indexInArchive = 0;
  HRESULT hr = callback->GetUpdateItemInfo(index, &newData, &newProperties, &indexInArchive);
  if (FAILED(hr)) return hr;
  // There is no archive to take items from.
  if (!newData || !newProperties) return E_NOTIMPL;

  PROPVARIANT value;
  if (FAILED(hr = propertyOf(callback, index, kpidPath, value))) return hr;
  // Kept in a flag because clearing value frees the string. The refusal comes after the clearing,
  // so nothing leaks.
  const bool named = value.vt == VT_BSTR && value.bstrVal && *value.bstrVal;
  if (named) {
    item.name = value.bstrVal;
    // Names are stored with '/' between their parts; itemOf turns them back when reading.
    std::replace(item.name.begin(), item.name.end(), L'\\', L'/');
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
  // A file must give its size as VT_UI8, since folders are planned from it before the file is
  // opened. A directory may leave it out.
  if (!sized && !item.isDir) return E_INVALIDARG;

  if (FAILED(hr = propertyOf(callback, index, kpidAttrib, value))) return hr;
  item.hasAttributes = value.vt == VT_UI4;
  item.attributes = item.hasAttributes ? value.ulVal : 0;
  PropVariantClear(&value);

  if (FAILED(hr = propertyOf(callback, index, kpidMTime, value))) return hr;
  if (value.vt == VT_FILETIME) {
    // Joins the two 32-bit halves into one 64-bit time. Without a VT_FILETIME the item's mtime is
    // left as it was.
    item.mtime = static_cast<UInt64>(value.filetime.dwHighDateTime) << 32 | value.filetime.dwLowDateTime;
  }
  PropVariantClear(&value);
  return S_OK;
}

}  // namespace

HRESULT CHandler::UpdateItems(ISequentialOutStream* outStream, UInt32 numItems,
                              IArchiveUpdateCallback* updateCallback) {
  if (m_state->plugin) return m_state->pluginUpdate(outStream, numItems, updateCallback);
  if (!outStream || !updateCallback) return E_INVALIDARG;
  const State::Settings& settings = m_state->settings;

  // All items are described before the first byte is written. A missing name or size therefore
  // fails with the output untouched, and SetTotal knows the whole sum.
  std::vector<NewItem> items(numItems);
  UInt64 total = 0;
  for (UInt32 i = 0; i < numItems; ++i) {
    const HRESULT hr = describe(updateCallback, i, items[i]);
    if (FAILED(hr)) return hr;
    // A directory has no data, whatever size the callback gave; counted in, it would keep the
    // progress from reaching the total.
    if (items[i].isDir) items[i].size = 0;
    total += items[i].size;
  }
  HRESULT hr = updateCallback->SetTotal(total);
  if (FAILED(hr)) return hr;

  sevenzip::WriteSettings write;
  write.level = settings.level;
  write.lzma2 = settings.lzma2;
  write.dictionary = settings.dictionary;
  write.fastBytes = settings.fastBytes;
  write.threads = settings.threads;
  write.solidBytes = settings.solidBytes;
  // Called for each file with data, on the thread that called UpdateItems. Directories and empty
  // files are not opened.
  auto open = [updateCallback](UInt32 index, CMyComPtr<ISequentialInStream>& stream) {
    stream.Release();
    return updateCallback->GetStream(index, &stream);
  };
  // Called once a file has been read, which can be before its data is compressed or written.
  // completed is the sum of the sizes read so far.
  auto done = [updateCallback](UInt32, UInt64 completed) {
    const HRESULT result = updateCallback->SetOperationResult(NUpdate::NOperationResult::kOK);
    return FAILED(result) ? result : updateCallback->SetCompleted(&completed);
  };
  if (FAILED(hr = sevenzip::writeArchive(outStream, items, write, open, done))) return hr;
  return S_OK;
}

}  // namespace N7z
}  // namespace NArchive
