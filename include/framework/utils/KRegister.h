#pragma once

#include <atomic>
#include <cwchar>

#include "atl/cstringt.h"
#include "framework/vxCommonGlobal.h"
#include "win/windows.h"

// Owns at most one open registry key and reads and writes its values.
class VXCOMMON_EXPORT KRegister {
 public:
  KRegister() : m_hKey(nullptr), m_lLastError(ERROR_SUCCESS) {}
  ~KRegister() { Close(); }

  // A copy holds its own handle to the same key, so each object closes only what it holds.
  KRegister(const KRegister& other) : m_hKey(nullptr), m_lLastError(other.m_lLastError) { Duplicate(other.m_hKey); }
  KRegister& operator=(const KRegister& other) {
    if (this != &other) {
      Close();
      Duplicate(other.m_hKey);
      m_lLastError = other.m_lLastError;
    }
    return *this;
  }

  BOOL Open(HKEY hKeyRoot, LPCWSTR pszPath, int bOpenOnly = 0) {
    return Open2(hKeyRoot, pszPath, bOpenOnly, REG_OPTION_NON_VOLATILE);
  }

  BOOL Open2(HKEY hKeyRoot, LPCWSTR pszPath, int bOpenOnly, DWORD dwOptions) {
    Close();
    if (bOpenOnly) {
      m_lLastError = RegOpenKeyW(hKeyRoot, pszPath, &m_hKey);
    } else {
      m_lLastError = RegCreateKeyExW(hKeyRoot, pszPath, 0, nullptr, dwOptions, KEY_ALL_ACCESS, nullptr, &m_hKey,
                                     nullptr);
    }
    if (m_lLastError != ERROR_SUCCESS) m_hKey = nullptr;
    return m_lLastError == ERROR_SUCCESS;
  }

  // Opens in the 64-bit view under WOW64 and in the 32-bit view otherwise; creates the key when
  // asked and it is missing.
  BOOL Open3(HKEY hKeyRoot, LPCWSTR pszPath, int bCreate = 0) {
    Close();
    const REGSAM samDesired = KEY_ALL_ACCESS | (IsWow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    m_lLastError = RegOpenKeyExW(hKeyRoot, pszPath, 0, samDesired, &m_hKey);
    if (m_lLastError == ERROR_SUCCESS) return TRUE;
    m_hKey = nullptr;
    if (m_lLastError == ERROR_FILE_NOT_FOUND && bCreate) {
      m_lLastError = RegCreateKeyExW(hKeyRoot, pszPath, 0, nullptr, REG_OPTION_NON_VOLATILE, samDesired, nullptr,
                                     &m_hKey, nullptr);
      if (m_lLastError != ERROR_SUCCESS) m_hKey = nullptr;
      return m_lLastError == ERROR_SUCCESS;
    }
    return FALSE;
  }

  void Attach(HKEY hKey) {
    Close();
    m_hKey = hKey;
  }

  HKEY Detach() {
    HKEY hKey = m_hKey;
    m_hKey = nullptr;
    return hKey;
  }

  void Close() {
    if (m_hKey) {
      RegCloseKey(m_hKey);
      m_hKey = nullptr;
    }
  }

  BOOL Read(LPCWSTR pszKey, DWORD& dwVal) {
    if (!m_hKey) return FALSE;
    DWORD dwType = 0;
    DWORD dwData = 0;
    DWORD dwSize = sizeof(DWORD);
    m_lLastError = RegQueryValueExW(m_hKey, pszKey, nullptr, &dwType, reinterpret_cast<LPBYTE>(&dwData), &dwSize);
    if (m_lLastError != ERROR_SUCCESS || dwType != REG_DWORD) return FALSE;
    dwVal = dwData;
    return TRUE;
  }

  BOOL Read(LPCWSTR pszKey, CStringT<wchar_t>& sVal) {
    if (!m_hKey) return FALSE;
    DWORD dwType = 0;
    DWORD dwSize = 0;
    m_lLastError = RegQueryValueExW(m_hKey, pszKey, nullptr, &dwType, nullptr, &dwSize);
    if (m_lLastError != ERROR_SUCCESS || dwType != REG_SZ) return FALSE;
    // Text sizes count sizeof(wchar_t) bytes per character on this platform.
    const int nChars = static_cast<int>(dwSize / sizeof(wchar_t));
    sVal.Empty();
    wchar_t* pBuffer = sVal.GetBuffer(nChars + 1);
    DWORD dwRead = dwSize;
    m_lLastError = RegQueryValueExW(m_hKey, pszKey, nullptr, &dwType, reinterpret_cast<LPBYTE>(pBuffer), &dwRead);
    if (m_lLastError != ERROR_SUCCESS) {
      sVal.ReleaseBuffer(0);
      return FALSE;
    }
    pBuffer[nChars] = L'\0';
    sVal.ReleaseBuffer();
    return TRUE;
  }

  BOOL Read(LPCWSTR pszKey, BYTE* pBuffer, DWORD& dwSize) {
    if (!m_hKey) return FALSE;
    m_lLastError = RegQueryValueExW(m_hKey, pszKey, nullptr, nullptr, pBuffer, &dwSize);
    return m_lLastError == ERROR_SUCCESS;
  }

  BOOL Write(LPCWSTR pszKey, LPCWSTR pszVal) {
    if (!m_hKey) return FALSE;
    const wchar_t* pszText = pszVal ? pszVal : L"";
    const DWORD dwSize = static_cast<DWORD>((std::wcslen(pszText) + 1) * sizeof(wchar_t));
    m_lLastError = RegSetValueExW(m_hKey, pszKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText), dwSize);
    return m_lLastError == ERROR_SUCCESS;
  }

