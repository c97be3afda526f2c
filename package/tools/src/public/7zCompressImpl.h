#pragma once
// The 7z compressor over the archive code's 7z handler: it lists the files and answers the
// handler's questions about them through the update callback.

#include <string>
#include <unordered_map>
#include <vector>

#include "7zip/Archive/IArchive.h"
#include "7zip/Common/FileStreams.h"
#include "Common/MyCom.h"
#include "I7zCompress.h"
#include "atl/atlstr.h"

class C7zCompressImpl : public I7zCompress, public IArchiveUpdateCallback2, public CMyUnknownImp {
 public:
  C7zCompressImpl() = default;

  void SetRoot(LPCWSTR root) override;
  HRESULT AddFile(LPCWSTR path) override;
  HRESULT AddFolder(LPCWSTR folder) override;
  HRESULT AddFileAs(LPCWSTR path, LPCWSTR name) override;
  HRESULT Compress(LPCWSTR archivePath) override;
  // Both faces share one count.
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }

  // The update callback: only IUnknown and IArchiveUpdateCallback2 are answered (so no
  // password is ever offered).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) override;
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* completeValue) override;
  HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(UInt32 index, Int32* newData, Int32* newProperties,
                                              UInt32* indexInArchive) override;
  // Path (below the root), no folder flag, the file's current size, attribute 128 and zero
  // times; other properties are left empty.
  HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialInStream** inStream) override;
  HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 operationResult) override;
  HRESULT STDMETHODCALLTYPE GetVolumeSize(UInt32 index, UInt64* size) override;
  HRESULT STDMETHODCALLTYPE GetVolumeStream(UInt32 index, ISequentialOutStream** volumeStream) override;

 private:
  ~C7zCompressImpl() override = default;
  // Writes the archive into the file and closes it.
  HRESULT writeArchive(IOutArchive* archive, COutFileStream* outFile, ULONG threads);

  // One listed file: where its bytes are read, its item name, and whether it lies below the root
  // under that name (then it is opened below the root, no part through a link).
  struct Listed {
    CStringW path;
    CStringW name;
    bool belowRoot = false;
  };
  // Opens the listed file for reading, a regular file only, not through a link; -1 after saying why.
  int openListed(UInt32 index);
  // Lists the file under the name; a name listed already takes the new file.
  void list(LPCWSTR path, const CStringW& name, bool belowRoot);

  CStringW m_root;
  int m_rootFd = -1;  // the root, open while Compress runs
  std::vector<Listed> m_files;
  // The place in m_files of each name, '\' and '/' as one separator.
  std::unordered_map<std::wstring, std::size_t> m_names;
};
