#pragma once
// Control API of the system profile: what the layer reports as the running Windows.

#include <string>

#include "win/types.h"

namespace vxplatform {

struct SystemProfile {
  DWORD majorVersion = 10;
  DWORD minorVersion = 0;
  DWORD buildNumber = 19045;
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
  WORD suiteMask = 0x0100;    // VER_SUITE_SINGLEUSERTS
  BYTE productType = 1;       // VER_NT_WORKSTATION
  WORD processorArchitecture = 12;  // PROCESSOR_ARCHITECTURE_ARM64
  std::wstring servicePackText;     // szCSDVersion
};

// The profile in force; the default is Windows 10 (build 19045) workstation on ARM64, or the one
// stored below the platform root when a process first asks.
SystemProfile systemProfile();
void setSystemProfile(const SystemProfile& profile);
void resetSystemProfile();
// Stores the profile below the platform root for the programs a test starts (this process keeps
// the one in force). False when it cannot be written.
bool storeSystemProfile(const SystemProfile& profile);

}  // namespace vxplatform
