#pragma once
// The archive code's handler and callback interfaces: a handler reads an archive (IInArchive)
// or writes one (IOutArchive) and asks its caller's callbacks for what it needs.

#include "7zip/IProgress.h"
#include "7zip/IStream.h"
#include "7zip/PropID.h"

namespace NArchive {
namespace NExtract {
namespace NAskMode {
enum { kExtract = 0, kTest, kSkip };
}
namespace NOperationResult {
enum { kOK = 0, kUnsupportedMethod, kDataError, kCRCError };
}
}  // namespace NExtract
namespace NUpdate {
namespace NOperationResult {
enum { kOK = 0, kError };
}
}  // namespace NUpdate
}  // namespace NArchive

namespace NFileTimeType {
enum EEnum { kWindows, kUnix, kDOS };
}

extern const IID IID_IArchiveOpenCallback;
extern const IID IID_IArchiveExtractCallback;
extern const IID IID_IInArchive;
extern const IID IID_IArchiveUpdateCallback;
extern const IID IID_IArchiveUpdateCallback2;
extern const IID IID_IArchiveUpdateCallbackFile;
extern const IID IID_IOutArchive;
extern const IID IID_ISetProperties;

struct IArchiveOpenCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(const UInt64* files, const UInt64* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* files, const UInt64* bytes) = 0;
};

struct IArchiveExtractCallback : public IProgress {
  // The stream for item index's bytes. A null stream with S_OK: the item is skipped. A failure
  // stops the extraction with it.
  virtual HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialOutStream** outStream, Int32 askExtractMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareOperation(Int32 askExtractMode) = 0;
  // How the item ended (NExtract::NOperationResult); a failure stops the extraction with it.
  virtual HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 opRes) = 0;
};

struct IInArchive : public IUnknown {
  // Reads the archive's list of items. maxCheckStartPosition: how far into the stream the
  // archive may begin (null: at its start only). S_FALSE when the stream holds no archive of
  // this kind.
  virtual HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const UInt64* maxCheckStartPosition,
                                         IArchiveOpenCallback* openCallback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfItems(UInt32* numItems) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) = 0;
  // Extracts the items of the ascending list indices, or all of them when numItems is
  // (UInt32)-1; testMode non-zero decodes and checks without writing.
  virtual HRESULT STDMETHODCALLTYPE Extract(const UInt32* indices, UInt32 numItems, Int32 testMode,
                                            IArchiveExtractCallback* extractCallback) = 0;
  // A property of the opened archive as a whole (kpidErrorFlags: what is wrong with it).
  virtual HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID propID, PROPVARIANT* value) = 0;
};

struct IArchiveUpdateCallback : public IProgress {
  virtual HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(UInt32 index, Int32* newData, Int32* newProperties,
                                                      UInt32* indexInArchive) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(UInt32 index, ISequentialInStream** inStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOperationResult(Int32 operationResult) = 0;
};

struct IArchiveUpdateCallback2 : public IArchiveUpdateCallback {
  virtual HRESULT STDMETHODCALLTYPE GetVolumeSize(UInt32 index, UInt64* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolumeStream(UInt32 index, ISequentialOutStream** volumeStream) = 0;
};

namespace NUpdateNotifyOp {
enum { kAdd = 0, kUpdate, kAnalyze };
}

// Asked of an update callback by a handler that reads the start of a file before it packs it
// (to choose a filter by the file's header).
struct IArchiveUpdateCallbackFile : public IUnknown {
  // The stream of item index's bytes, for the operation notifyOp (NUpdateNotifyOp).
  virtual HRESULT STDMETHODCALLTYPE GetStream2(UInt32 index, ISequentialInStream** inStream, UInt32 notifyOp) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReportOperation(UInt32 indexType, UInt32 index, UInt32 notifyOp) = 0;
};

struct IOutArchive : public IUnknown {
  // Writes a new archive of numItems items to outStream, asking updateCallback for each.
  virtual HRESULT STDMETHODCALLTYPE UpdateItems(ISequentialOutStream* outStream, UInt32 numItems,
                                                IArchiveUpdateCallback* updateCallback) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileTimeType(UInt32* type) = 0;
};

struct ISetProperties : public IUnknown {
  // Settings as names and values; E_INVALIDARG for a name or value the handler does not take.
  virtual HRESULT STDMETHODCALLTYPE SetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                                  UInt32 numProperties) = 0;
};

VX_COM_INTERFACE(IArchiveOpenCallback, IID_IArchiveOpenCallback, IUnknown)
VX_COM_INTERFACE(IArchiveExtractCallback, IID_IArchiveExtractCallback, IProgress)
VX_COM_INTERFACE(IInArchive, IID_IInArchive, IUnknown)
VX_COM_INTERFACE(IArchiveUpdateCallback, IID_IArchiveUpdateCallback, IProgress)
VX_COM_INTERFACE(IArchiveUpdateCallback2, IID_IArchiveUpdateCallback2, IArchiveUpdateCallback)
VX_COM_INTERFACE(IArchiveUpdateCallbackFile, IID_IArchiveUpdateCallbackFile, IUnknown)
VX_COM_INTERFACE(IOutArchive, IID_IOutArchive, IUnknown)
VX_COM_INTERFACE(ISetProperties, IID_ISetProperties, IUnknown)
