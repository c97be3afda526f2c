#pragma once
// COM basics: GUIDs, IUnknown, apartments, object creation and task memory.
// Objects are created from the classes the layer carries (CLSID_MMDeviceEnumerator, ...).

#include <cstring>

#include "win/types.h"

#ifndef WINAPI
#define WINAPI
#endif
#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

extern const IID IID_IUnknown;

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

namespace vxplatform {
// What the layer knows of a COM interface (it stands where Windows has __uuidof): its IID, and
// Base, the interface it extends. Each interface header declares it with VX_COM_INTERFACE.
template <typename Interface>
struct ComInterface;
template <>
struct ComInterface<IUnknown> {
  static const IID& iid() { return IID_IUnknown; }
};
}  // namespace vxplatform

// Declares Interface's IID and the interface it extends directly; used at global scope.
#define VX_COM_INTERFACE(Interface, interfaceIid, Extends)   \
  namespace vxplatform {                                     \
  template <>                                                \
  struct ComInterface<Interface> {                           \
    using Base = Extends;                                    \
    static const IID& iid() { return interfaceIid; }         \
  };                                                         \
  }

#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

typedef enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Joins the calling thread to an apartment: S_OK, S_FALSE when it already is in that kind,
// RPC_E_CHANGED_MODE when it is in the other kind. Each success needs one CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// CoInitializeEx with COINIT_APARTMENTTHREADED.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Creates an object of a class the layer carries; CO_E_NOTINITIALIZED outside an apartment,
// REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

LPVOID CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(LPVOID block);

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid);
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case, with its terminator) and returns
// the number of characters written with the terminator; 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);

// A new random GUID (version 4).
HRESULT CoCreateGuid(GUID* guid);
