#pragma once
// The packaging tool's 7z extractor: unpacks a 7z archive held in memory, straight into a
// folder or into memory first. A target file in use is moved aside (and deleted at the next
// system start) or, when it cannot be moved, its new content is written beside it and takes
// its place at the next system start. Files whose names end in ".sys" are copied into the
// system's drivers folder as well.
//
// Use: Create7zExtract; ExtractToFolder (or ExtractFileToFolder), or ExtractToMemory followed by
// SaveToFolder once or more; then Destroy whatever the results. Success is exactly S_OK.

#include <string>

#include "Common/MyTypes.h"
#include "win/types.h"

class I7zExtract {
 public:
  // Writes every entry below folder while it is decoded. S_OK when every entry was written;
  // otherwise the first failure (an entry that could not be written, a path that would lead
  // outside the folder or through a link, a file entry over a folder, a data or CRC error). An
  // existing target is replaced only by its entry's complete, checked content: on a failure it
  // stays as it was. A buffer without a 7z archive gives a non-zero result and writes nothing.
  virtual HRESULT ExtractToFolder(const void* data, int size, LPCWSTR folder) = 0;
  // Holds every entry in memory (at most 524,288,000 bytes per entry), as ExtractToFolder
  // otherwise.
  virtual HRESULT ExtractToMemory(const void* data, int size) = 0;
  // Writes the entries held so far below folder, those of each folder together; S_OK or
  // E_FAIL (what was written stays).
  virtual HRESULT SaveToFolder(LPCWSTR folder) = 0;
  // Closes what is open, frees what is held and deletes the object.
  virtual void Destroy() = 0;
  // The relative path of the last entry that could not be written or was refused.
  virtual std::wstring GetFailedItem() = 0;
  // As ExtractToFolder, with the archive read from its file as it is decoded rather than held in
  // memory. A file that cannot be opened, or that ends before its archive does (another process
  // shortened it meanwhile), gives a non-zero result.
  virtual HRESULT ExtractFileToFolder(LPCWSTR archive, LPCWSTR folder) = 0;
  // Why the last failure happened, in words, where it is known (else empty): what the failed
  // entry met, or what is wrong with the archive.
  virtual std::string GetFailureCause() = 0;

 protected:
  ~I7zExtract() = default;
};

// Where the entries of an extraction arrive, one after another.
class I7zExtractCallBack {
 public:
  // A new entry, its path relative to the archive root with '\' between its parts (a
  // folder entry ends with '\'). A failure stops the extraction with it.
  virtual HRESULT OpenItem(LPCWSTR path) = 0;
  // The entry's next bytes. A failure stops the extraction with it.
  virtual HRESULT WriteItem(const void* data, UInt32 size) = 0;

 protected:
  ~I7zExtractCallBack() = default;
};

// A new extractor, or null when it cannot be made.
I7zExtract* Create7zExtract();
