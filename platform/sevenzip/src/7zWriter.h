#pragma once
// Our own writer of the 7z container around liblzma's coders.
//
// Files are grouped into folders (coder chains): program code (PE images and ELF files of
// x86 or x86-64, known by their own header) goes through the x86 executable filter and then
// LZMA (or LZMA2); data that does not compress is stored; the rest is LZMA alone. Program
// code stays in one folder up to 64 MiB (libraries share code across files); other data is
// split into folders of about total / threads (4 to 64 MiB; each file stays whole in one), and
// up to `threads` folders are compressed side by side while the next files are read.
// Memory: the folders in work together take at most kMemoryBudget (encoders, their inputs and
// outputs), one folder at least; a file larger than kMaxBufferedFile is compressed while it is
// read, alone, on the calling thread.

#include <functional>
#include <string>
#include <vector>

#include "7zip/IStream.h"
#include "Common/MyCom.h"

namespace sevenzip {

constexpr UInt64 kMemoryBudget = 2ull << 30;
constexpr UInt64 kMaxBufferedFile = 256ull << 20;

struct WriteSettings {
  int level = 5;       // 0: stored
  bool lzma2 = true;   // else LZMA
  UInt64 dictionary = 0;  // 0: the level's own
  UInt32 fastBytes = 0;   // 0: the level's own
  UInt32 threads = 1;
  UInt64 solidBytes = 0;  // the most bytes of one folder (a larger file is one alone); 0: no limit
};

struct WriteItem {
  std::wstring name;  // parts joined with '/'
  bool isDir = false;
  UInt64 size = 0;
  bool hasAttributes = false;
  UInt32 attributes = 0;
  UInt64 mtime = 0;  // FILETIME; 0: none
};

// Opens item index's data (a file item of non-zero size), asked once per item on the calling
// thread, in the order the writer stores the items.
using OpenItem = std::function<HRESULT(UInt32 index, CMyComPtr<ISequentialInStream>& stream)>;
// Told when item index's data has been read.
using ItemDone = std::function<HRESULT(UInt32 index, UInt64 bytesSoFar)>;

// Writes the archive of items to out. Each item's stream must give exactly its size.
HRESULT writeArchive(ISequentialOutStream* out, const std::vector<WriteItem>& items, const WriteSettings& settings,
                     const OpenItem& open, const ItemDone& done);

// What kind of content a file's first bytes show.
enum class Content { Data, Program };
Content classify(const unsigned char* head, std::size_t size);

}  // namespace sevenzip
