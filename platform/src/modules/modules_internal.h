#pragma once
// System modules the layer stands in for, shared by the module functions.

#include <string>
#include <vector>

#include "win/libloader.h"

namespace vxplatform {

struct SystemExport {
  const char* name;
  FARPROC address;
  WORD ordinal = 0;  // 0: exported by name only
};

// The stand-in module of that name (any case, with or without a folder), or null.
HMODULE systemModule(const std::string& name);

// The loaded image behind a module handle (kernel.cpp): its file and whether it is the program.
bool loadedImage(HMODULE module, std::string& path, bool& isProgram);

// Exports of the "user32.dll" stand-in (user.cpp).
std::vector<SystemExport> user32Exports();

// Exports of the "kernel32.dll" stand-in that code looks up at run time (process.cpp).
std::vector<SystemExport> kernel32Exports();
// Exports of the "ntdll.dll" and "inetmib1.dll" stand-ins (sysinfo.cpp, snmp.cpp).
std::vector<SystemExport> ntdllExports();
std::vector<SystemExport> inetmib1Exports();

// A system module that is not installed is found neither by GetModuleHandle nor by LoadLibrary.
// "inetmib1.dll" is not installed until set.
void setSystemModuleInstalled(const std::string& module, bool installed);

// Exports of the "psapi.dll" stand-in (psapi.cpp).
std::vector<SystemExport> psapiExports();

// Exports of the "dwmapi.dll" stand-in (compositor.cpp).
std::vector<SystemExport> dwmapiExports();

}  // namespace vxplatform
