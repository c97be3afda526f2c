/*
 * Turns the archive handler's calls for each entry into calls on the sink. GetStream reads the
 * entry's path and folder flag from the archive, opens the entry on the sink and hands back a
 * stream that writes to the same sink, so bytes belong to the entry opened last.
 * SetOperationResult then passes the handler's verdict back as an HRESULT. Progress goes to
 * vxprogress on the side.
 */
#include "KSExtractCallback.h"

#include <new>
#include <string>

#include "KSStream.h"
#include "TerminalProgress.h"
#include "win/oleauto.h"

HRESULT CKSExtractCallback::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IArchiveExtractCallback) return E_NOINTERFACE;
  *object = static_cast<IArchiveExtractCallback*>(this);
  AddRef();
  return S_OK;
}

HRESULT CKSExtractCallback::SetTotal(UInt64 total) {
  vxprogress::begin("unpacking", total);
  return S_OK;
}

HRESULT CKSExtractCallback::SetCompleted(const UInt64* completeValue) {
  // A null value leaves the progress where it was and still counts as success.
  if (completeValue) vxprogress::advance(*completeValue);
  return S_OK;
}

HRESULT CKSExtractCallback::GetStream(UInt32 index, ISequentialOutStream** outStream, Int32) {
  if (!outStream) return E_POINTER;
  *outStream = nullptr;
  PROPVARIANT path;
  PropVariantInit(&path);
  const HRESULT asked = m_archive->GetProperty(index, kpidPath, &path);
  // Only lack of memory is returned as it is; any other answer without a string takes the branch
  // below.
  if (asked == E_OUTOFMEMORY) return asked;
  if (path.vt != VT_BSTR || !path.bstrVal || !*path.bstrVal) {
    PropVariantClear(&path);
    const HRESULT hr = m_sink->OpenItem(L"");
    // Even if the sink accepts the empty name, the entry gets no stream.
    return FAILED(hr) ? kItemWithoutPath : E_FAIL;
  }
  {
    std::wstring name(path.bstrVal);
    PROPVARIANT isDir;
    PropVariantInit(&isDir);
    m_archive->GetProperty(index, kpidIsDir, &isDir);
    // A folder "docs" is announced as "docs\". Without a VT_BOOL answer the entry counts as a
    // file.
    if (isDir.vt == VT_BOOL && isDir.boolVal != VARIANT_FALSE) name += L'\\';
    PropVariantClear(&isDir);
    PropVariantClear(&path);
    const HRESULT hr = m_sink->OpenItem(name.c_str());
    if (FAILED(hr)) return hr;
  }
  PropVariantClear(&path);
  auto* stream = new (std::nothrow) CKSOutStream(m_sink);
  if (!stream) return E_OUTOFMEMORY;
  // This reference is the caller's, to be given back with Release.
  stream->AddRef();
  *outStream = stream;
  return S_OK;
}

HRESULT CKSExtractCallback::PrepareOperation(Int32) { return S_OK; }

HRESULT CKSExtractCallback::SetOperationResult(Int32 opRes) {
  return opRes == NArchive::NExtract::NOperationResult::kOK ? S_OK : kItemDataError;
}
