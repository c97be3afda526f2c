/*
 * Implements the basic COM calls: apartment bookkeeping, object creation, task memory, GUID text
 * and PROPVARIANT cleanup. A thread must have an open CoInitialize or CoInitializeEx before
 * CoCreateInstance, which looks the class up in a fixed table and passes the request to that
 * class's create function. Strings placed in a PROPVARIANT come from CoTaskMemAlloc, and
 * PropVariantClear returns them through CoTaskMemFree.
 */
#include "win/objbase.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "com/com_internal.h"
#include "win/mmdevice.h"
#include "win/netlistmgr.h"
#include "win/propidl.h"
#include "win/shlobj.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// The calling thread's apartment: how many successful initialisations are open, and its kind.
struct Apartment {
  int count = 0;
  // Has meaning only while count is above 0; the next first initialisation overwrites it.
  DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local Apartment t_apartment;

// COINIT_MULTITHREADED is 0 and cannot be tested as a bit, so the apartment bit decides. Other
// flags are dropped and cannot cause a mode mismatch.
DWORD modelOf(DWORD coInit) { return (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED; }

struct ComClass {
  const CLSID* clsid;
  HRESULT (*create)(REFIID, void**);
};

// Holds addresses of the CLSIDs, not copies, so the table does not depend on the order in which
// source files initialise their constants.
const ComClass kClasses[] = {
    {&CLSID_MMDeviceEnumerator, &vxplatform::createMMDeviceEnumerator},
    {&CLSID_NetworkListManager, &vxplatform::createNetworkListManager},
    {&CLSID_ShellLink, &vxplatform::createShellLink},
    {&CLSID_ActiveDesktop, &vxplatform::createActiveDesktop},
};

// Leaves v untouched when c is not a hex digit.
bool hexValue(wchar_t c, unsigned& v) {
  if (c >= L'0' && c <= L'9') v = static_cast<unsigned>(c - L'0');
  else if (c >= L'a' && c <= L'f') v = static_cast<unsigned>(c - L'a' + 10);
  else if (c >= L'A' && c <= L'F') v = static_cast<unsigned>(c - L'A' + 10);
  else return false;
  return true;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  const DWORD model = modelOf(coInit);
  if (t_apartment.count > 0) {
    // A refused call is not counted, so it must not be paired with CoUninitialize. S_OK and
    // S_FALSE both count and each need one.
    if (t_apartment.model != model) return RPC_E_CHANGED_MODE;
    ++t_apartment.count;
    return S_FALSE;
  }
  t_apartment.count = 1;
  t_apartment.model = model;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Surplus calls are ignored, so the count cannot fall below 0.
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  for (const ComClass& c : kClasses) {
    if (*c.clsid == clsid) return c.create(iid, object);
  }
  return REGDB_E_CLASSNOTREG;
}

// malloc(0) may return null, which a caller would take for lack of memory, so a size of 0 asks for
// one byte.
LPVOID CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

HRESULT CLSIDFromString(LPCWSTR text, LPCLSID clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  const std::wstring s(text);
  // The length is tested first, which makes the fixed positions after it valid to read.
  if (s.size() != 38 || s[0] != L'{' || s[37] != L'}' || s[9] != L'-' || s[14] != L'-' || s[19] != L'-' ||
      s[24] != L'-') {
    return CO_E_CLASSSTRING;
  }
  unsigned char bytes[16];
  size_t pos = 1;
  for (unsigned char& b : bytes) {
    // Hyphens stand only between whole bytes. After four bytes pos is 9, the first hyphen, and
    // moves on to 10.
    if (s[pos] == L'-') ++pos;
    unsigned hi = 0, lo = 0;
    if (!hexValue(s[pos], hi) || !hexValue(s[pos + 1], lo)) return CO_E_CLASSSTRING;
    b = static_cast<unsigned char>(hi << 4 | lo);
    pos += 2;
  }
  GUID g;
  // The text has the most significant digits first, so bytes 00 00 01 46 give Data1 = 0x146 on any
  // byte order. The caller's clsid is written only after all digits have parsed.
  g.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 | static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *clsid = g;
  return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (!value) return E_POINTER;
  switch (value->vt) {
    case VT_LPSTR:
    case VT_LPWSTR:
    case VT_CLSID:
      // These three types keep their pointer in the same union storage, so one member serves to
      // free them all.
      CoTaskMemFree(value->pwszVal);
      break;
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    default:
      break;
  }
  PropVariantInit(value);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
  constexpr int kLength = 39;  // 38 characters and the terminator
  if (!text || cchMax < kLength) return 0;
  char buf[kLength + 1];
  std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  // The loop covers 39 characters, so the terminator is widened along with the text. The returned
  // length counts it too.
  for (int i = 0; i < kLength; ++i) text[i] = static_cast<OLECHAR>(static_cast<unsigned char>(buf[i]));
  return kLength;
}
