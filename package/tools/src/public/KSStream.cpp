/*
 * Two COM streams at the ends of an extraction. The input stream serves the archive from a memory
 * block through a position that Read and Seek share; the output stream passes each write on to the
 * callback and turns exceptions into HRESULTs. Neither keeps a copy, so the block and the callback
 * must outlive them.
 */
#include "KSStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win/error.h"

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

// Null data or a size of zero or less gives an empty stream, whose first Read fails.
CKSInStream::CKSInStream(const void* data, int size)
    : m_data(static_cast<const unsigned char*>(data)), m_size(data && size > 0 ? size : 0) {}

HRESULT CKSInStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IInStream) {
    *object = static_cast<IInStream*>(this);
  } else if (iid == IID_IStreamGetSize) {
    *object = static_cast<IStreamGetSize*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CKSInStream::Read(void* data, UInt32 size, UInt32* processedSize) {
  if (processedSize) *processedSize = 0;
  if (m_position >= m_size) return E_FAIL;
  // With 100 bytes and the position at 90, a request for 64 gives 10 and S_OK; the next read
  // fails.
  const auto n = static_cast<UInt32>(std::min<Int64>(size, m_size - m_position));
  std::memcpy(data, m_data + m_position, n);
  if (processedSize) *processedSize = n;
  m_position += n;
  return S_OK;
}

HRESULT CKSInStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
  Int64 base = 0;
  switch (seekOrigin) {
    case 0: break;
    case 1: base = m_position; break;
    case 2: base = m_size; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // Compared without adding, so a very negative offset cannot overflow. From base 100, -100
  // reaches the start and -101 is refused.
  if (offset < -base) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
  // Far enough past the end, a position stays past it (the buffer is below 2 GiB).
  const Int64 position = offset > INT32_MAX - base ? INT64_C(1) << 32 : base + offset;
  // From base 100, an offset of 2147483600 is above 2147483547, so the position reported and kept
  // is 4294967296.
  if (newPosition) *newPosition = static_cast<UInt64>(position);
  m_position = position;
  return S_OK;
}

HRESULT CKSInStream::GetSize(UInt64* size) {
  if (size) *size = static_cast<UInt64>(m_size);
  return S_OK;
}

HRESULT CKSOutStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  *object = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

HRESULT CKSOutStream::Write(const void* data, UInt32 size, UInt32* processedSize) {
  if (processedSize) *processedSize = 0;
  // The archive code calls this from its own frames: nothing may be thrown through them.
  HRESULT hr = S_OK;
  try {
    if (m_callback) hr = m_callback->WriteItem(data, size);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  // WriteItem reports no partial count: a write counts in full or, on failure, as 0 bytes.
  if (SUCCEEDED(hr) && processedSize) *processedSize = size;
  return hr;
}
