#pragma once
// The extract callback the archive code calls for each entry: it announces the entry to the
// extractor and hands out the stream for its bytes.

#include "7zip/Archive/IArchive.h"
#include "Common/MyCom.h"
#include "I7zExtract.h"
#include "win/error.h"

// What SetOperationResult answers for an entry whose data or checksum is bad; the extraction
// stops with it.
constexpr HRESULT kItemDataError = HRESULT_FROM_WIN32(ERROR_CRC);
// What GetStream answers for an entry that comes without a usable path (7-Zip's handler gives none
// for a name it cannot hold): the extraction stops with it, and no bytes go anywhere.
constexpr HRESULT kItemWithoutPath = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
// What a run answers for an archive that 7-Zip's handler opened with errors (damaged headers).
constexpr HRESULT kArchiveDamaged = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);

class CKSExtractCallback : public IArchiveExtractCallback, public CMyUnknownImp {
 public:
  // Neither the extractor nor the handler is owned.
  CKSExtractCallback(I7zExtractCallBack* sink, IInArchive* archive) : m_sink(sink), m_archive(archive) {}

  // Only IUnknown and IArchiveExtractCallback: no password is ever offered.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) override;
  HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* completeValue) override;
  // Announces the entry through OpenItem (a folder entry's path ends with '\') and hands out
  // a CKSOutStream; OpenItem's failure is returned with no stream. An entry without a usable
  // path is announced as "" (which OpenItem refuses, completing the entry before) and answered
  // with kItemWithoutPath.
  HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialOutStream** outStream, Int32 askExtractMode) override;
  HRESULT STDMETHODCALLTYPE PrepareOperation(Int32 askExtractMode) override;
  // kItemDataError for any result but kOK.
  HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 opRes) override;

 private:
  I7zExtractCallBack* m_sink;
  IInArchive* m_archive;
};
