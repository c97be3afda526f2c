/*
 * Fills a version record with the wanted values and lets the system compare it with the running
 * Windows, keeping no state between calls. The named checks pass fixed numbers to one shared
 * comparison, while the server check compares the product type instead.
 */
#pragma once

#include "framework/vxCommonGlobal.h"
#include "win/windows.h"

// Whether the running Windows is at least a given version.
class VXCOMMON_EXPORT VersionHelpers {
 public:
  static bool IsWindowsVersionOrGreater(WORD wMajorVersion, WORD wMinorVersion, WORD wServicePackMajor) {
    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    osvi.dwMajorVersion = wMajorVersion;
    osvi.dwMinorVersion = wMinorVersion;
    osvi.wServicePackMajor = wServicePackMajor;
    // Each call adds one field's condition to the mask it is given, so the result must be passed
    // on to the next call.
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    // The fields are compared in order of weight, so Windows 10.0 without a service pack still
    // satisfies 6.1 with service pack 1: the major version decides.
    return VerifyVersionInfoW(&osvi, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
  }

  static bool IsWindowsXPOrGreater() { return IsWindowsVersionOrGreater(5, 1, 0); }
  static bool IsWindowsXPSP1OrGreater() { return IsWindowsVersionOrGreater(5, 1, 1); }
  static bool IsWindowsXPSP2OrGreater() { return IsWindowsVersionOrGreater(5, 1, 2); }
  static bool IsWindowsXPSP3OrGreater() { return IsWindowsVersionOrGreater(5, 1, 3); }
  static bool IsWindowsVistaOrGreater() { return IsWindowsVersionOrGreater(6, 0, 0); }
  static bool IsWindowsVistaSP1OrGreater() { return IsWindowsVersionOrGreater(6, 0, 1); }
  static bool IsWindowsVistaSP2OrGreater() { return IsWindowsVersionOrGreater(6, 0, 2); }
  static bool IsWindows7OrGreater() { return IsWindowsVersionOrGreater(6, 1, 0); }
  static bool IsWindows7SP1OrGreater() { return IsWindowsVersionOrGreater(6, 1, 1); }
  static bool IsWindows8OrGreater() { return IsWindowsVersionOrGreater(6, 2, 0); }
  static bool IsWindows8Point1OrGreater() { return IsWindowsVersionOrGreater(6, 3, 0); }
  // Needs a manifest that declares Windows 10 support; without it the system compares as 6.2 and
  // this gives false.
  static bool IsWindows1OorGreater() { return IsWindowsVersionOrGreater(10, 0, 0); }

  static bool IsWindowsServer() {
    OSVERSIONINFOEXW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    osvi.wProductType = VER_NT_WORKSTATION;
    const ULONGLONG mask = VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL);
    // Negated, so domain controllers count as servers too.
    return !VerifyVersionInfoW(&osvi, VER_PRODUCT_TYPE, mask);
  }
};
