/*
 * Wraps Win32 file handles as COM-style streams, one class for reading and one for writing. Open
 * or Create must succeed before data moves; each first closes a handle the object still holds, so
 * an object can be used for one file after another. Reads, writes and seeks share the handle's
 * single file position. Failed Win32 calls come back as HRESULTs, except in Open and Create, which
 * return false and leave the cause in GetLastError.
 */
#include "7zip/Common/FileStreams.h"

#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/kernel.h"

namespace {

HRESULT lastErrorResult() {
  // HRESULT_FROM_WIN32(0) is S_OK, so a failed call that set no error code would pass for success;
  // E_FAIL prevents that. Error 5 becomes 0x80070005.
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT seekFile(HANDLE file, Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
  if (seekOrigin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  // The origin goes through unconverted because STREAM_SEEK_SET, CUR and END have the same values
  // (0, 1, 2) as FILE_BEGIN, FILE_CURRENT and FILE_END.
  if (!SetFilePointerEx(file, distance, &position, seekOrigin)) return lastErrorResult();
  if (newPosition) *newPosition = static_cast<UInt64>(position.QuadPart);
  return S_OK;
}

void closeFile(HANDLE& file) {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Resetting the caller's handle makes a repeated close harmless.
  file = INVALID_HANDLE_VALUE;
}

}  // namespace

CInFileStream::~CInFileStream() { closeFile(m_file); }

bool CInFileStream::Open(const wchar_t* fileName) {
  closeFile(m_file);
  m_file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_file != INVALID_HANDLE_VALUE;
}

HRESULT CInFileStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IInStream || iid == IID_ISequentialInStream) {
    *object = static_cast<IInStream*>(this);
  } else if (iid == IID_IStreamGetSize) {
    *object = static_cast<IStreamGetSize*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CInFileStream::Read(void* data, UInt32 size, UInt32* processedSize) {
  if (processedSize) *processedSize = 0;
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, so the caller sees S_OK and a count of
  // 0.
  if (!ReadFile(m_file, data, size, &read, nullptr)) return lastErrorResult();
  if (processedSize) *processedSize = read;
  return S_OK;
}

HRESULT CInFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
  return seekFile(m_file, offset, seekOrigin, newPosition);
}

HRESULT CInFileStream::GetSize(UInt64* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(m_file, &value)) return lastErrorResult();
  if (size) *size = static_cast<UInt64>(value.QuadPart);
  return S_OK;
}

COutFileStream::~COutFileStream() { closeFile(m_file); }

bool COutFileStream::Create(const wchar_t* fileName, bool createAlways) {
  closeFile(m_file);
  m_file = CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, createAlways ? CREATE_ALWAYS : CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_file != INVALID_HANDLE_VALUE;
}

HRESULT COutFileStream::Close() {
  if (m_file == INVALID_HANDLE_VALUE) return S_OK;
  const BOOL closed = CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  // Unlike the destructor, this reports a failed close.
  return closed ? S_OK : lastErrorResult();
}

HRESULT COutFileStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IOutStream || iid == IID_ISequentialOutStream) {
    *object = static_cast<IOutStream*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT COutFileStream::Write(const void* data, UInt32 size, UInt32* processedSize) {
  if (processedSize) *processedSize = 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(m_file, data, size, &written, nullptr);
  // Set on failure too, so the caller gets whatever count WriteFile reported.
  if (processedSize) *processedSize = written;
  return ok ? S_OK : lastErrorResult();
}

HRESULT COutFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
  return seekFile(m_file, offset, seekOrigin, newPosition);
}

HRESULT COutFileStream::SetSize(UInt64 newSize) {
  UInt64 position = 0;
  HRESULT hr = Seek(0, STREAM_SEEK_CUR, &position);
  if (hr != S_OK) return hr;
  // SetEndOfFile cuts or extends at the current position, hence the move there and back. With
  // position 100 and newSize 40, the file ends at 40 and the position returns to 100, past the
  // end.
  hr = Seek(static_cast<Int64>(newSize), STREAM_SEEK_SET, nullptr);
  if (hr != S_OK) return hr;
  const bool cut = SetEndOfFile(m_file) != FALSE;
  // Taken before the seek back, which could overwrite the last error.
  hr = cut ? S_OK : lastErrorResult();
  const HRESULT back = Seek(static_cast<Int64>(position), STREAM_SEEK_SET, nullptr);
  return hr != S_OK ? hr : back;
}
