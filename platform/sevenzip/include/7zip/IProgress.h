#pragma once
// Progress reports of the archive code's long operations.

#include "Common/MyTypes.h"
#include "win/objbase.h"

extern const IID IID_IProgress;

struct IProgress : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(UInt64 total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompleted(const UInt64* completeValue) = 0;
};

VX_COM_INTERFACE(IProgress, IID_IProgress, IUnknown)
