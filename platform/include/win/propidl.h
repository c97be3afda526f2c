#pragma once
// Property values and property stores.

#include "win/fileio.h"    // LARGE_INTEGER, ULARGE_INTEGER
#include "win/findfile.h"  // FILETIME
#include "win/objbase.h"
#include "win/oleauto.h"  // BSTR

typedef unsigned short VARTYPE;
typedef ULONG PROPID;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_FILETIME = 64,
  VT_CLSID = 72
};

typedef struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    ULONG ulVal;
    VARIANT_BOOL boolVal;
    LARGE_INTEGER hVal;
    ULARGE_INTEGER uhVal;
    FILETIME filetime;
    BSTR bstrVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    CLSID* puuid;
  };
} PROPVARIANT;
typedef PROPVARIANT* LPPROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;

inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }
// Frees what the value holds (task memory, or a BSTR with SysFreeString) and empties it.
HRESULT PropVariantClear(PROPVARIANT* value);

typedef struct _tagpropertykey {
  GUID fmtid;
  DWORD pid;
} PROPERTYKEY;
typedef const PROPERTYKEY& REFPROPERTYKEY;

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L

extern const IID IID_IPropertyStore;

struct IPropertyStore : public IUnknown {
  // A property the store does not hold gives S_OK with VT_EMPTY.
  virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
};

VX_COM_INTERFACE(IPropertyStore, IID_IPropertyStore, IUnknown)
