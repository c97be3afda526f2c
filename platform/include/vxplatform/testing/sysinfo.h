#pragma once
// Control API of the machine facts: where the layer reads them and what tests put in their place.
//
// By default the facts come from this machine: the machine id from /etc/machine-id (seeded into
// the registry's MachineGuid when the machine hive is made), BIOS strings from /sys/class/dmi/id,
// graphics adapters from /sys/class/drm, administrator rights from the effective user. NetBIOS
// and the SNMP agent are not installed. (Network adapters: vxplatform/testing/netmonitor.h.)

#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace vxplatform {

// The folder that stands for "/" when the layer reads machine files (/etc, /sys). Empty (the
// default): the real root.
void setSystemFilesRoot(const std::string& root);
std::string systemFilesRoot();

// Administrator rights of this process: the effective user is root unless set.
void setUserAdmin(std::optional<bool> admin);

// NetBIOS: absent unless set; when present, each entry is the 6-byte address of one LANA.
void setNetbiosAdapters(std::optional<std::vector<std::string>> addresses);

// The SNMP agent "inetmib1.dll": absent unless set; when present it serves the interface table.
struct SnmpInterface {
  DWORD type = 6;           // ifType (6: Ethernet)
  std::string physAddress;  // ifPhysAddress, raw bytes
};
void setSnmpInterfaces(std::optional<std::vector<SnmpInterface>> interfaces);

// GetSystemMetrics(SM_SERVERR2): the build number of Windows Server 2003 R2, 0 (not R2) unless set.
void setServerR2Build(int build);

// How many times a fact query ran since the last reset: "RtlGetVersion", "GetAdaptersInfo",
// "Netbios" or "CreateDXGIFactory1".
int machineFactCalls(const std::string& function);
// Each of those queries takes at least this long (0 by default), so that callers that ask at the
// same moment overlap.
void setMachineFactQueryDelay(int milliseconds);

// Every fact, count and delay above back to their defaults.
void resetMachineFacts();

}  // namespace vxplatform
