#pragma once
// The packaging tool's 7z compressor: packs files below one root folder into a new 7z
// archive (LZMA, level 9, 64 MiB dictionary, one solid block, nothing encrypted).
//
// Use: Create7zCompress, SetRoot once, AddFile and AddFolder with full paths, Compress, then
// Release the creator's reference (also instead of Compress when the caller gives up).

#include "win/types.h"

class I7zCompress {
 public:
  // The root folder; item names are the files' paths below it. A separator is added when the
  // root does not end with one.
  virtual void SetRoot(LPCWSTR root) = 0;
  // Lists a file (not looked at now). E_FAIL when it is not below the root; a file listed
  // already is not listed again (S_OK). Paths compare as the file system compares names.
  virtual HRESULT AddFile(LPCWSTR path) = 0;
  // Lists every file of the folder's tree that is neither hidden nor in a hidden folder. The
  // walk never leaves the folder: links (to files or folders) and pipes, sockets and devices
  // are left out, each with a line naming it. E_FAIL when the folder cannot be listed, a file
  // is refused, or a name holds a backslash (named on a line); what was listed stays.
  virtual HRESULT AddFolder(LPCWSTR folder) = 0;
  // Writes the archive, replacing any file of that name once the new archive is complete.
  // E_FAIL when nothing is listed, a listed file cannot be read, or the archive cannot be
  // written; the file at the path is then left as it was.
  virtual HRESULT Compress(LPCWSTR archivePath) = 0;
  // Gives a reference back; returns how many remain. The object goes with the last one.
  virtual ULONG Release() = 0;
  // Lists a file under an item name of the caller's (its path need not be below the root). A
  // name listed already, by AddFile or AddFolder too, now takes this file. E_FAIL for an empty
  // name.
  virtual HRESULT AddFileAs(LPCWSTR path, LPCWSTR name) = 0;

 protected:
  ~I7zCompress() = default;
};

// A new compressor holding one reference for the caller; null when it cannot be made.
I7zCompress* Create7zCompress();
