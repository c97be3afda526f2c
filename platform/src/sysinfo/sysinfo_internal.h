#pragma once
// Machine facts shared by the stand-ins (sysinfo.cpp) and the registry's machine hive.

#include <optional>
#include <string>
#include <vector>

#include "vxplatform/testing/sysinfo.h"

namespace vxplatform {

// A value that a new machine hive starts with: REG_SZ text under a key path as stored.
struct MachineSeed {
  std::wstring keyPath;
  std::wstring name;
  std::wstring text;
};
// MachineGuid, ProductName and the BIOS strings as this machine (or the files root) gives them.
std::vector<MachineSeed> machineHiveSeeds();

// A file below the system files root (path begins with "/"), read whole; false when it cannot
// be read.
bool readSystemFile(const std::string& path, std::string& text);
// A path below the system files root.
std::string systemPath(const std::string& path);
// The first line of a file below the root, without surrounding blanks; empty when unreadable.
std::string readSystemLine(const std::string& path);

// The controls of vxplatform/testing/sysinfo.h as the stand-ins read them.
std::optional<bool> userAdminOverride();
std::optional<std::vector<std::string>> netbiosAdapters();
std::optional<std::vector<SnmpInterface>> snmpInterfaces();
int serverR2Build();
// Counts one run of a fact query and waits the query delay.
void machineFactQuery(const char* function);

}  // namespace vxplatform
