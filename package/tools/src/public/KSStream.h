#pragma once
// The streams an extraction hands to the archive code: the archive's bytes in the caller's
// memory, and each entry's bytes on their way to the extractor.

#include "7zip/IStream.h"
#include "Common/MyCom.h"
#include "I7zExtract.h"

// Reads the caller's bytes in place (not copied, not owned).
class CKSInStream : public IInStream, public IStreamGetSize, public CMyUnknownImp {
 public:
  CKSInStream(const void* data, int size);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  // E_FAIL at or past the end.
  HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processedSize) override;
  // A position past the end is taken (the next read fails); one before the start is refused.
  HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override;
  HRESULT STDMETHODCALLTYPE GetSize(UInt64* size) override;

 private:
  const unsigned char* m_data;
  Int64 m_position = 0;
  Int32 m_size;
};

// Forwards an entry's bytes to the extractor's WriteItem.
class CKSOutStream : public ISequentialOutStream, public CMyUnknownImp {
 public:
  explicit CKSOutStream(I7zExtractCallBack* callback) : m_callback(callback) {}
  ~CKSOutStream() override = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }
  HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processedSize) override;

 private:
  I7zExtractCallBack* m_callback;
};
