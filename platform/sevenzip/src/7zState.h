#pragma once
// What a 7z handler keeps between calls.

#include <string>
#include <vector>

#include "7zip/Archive/7z/7zHandler.h"

namespace sevenzip {
class Plugin;
}

namespace NArchive {
namespace N7z {

// An item of the opened archive.
struct ItemInfo {
  std::wstring path;  // parts joined with '\'
  bool isDir = false;
  UInt64 size = 0;
};

struct CHandler::State {
  using Item = ItemInfo;
  // The settings for writing.
  struct Settings {
    int level = 5;
    bool lzma2 = true;
    UInt64 dictionary = 0;  // 0: the level's own
    UInt32 fastBytes = 0;   // 0: the level's own
    UInt32 threads = 1;
    UInt64 solidBytes = 0;  // the most bytes of one folder; 0: no limit
  };

  // The opened archive: the stream, where the archive begins in it and where the stream ends.
  CMyComPtr<IInStream> stream;
  UInt64 start = 0;
  UInt64 end = 0;
  std::vector<Item> items;
  Settings settings;

  // The plug-in's 7z handler doing the work where the plug-in is in use; else null.
  const sevenzip::Plugin* plugin = nullptr;
  CMyComPtr<IInArchive> pluginIn;
  CMyComPtr<IOutArchive> pluginOut;
  CMyComPtr<ISetProperties> pluginSettings;

  // Makes the plug-in's handler; false (the built-in code then) where there is none.
  bool usePlugin();
  HRESULT pluginOpen(IInStream* stream, const UInt64* maxCheckStartPosition, IArchiveOpenCallback* openCallback);
  HRESULT pluginGetProperty(UInt32 index, PROPID propID, PROPVARIANT* value);
  HRESULT pluginArchiveProperty(PROPID propID, PROPVARIANT* value);
  HRESULT pluginExtract(const UInt32* indices, UInt32 numItems, Int32 testMode, IArchiveExtractCallback* callback);
  HRESULT pluginUpdate(ISequentialOutStream* outStream, UInt32 numItems, IArchiveUpdateCallback* updateCallback);
  HRESULT pluginSetProperties(const wchar_t* const* names, const PROPVARIANT* values, UInt32 numProperties);
};

}  // namespace N7z
}  // namespace NArchive
