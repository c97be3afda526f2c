#pragma once
// Property values and property stores.

#include "win/objbase.h"

typedef unsigned short VARTYPE;

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_BOOL = 11,
  VT_UI4 = 19,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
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
    LPSTR pszVal;
    LPWSTR pwszVal;
    CLSID* puuid;
  };
} PROPVARIANT;
typedef PROPVARIANT* LPPROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;

inline void PropVariantInit(PROPVARIANT* value) { std::memset(value, 0, sizeof(PROPVARIANT)); }
// Frees what the value holds and empties it.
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
