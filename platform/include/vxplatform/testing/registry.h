#pragma once
// Control API of the registry stand-in, for tests.

#include <string>

#include "win/registry.h"

namespace vxplatform {

// The hive file of a predefined key below the current platform root.
std::string registryHiveFile(HKEY hive);

// The stored type and bytes of a value, by the key's path as stored (no view applied: the 32-bit
// view of HKLM\Software is the path Software\WOW6432Node\...). False when key or value is missing.
bool registryRawValue(HKEY hive, const std::wstring& keyPath, const std::wstring& name, DWORD& type,
                      std::string& bytes);
// Stores a value with exactly these bytes, creating the key when missing.
bool setRegistryRawValue(HKEY hive, const std::wstring& keyPath, const std::wstring& name, DWORD type,
                         const std::string& bytes);

}  // namespace vxplatform
