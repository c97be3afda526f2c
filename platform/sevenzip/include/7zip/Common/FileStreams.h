#pragma once
// File streams of the archive code, over the platform's file handles.

#include "7zip/IStream.h"
#include "Common/MyCom.h"
#include "win/types.h"

// Reads a file.
class CInFileStream : public IInStream, public IStreamGetSize, public CMyUnknownImp {
 public:
  CInFileStream() = default;
  ~CInFileStream() override;

  // Opens an existing file for reading, shared for reading; false when it cannot be opened.
  bool Open(const wchar_t* fileName);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }

  HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processedSize) override;
  HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override;
  HRESULT STDMETHODCALLTYPE GetSize(UInt64* size) override;

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Writes a file; the file closes with the stream's last reference or with Close.
class COutFileStream : public IOutStream, public CMyUnknownImp {
 public:
  COutFileStream() = default;
  ~COutFileStream() override;

  // Creates the file for writing, shared for reading: anew, replacing an existing file, when
  // createAlways is true, else only when no such file exists. False when it cannot be created.
  bool Create(const wchar_t* fileName, bool createAlways);
  HRESULT Close();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return addRefImp(); }
  ULONG STDMETHODCALLTYPE Release() override { return releaseImp(); }

  HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processedSize) override;
  HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(UInt64 newSize) override;

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
};
