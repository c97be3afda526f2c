// The handler's faces, its item properties and its settings.

#include <algorithm>
#include <cwctype>
#include <string>
#include <thread>

#include "7zState.h"
#include "win/oleauto.h"

namespace NArchive {
namespace N7z {

namespace {

// Upper bound for the "mt" setting: larger numbers are cut to it, and so is the machine's own
// thread count when the value is "on".
constexpr unsigned kMaxThreads = 64;

// Compares without regard to case. The loop stops at the first difference or at the end of either
// text, so the characters left there are equal only when both texts ended together: "LZMA" against
// "lzma2" stops at NUL against '2' and fails.
bool sameName(const wchar_t* a, const wchar_t* b) {
  while (*a && *b && std::towlower(static_cast<wint_t>(*a)) == std::towlower(static_cast<wint_t>(*b))) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A count given as a number or as decimal text with an optional unit B, K, M or G.
bool numberOf(const PROPVARIANT& value, UInt64& out) {
  // out is written only on success. Callers use a false result to try the words "on" and "off"
  // next, so text that is no number must fail here without side effects.
  if (value.vt == VT_UI4) {
    out = value.ulVal;
    return true;
  }
  if (value.vt == VT_UI8) {
    out = value.uhVal.QuadPart;
    return true;
  }
  if (value.vt != VT_BSTR || !value.bstrVal || !*value.bstrVal) return false;
  UInt64 n = 0;
  const wchar_t* p = value.bstrVal;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    const UInt64 digit = static_cast<UInt64>(*p - L'0');
    // Tests for overflow before it can happen. With n = 1844674407370955161 a digit of 5 still
    // fits the largest 64-bit value, while a digit of 6 lowers the quotient by one and is refused.
    if (n > (~0ull - digit) / 10) return false;
    n = n * 10 + digit;
  }
  // No digit was read, as with "on" or a bare "k".
  if (p == value.bstrVal) return false;
  int shift = 0;
  switch (std::towlower(static_cast<wint_t>(*p))) {
    case L'\0':
    case L'b': break;
    case L'k': shift = 10; break;
    case L'm': shift = 20; break;
    case L'g': shift = 30; break;
    default: return false;
  }
  // The unit has to be the last character: "64m" gives 64 << 20 = 67108864, while "64mb" is
  // refused.
  if (*p && p[1]) return false;
  if (shift && n > (~0ull >> shift)) return false;
  out = n << shift;
  return true;
}

bool textIs(const PROPVARIANT& value, const wchar_t* text) {
  return value.vt == VT_BSTR && value.bstrVal && sameName(value.bstrVal, text);
}

}  // namespace

// The choice between plug-in and built-in code is made once, at construction. The other methods
// test m_state->plugin first and hand the whole call over when it is set.
CHandler::CHandler() : m_state(new State()) { m_state->usePlugin(); }

CHandler::~CHandler() = default;

HRESULT CHandler::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The interfaces each bring their own IUnknown base, so one of them has to stand for the
  // object's identity. Asking for IUnknown gives the IInArchive pointer each time, which keeps
  // COM's identity comparison working.
  if (iid == IID_IUnknown || iid == IID_IInArchive) {
    *object = static_cast<IInArchive*>(this);
  } else if (iid == IID_IOutArchive) {
    *object = static_cast<IOutArchive*>(this);
  } else if (iid == IID_ISetProperties) {
    *object = static_cast<ISetProperties*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // The pointer handed out carries a reference that the caller must release. An unknown interface
  // returns before this line, with *object null.
  AddRef();
  return S_OK;
}

// Forgets the opened archive but keeps the write settings. Open calls this first, so a failed Open
// leaves the handler with nothing open.
HRESULT CHandler::Close() {
  if (m_state->plugin) return m_state->pluginIn->Close();
  m_state->stream.Release();
  m_state->items.clear();
  m_state->start = m_state->end = 0;
  return S_OK;
}

HRESULT CHandler::GetNumberOfItems(UInt32* numItems) {
  if (!numItems) return E_POINTER;
  if (m_state->plugin) return m_state->pluginIn->GetNumberOfItems(numItems);
  *numItems = static_cast<UInt32>(m_state->items.size());
  return S_OK;
}

HRESULT CHandler::GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  if (m_state->plugin) return m_state->pluginGetProperty(index, propID, value);
  PropVariantInit(value);
  // value is already VT_EMPTY here, so the caller can clear it whatever the result.
  if (index >= m_state->items.size()) return E_INVALIDARG;
  const State::Item& item = m_state->items[index];
  switch (propID) {
    case kpidPath:
      // The type is set only after the string exists. If the allocation fails, value stays
      // VT_EMPTY and does not claim to hold a string.
      value->bstrVal = SysAllocString(item.path.c_str());
      if (!value->bstrVal) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      break;
    case kpidIsDir:
      value->vt = VT_BOOL;
      value->boolVal = item.isDir ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case kpidSize:
      value->vt = VT_UI8;
      value->uhVal.QuadPart = item.size;
      break;
    // A property that is not kept is no error: the caller gets S_OK with VT_EMPTY.
    default: break;
  }
  return S_OK;
}

HRESULT CHandler::GetArchiveProperty(PROPID propID, PROPVARIANT* value) {
  if (!value) return E_POINTER;
  if (m_state->plugin) return m_state->pluginArchiveProperty(propID, value);
  PropVariantInit(value);
  return S_OK;
}

HRESULT CHandler::GetFileTimeType(UInt32* type) {
  if (!type) return E_POINTER;
  if (m_state->plugin) return m_state->pluginOut->GetFileTimeType(type);
  *type = NFileTimeType::kWindows;
  return S_OK;
}

HRESULT CHandler::SetProperties(const wchar_t* const* names, const PROPVARIANT* values, UInt32 numProperties) {
  if (m_state->plugin) return m_state->pluginSetProperties(names, values, numProperties);
  if (numProperties && (!names || !values)) return E_INVALIDARG;
  // All changes go to a copy that replaces the settings after the last property has passed. One
  // bad name or value therefore leaves the earlier settings whole.
  State::Settings settings = m_state->settings;
  for (UInt32 i = 0; i < numProperties; ++i) {
    const wchar_t* name = names[i] ? names[i] : L"";
    const PROPVARIANT& value = values[i];
    UInt64 n = 0;
    if (sameName(name, L"x")) {
      if (!numberOf(value, n) || n > 9) return E_INVALIDARG;
      settings.level = static_cast<int>(n);
    } else if (sameName(name, L"0")) {
      if (textIs(value, L"LZMA")) {
        settings.lzma2 = false;
      } else if (textIs(value, L"LZMA2")) {
        settings.lzma2 = true;
      } else {
        return E_INVALIDARG;
      }
    } else if (sameName(name, L"0d")) {
      // liblzma's range: 4 KiB to 1.5 GiB.
      if (!numberOf(value, n) || n < (1u << 12) || n > (3ull << 29)) return E_INVALIDARG;
      settings.dictionary = n;
    } else if (sameName(name, L"0fb")) {
      if (!numberOf(value, n) || n < 5 || n > 273) return E_INVALIDARG;
      settings.fastBytes = static_cast<UInt32>(n);
    } else if (sameName(name, L"mt")) {
      if (numberOf(value, n) && n > 0) {
        settings.threads = static_cast<UInt32>(std::min<UInt64>(n, kMaxThreads));
      } else if (textIs(value, L"on")) {
        // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
        settings.threads = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
      } else if (textIs(value, L"off")) {
        settings.threads = 1;
      } else {
        return E_INVALIDARG;
      }
    } else if (sameName(name, L"he")) {
      // Only "off" or a false boolean is accepted, and nothing is stored for it.
      if (!textIs(value, L"off") && !(value.vt == VT_BOOL && value.boolVal == VARIANT_FALSE)) return E_INVALIDARG;
    } else if (sameName(name, L"s")) {
      // A positive number limits the bytes of one folder. "on", true or an empty value means no
      // limit, kept as 0; a number 0 and "off" are refused.
      if (numberOf(value, n) && n > 0) {
        settings.solidBytes = n;
      } else if (textIs(value, L"on") || (value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE) ||
                 value.vt == VT_EMPTY) {
        settings.solidBytes = 0;
      } else {
        return E_INVALIDARG;
      }
    } else {
      return E_INVALIDARG;
    }
  }
  m_state->settings = settings;
  return S_OK;
}

}  // namespace N7z
}  // namespace NArchive
