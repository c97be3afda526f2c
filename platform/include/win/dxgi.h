#pragma once
// DXGI: the graphics adapters of the machine, from /sys/class/drm (vxplatform/testing/sysinfo.h).

#include "win/objbase.h"
#include "win/types.h"

#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)

typedef std::size_t SIZE_T;

#ifndef VX_LUID_DEFINED
#define VX_LUID_DEFINED
typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;
#endif

typedef struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

extern const IID IID_IDXGIObject;
extern const IID IID_IDXGIAdapter;
extern const IID IID_IDXGIFactory;
extern const IID IID_IDXGIFactory1;

struct IDXGIObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) = 0;
};

struct IDXGIAdapter : public IDXGIObject {
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGIFactory : public IDXGIObject {
  // The adapter of that index, or DXGI_ERROR_NOT_FOUND past the last one.
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT adapter, IDXGIAdapter** result) = 0;
};

struct IDXGIFactory1 : public IDXGIFactory {};

VX_COM_INTERFACE(IDXGIObject, IID_IDXGIObject, IUnknown)
VX_COM_INTERFACE(IDXGIAdapter, IID_IDXGIAdapter, IDXGIObject)
VX_COM_INTERFACE(IDXGIFactory, IID_IDXGIFactory, IDXGIObject)
VX_COM_INTERFACE(IDXGIFactory1, IID_IDXGIFactory1, IDXGIFactory)

// Creates a factory that answers for IDXGIFactory or IDXGIFactory1.
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
