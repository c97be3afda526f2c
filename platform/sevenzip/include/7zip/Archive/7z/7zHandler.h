#pragma once
// The 7z format handler: reads 7z archives (IInArchive) and writes new ones (IOutArchive,
// with its settings through ISetProperties).
//
// Where the system's 7-Zip plug-in is in use (7zip/SystemPlugin.h; Debian's p7zip-full), a new
// handler passes every call to the plug-in's own 7z handler: its reader, its writer (which picks
// BCJ2 for program code by itself) and its answers to the settings. Otherwise the built-in code
// below does the work.
//
// The built-in code:
// Reading: Open finds the archive's signature within maxCheckStartPosition bytes of the
// stream's start and reads its item list; items keep the archive's order, their paths use
// '\' between parts. Extract hands each item's bytes to the callback's stream in order and
// reports data and CRC errors through SetOperationResult.
// Writing: every item is new. Files are stored in folders (coder chains): x86 and x86-64
// program code (PE images, ELF files) through the x86 executable filter and the coder, data
// that does not compress as it is, the rest through the coder alone; a large tree is split
// into several folders that are compressed side by side. Settings: "x" level 0..9 (0 stores),
// "0" method LZMA or LZMA2, "0d" the largest dictionary (the level's own: 64 MiB at 9; a
// folder's own is no larger than the folder), "0fb" fast bytes 5..273, "mt" threads (a count,
// "on" or "off"), "he" header encryption ("off" only: there is no password), "s" solid block
// size ("on" or a byte count: the most bytes of one folder, a larger file alone in one). See 7zWriter.h for the memory it takes.

#include <memory>

#include "7zip/Archive/IArchive.h"
#include "Common/MyCom.h"

namespace NArchive {
namespace N7z {

class CHandler : public IInArchive, public IOutArchive, public ISetProperties, public CMyUnknownImp {
 public:
  CHandler();
  ~CHandler() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }

  HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const UInt64* maxCheckStartPosition,
                                 IArchiveOpenCallback* openCallback) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE GetNumberOfItems(UInt32* numItems) override;
  // kpidPath (VT_BSTR), kpidIsDir (VT_BOOL) and kpidSize (VT_UI8); others VT_EMPTY.
  HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE Extract(const UInt32* indices, UInt32 numItems, Int32 testMode,
                                    IArchiveExtractCallback* extractCallback) override;
  // kpidErrorFlags: the plug-in's flags; the built-in reader refuses what it cannot read in Open (0).
  HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID propID, PROPVARIANT* value) override;

  HRESULT STDMETHODCALLTYPE UpdateItems(ISequentialOutStream* outStream, UInt32 numItems,
                                        IArchiveUpdateCallback* updateCallback) override;
  HRESULT STDMETHODCALLTYPE GetFileTimeType(UInt32* type) override;

  HRESULT STDMETHODCALLTYPE SetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                          UInt32 numProperties) override;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace N7z
}  // namespace NArchive