  BOOL Write(LPCWSTR pszKey, DWORD dwVal) {
    if (!m_hKey) return FALSE;
    m_lLastError = RegSetValueExW(m_hKey, pszKey, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwVal), sizeof(DWORD));
    return m_lLastError == ERROR_SUCCESS;
  }

  BOOL Write(LPCWSTR pszKey, const BYTE* pData, DWORD dwLength) {
    if (!m_hKey) return FALSE;
    m_lLastError = RegSetValueExW(m_hKey, pszKey, 0, REG_BINARY, pData, dwLength);
    return m_lLastError == ERROR_SUCCESS;
  }

  BOOL DeleteKey(LPCWSTR pszSubKey) {
    m_lLastError = RegDeleteKeyW(m_hKey, pszSubKey);
    return m_lLastError == ERROR_SUCCESS;
  }

  BOOL DeleteValue(LPCWSTR pszValue) {
    m_lLastError = RegDeleteValueW(m_hKey, pszValue);
    return m_lLastError == ERROR_SUCCESS;
  }

  int GetLastError() const { return m_lLastError; }

  // Whether the process runs under WOW64; asked once, then cached for the process. Threads that ask at the same
  // time may each ask the system; they get the same answer and store it alike.
  static int IsWow64() {
    const int cached = s_nIsWow64.load();
    if (cached != -1) return cached;
    typedef BOOL (*IsWow64ProcessFn)(HANDLE, PBOOL);
    HMODULE hKernel = GetModuleHandleW(L"kernel32");
    FARPROC pProc = hKernel ? GetProcAddress(hKernel, "IsWow64Process") : nullptr;
    BOOL bWow64 = FALSE;
    if (pProc) {
      auto pfnIsWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(pProc));
      if (!pfnIsWow64Process(GetCurrentProcess(), &bWow64)) bWow64 = FALSE;
    }
    s_nIsWow64.store(bWow64);
    return bWow64;
  }

  // -1 until the first IsWow64 test, then 1 or 0.
  static inline std::atomic<int> s_nIsWow64{-1};

 private:
  // Takes a handle of its own to the key hKey names.
  void Duplicate(HKEY hKey) {
    if (hKey && RegOpenKeyExW(hKey, nullptr, 0, MAXIMUM_ALLOWED, &m_hKey) != ERROR_SUCCESS) m_hKey = nullptr;
  }

  HKEY m_hKey;
  LONG m_lLastError;
};
