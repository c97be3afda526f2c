#pragma once
// The archive code's stream interfaces.

#include "Common/MyTypes.h"
#include "win/objbase.h"

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

#ifndef STG_E_INVALIDFUNCTION
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#endif

extern const IID IID_ISequentialInStream;
extern const IID IID_ISequentialOutStream;
extern const IID IID_IInStream;
extern const IID IID_IOutStream;
extern const IID IID_IStreamGetSize;

struct ISequentialInStream : public IUnknown {
  // Reads up to size bytes; *processedSize (where given) gets how many. 0 bytes with S_OK
  // means the end of the stream.
  virtual HRESULT STDMETHODCALLTYPE Read(void* data, UInt32 size, UInt32* processedSize) = 0;
};

struct ISequentialOutStream : public IUnknown {
  // Writes up to size bytes; *processedSize (where given) gets how many were taken.
  virtual HRESULT STDMETHODCALLTYPE Write(const void* data, UInt32 size, UInt32* processedSize) = 0;
};

struct IInStream : public ISequentialInStream {
  // Moves the position (STREAM_SEEK_SET, _CUR or _END); *newPosition gets the new one.
  virtual HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) = 0;
};

struct IOutStream : public ISequentialOutStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(UInt64 newSize) = 0;
};

struct IStreamGetSize : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSize(UInt64* size) = 0;
};

VX_COM_INTERFACE(ISequentialInStream, IID_ISequentialInStream, IUnknown)
VX_COM_INTERFACE(ISequentialOutStream, IID_ISequentialOutStream, IUnknown)
VX_COM_INTERFACE(IInStream, IID_IInStream, ISequentialInStream)
VX_COM_INTERFACE(IOutStream, IID_IOutStream, ISequentialOutStream)
VX_COM_INTERFACE(IStreamGetSize, IID_IStreamGetSize, IUnknown)
