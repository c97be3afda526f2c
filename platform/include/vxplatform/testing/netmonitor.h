#pragma once
// Control API of the network stand-in (Network List Manager and adapter information).
//
// By default the layer reads this machine: the interfaces of /sys/class/net, their state, and
// the default routes of /proc/net; a netlink route socket, read on a thread of its own while a
// sink is advised, tells it when something changed. Tests replace the machine by a provider.

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace vxplatform {

// One network interface as the layer sees it.
struct NetAdapterFact {
  std::string name;          // interface name ("eth0"); the adapter and connection GUIDs derive from it
  UINT type = 1;             // adapter type as GetAdaptersInfo reports it (MIB_IF_TYPE_ETHERNET, IF_TYPE_IEEE80211...)
  bool up = false;           // administratively up with a working link
  bool defaultRoute = false; // carries a default route (IPv4 or IPv6)
  unsigned index = 0;        // interface index
  std::string mac;           // six bytes, or empty
  std::string ipv4;          // dotted address, or empty
  std::string ipv4Mask;      // dotted mask, or empty
  std::string gateway;       // dotted default gateway, or empty
};

using NetAdapterProvider = std::function<std::vector<NetAdapterFact>()>;

// Replaces the machine by `provider`; an empty provider restores the machine. While a
// provider is set, the machine's own changes are not reported.
void setNetAdapterProvider(NetAdapterProvider provider);

// What this machine has now (loopback included), whatever provider is set.
std::vector<NetAdapterFact> systemNetAdapters();

// Re-reads the adapters on the calling thread and tells every advised sink of each connection
// whose connectivity changed since the last look, as the watcher thread does after a netlink
// message. Returns the number of sink calls made.
int notifyNetworkChange();

}  // namespace vxplatform
