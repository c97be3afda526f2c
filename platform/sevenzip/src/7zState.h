#pragma once
// What a 7z handler keeps between calls.

#include <string>
#include <vector>

#include "7zip/Archive/7z/7zHandler.h"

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
};

}  // namespace N7z
}  // namespace NArchive
