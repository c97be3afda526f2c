// Network List Manager and adapter information over Linux: interfaces from /sys/class/net,
// default routes from /proc/net, changes from a netlink route socket.

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "com/com_internal.h"
#include "vxplatform/testing/netmonitor.h"
#include "win/iphlpapi.h"
#include "win/comobject.h"
#include "win/netlistmgr.h"

// Clients ask for these exact values, so they are part of the binary interface and must not
// change.
const CLSID CLSID_NetworkListManager = {0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
const IID IID_INetworkListManager = {0xdcb00000, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
const IID IID_INetworkConnection = {0xdcb00005, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
const IID IID_IEnumNetworkConnections = {0xdcb00006, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};
const IID IID_INetworkConnectionEvents = {0xdcb00007, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};

namespace vxplatform {
namespace {

// ---------------------------------------------------------------------------------------------
// Reading the machine

std::string readLine(const std::string& path) {
  // A file that can't be opened gives an empty line, which parseNumber turns into 0 and parseMac
  // into an empty address.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Empty or overflowing text gives 0, and text after the digits is ignored. In base 16 a leading 0x
// is accepted, so "0x1003" from a flags file reads as 0x1003.
unsigned long parseNumber(const std::string& text, int base) {
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, base);
  return errno ? 0 : v;
}

// Gives six raw bytes, or an empty string when fewer than six fields are found. A longer hardware
// address keeps its first six bytes.
std::string parseMac(const std::string& text) {
  std::string mac;
  unsigned b[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
    for (unsigned v : b) mac.push_back(static_cast<char>(v & 0xff));
  }
  return mac;
}

std::string ipv4Text(in_addr_t addressNetworkOrder) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addressNetworkOrder;
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

// Hardware types, compared with the decimal number in an interface's "type" file.
constexpr unsigned kArpEther = 1;
constexpr unsigned kArpPpp = 512;
constexpr unsigned kArpLoopback = 772;
// Bits of the hexadecimal flags column in both route tables.
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

// Kind of an interface as GetAdaptersInfo names it: wireless when it has a wireless
// extension or a phy; Ethernet framing on a real device is wired; framing without a device
// (bridges, veth, tap) is a virtual adapter of another kind.
UINT adapterType(const std::string& dir) {
  // Tested before the framing, because a wireless card also shows Ethernet framing and a device
  // and would otherwise count as wired.
  if (exists(dir + "/wireless") || exists(dir + "/phy80211")) return IF_TYPE_IEEE80211;
  const unsigned arp = static_cast<unsigned>(parseNumber(readLine(dir + "/type"), 10));
  if (arp == kArpLoopback) return MIB_IF_TYPE_LOOPBACK;
  if (arp == kArpPpp) return MIB_IF_TYPE_PPP;
  if (arp == kArpEther && exists(dir + "/device")) return MIB_IF_TYPE_ETHERNET;
  return MIB_IF_TYPE_OTHER;
}

// Interfaces with an IPv4 or IPv6 default route, and the IPv4 gateway of each.
void readDefaultRoutes(std::set<std::string>& withRoute, std::map<std::string, std::string>& gateways) {
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refCnt, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refCnt >> use >> metric >> mask)) continue;
    const unsigned f = static_cast<unsigned>(parseNumber(flags, 16));
    // A default route has an all-zero destination and mask. Routes that are down, or that reject
    // traffic, lead nowhere and are left out.
    if (dest != "00000000" || mask != "00000000" || !(f & kRouteUp) || (f & kRouteReject)) continue;
    withRoute.insert(iface);
    // The table prints the address as a raw 32-bit word already in network order, so no byte swap
    // is made: on a little-endian machine 0101A8C0 lies in memory as C0 A8 01 01. The first
    // default route of an interface supplies its gateway.
    if (!gateways.count(iface)) gateways[iface] = ipv4Text(static_cast<in_addr_t>(parseNumber(gateway, 16)));
  }
  // This table has no header line to skip. Its routes mark the interface but add no gateway, since
  // gateways holds IPv4 text only.
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string dest, destLen, src, srcLen, nextHop, metric, refCnt, use, flags, iface;
    if (!(fields >> dest >> destLen >> src >> srcLen >> nextHop >> metric >> refCnt >> use >> flags >> iface)) continue;
    const unsigned f = static_cast<unsigned>(parseNumber(flags, 16));
    if (dest != std::string(32, '0') || destLen != "00" || !(f & kRouteUp) || (f & kRouteReject)) continue;
    // A default entry on loopback gives no way out of the machine.
    if (iface == "lo") continue;
    withRoute.insert(iface);
  }
}

// ---------------------------------------------------------------------------------------------
// Identities: GUIDs derived from the interface name, so that they stay the same between looks.

std::uint64_t fnv1a(const std::string& text, std::uint64_t seed) {
  // The FNV-1a hash: xor first, then multiply, with the 64-bit product wrapping by design.
  // Changing the order or the constants would change every GUID made from it.
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Two hashes of one key fill the 128 bits, the second seeded from the first. The kind is part of
// the key, so the adapter and the connection of one interface get different ids.
GUID guidOf(const std::string& kind, const std::string& name) {
  const std::string key = kind + ":" + name;
  const std::uint64_t a = fnv1a(key, 0xcbf29ce484222325ULL);
  const std::uint64_t b = fnv1a(key, 0x84222325cbf29ce4ULL ^ a);
  GUID g{};
  g.Data1 = static_cast<DWORD>(a >> 32);
  g.Data2 = static_cast<WORD>(a >> 16);
  // Keeps the low 12 bits and sets the version digit to 5: low bits 0xABCD become 0x5BCD.
  g.Data3 = static_cast<WORD>((a & 0x0fff) | 0x5000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b >> (56 - 8 * i));
  // Sets the two top bits to binary 10, the standard GUID variant: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3f) | 0x80);
  return g;
}

GUID adapterGuid(const std::string& name) { return guidOf("adapter", name); }
GUID connectionGuid(const std::string& name) { return guidOf("connection", name); }

std::string guidText(const GUID& g) {
  wchar_t wide[40];
  // The count includes the terminator: 39 for the 38 characters with braces, so the loop stops one
  // short. A count of 0 gives an empty string.
  const int n = StringFromGUID2(g, wide, 40);
  std::string text;
  for (int i = 0; i + 1 < n; ++i) text.push_back(static_cast<char>(wide[i]));
  return text;
}

// ---------------------------------------------------------------------------------------------
// Shared state: the provider, the advised sinks, the last connectivity seen and the watcher.

struct Connection {
  std::string name;
  GUID adapterId;
  GUID connectionId;
  NLM_CONNECTIVITY connectivity;
};

// Two locks with a fixed order: dispatch may be held when mutex is taken, never the other way
// round. The fields last and haveLast belong to dispatch.
struct NetState {
  std::mutex mutex;  // provider, sinks, watcher
  NetAdapterProvider provider;
  // Each entry owns the reference that Advise got from QueryInterface.
  std::map<DWORD, INetworkConnectionEvents*> sinks;
  // Starts at 1, so that the 0 Advise stores before it can fail does not look like a first cookie.
  DWORD nextCookie = 1;

  // Recursive because a sink may call Unadvise from inside its own notification, which locks this
  // again on the same thread.
  std::recursive_mutex dispatch;  // one look-and-tell at a time; held while sinks are called
  std::map<std::string, NLM_CONNECTIVITY> last;
  // Tells "not looked yet" from a look that found no connection; an empty map could mean either.
  bool haveLast = false;

  std::thread watcher;
  int stopFd = -1;
};

// Lives as long as the process: sinks may be told from threads that outlive static objects.
NetState& state() {
  static NetState* s = new NetState;
  return *s;
}

std::vector<NetAdapterFact> currentAdapters() {
  NetAdapterProvider provider;
  {
    // The provider is copied under the lock and called without it, so it may take its time or even
    // replace itself without blocking on this mutex.
    std::lock_guard<std::mutex> lock(state().mutex);
    provider = state().provider;
  }
  return provider ? provider() : systemNetAdapters();
}

// A connection is an interface other than loopback that is up; it reaches the internet when
// it carries a default route.
std::vector<Connection> connectionsOf(const std::vector<NetAdapterFact>& adapters) {
  std::vector<Connection> out;
  for (const NetAdapterFact& a : adapters) {
    if (!a.up || a.type == MIB_IF_TYPE_LOOPBACK) continue;
    // One of two values is chosen: an interface with a default route is shown as internet, one
    // without as local network.
    const NLM_CONNECTIVITY c = a.defaultRoute
                                   ? NLM_CONNECTIVITY(NLM_CONNECTIVITY_IPV4_INTERNET)
                                   : NLM_CONNECTIVITY(NLM_CONNECTIVITY_IPV4_LOCALNETWORK);
    out.push_back({a.name, adapterGuid(a.name), connectionGuid(a.name), c});
  }
  return out;
}

bool hasInternet(NLM_CONNECTIVITY c) {
  return (c & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

// Compares the connections with the last look and tells every sink of each change.
int dispatchChanges() {
  // Holding dispatch for the whole run keeps looks and notifications in order across threads. The
  // result is the number of sink calls made, which is changes times sinks.
  NetState& st = state();
  std::lock_guard<std::recursive_mutex> dispatch(st.dispatch);
  std::map<std::string, NLM_CONNECTIVITY> now;
  for (const Connection& c : connectionsOf(currentAdapters())) now[c.name] = c.connectivity;

  std::vector<std::pair<std::string, NLM_CONNECTIVITY>> changes;
  // The first look has nothing to compare with: it is stored and reports no change.
  if (st.haveLast) {
    for (const auto& entry : now) {
      auto old = st.last.find(entry.first);
      if (old == st.last.end() || old->second != entry.second) changes.push_back(entry);
    }
    for (const auto& entry : st.last) {
      // A connection that has vanished is reported as disconnected. If eth0 went from internet to
      // local and wlan0 is gone, there are two changes, and three sinks get six calls.
      if (!now.count(entry.first)) changes.emplace_back(entry.first, NLM_CONNECTIVITY_DISCONNECTED);
    }
  }
  // Stored before the sinks are called, so that a look started from inside a sink does not report
  // the same changes again.
  st.last = std::move(now);
  st.haveLast = true;
  if (changes.empty()) return 0;

  // The sinks are called from a copy, without mutex, so they may advise or unadvise meanwhile. The
  // added reference keeps a sink alive if its entry is removed during the calls.
  std::vector<INetworkConnectionEvents*> sinks;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    for (const auto& entry : st.sinks) {
      entry.second->AddRef();
      sinks.push_back(entry.second);
    }
  }
  int calls = 0;
  // A sink that unadvises itself during its call is still in the copy and hears the remaining
  // changes of this run.
  for (const auto& change : changes) {
    for (INetworkConnectionEvents* sink : sinks) {
      sink->NetworkConnectionConnectivityChanged(connectionGuid(change.first), change.second);
      ++calls;
    }
  }
  for (INetworkConnectionEvents* sink : sinks) sink->Release();
  return calls;
}

// Takes the first look, so that later looks report changes against it.
void takeBaseline() {
  // Does nothing once a look exists. The last look is kept even after the final sink leaves, so a
  // later Advise compares with that one.
  NetState& st = state();
  std::lock_guard<std::recursive_mutex> dispatch(st.dispatch);
  if (st.haveLast) return;
  for (const Connection& c : connectionsOf(currentAdapters())) st.last[c.name] = c.connectivity;
  st.haveLast = true;
}

// While a provider is set, the watcher ignores kernel messages, and changes are told through
// notifyNetworkChange.
bool providerSet() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return static_cast<bool>(state().provider);
}

// The messages are thrown away unread: they only say that something changed, and the next look
// reads the state afresh. MSG_DONTWAIT ends the loop once the queue is empty.
void drain(int fd) {
  char buf[8192];
  while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
  }
}

// The watcher thread: waits for link, address and route messages, lets a burst settle, then
// looks again.
void watch(int netlinkFd, int stopFd) {
  pollfd fds[2] = {{netlinkFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    fds[0].revents = fds[1].revents = 0;
    // Sleeps without a timeout; a message or a write to stopFd wakes it.
    const int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop signal is checked first, so that a steady flow of messages can't delay the end.
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
      continue;
    }
    drain(netlinkFd);
    bool stop = false;
    // Looks again after 100 ms of silence, or after ten rounds if messages keep coming, so the
    // wait stays at about a second at most.
    for (int settle = 0; settle < 10; ++settle) {
      fds[0].revents = fds[1].revents = 0;
      const int more = poll(fds, 2, 100);
      if (more <= 0) break;
      if (fds[1].revents) {
        stop = true;
        break;
      }
      drain(netlinkFd);
    }
    if (stop) break;
    if (!providerSet()) dispatchChanges();
  }
  // The thread owns the netlink socket and closes it on the way out; stopFd belongs to
  // stopWatcher.
  close(netlinkFd);
}

// Caller holds state().mutex.
void startWatcherLocked() {
  NetState& st = state();
  // One watcher serves all sinks, so a second Advise finds it here and returns.
  if (st.watcher.joinable()) return;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // Subscribes to link, address and route changes of both IP families; without these groups the
  // socket would receive no change messages.
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return;
  }
  // An eventfd can be waited on in the same poll call as the socket, which lets another thread
  // wake the watcher.
  const int stopFd = eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    close(fd);
    return;
  }
  // Without a thread the system's changes are not watched; the sinks simply hear nothing.
  try {
    // Once the thread has started, the socket is its own to close; if starting fails, both
    // descriptors are closed here.
    st.watcher = std::thread(watch, fd, stopFd);
  } catch (const std::system_error&) {
    close(fd);
    close(stopFd);
    return;
  }
  // The thread gets stopFd as an argument, so storing it afterwards is in time: stopWatcher needs
  // the mutex that the caller still holds.
  st.stopFd = stopFd;
}

// Caller holds no lock.
void stopWatcher() {
  NetState& st = state();
  std::thread watcher;
  int stopFd = -1;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    // Checked under the lock, as another thread may have advised a new sink since the caller
    // removed its own; the watcher then stays.
    if (!st.sinks.empty() || !st.watcher.joinable()) return;
    // Moving the thread out leaves the state without a watcher, so an Advise that comes in now
    // starts a new one instead of relying on one about to end.
    watcher = std::move(st.watcher);
    stopFd = st.stopFd;
    st.stopFd = -1;
  }
  // An eventfd takes exactly 8 bytes. The watcher never reads the value, so the descriptor stays
  // readable and the stop can't be missed.
  const std::uint64_t one = 1;
  if (write(stopFd, &one, sizeof(one)) < 0) {
  }
  // A thread can't join itself. It is detached instead, and stopFd stays open, because the loop
  // will poll it once more to see the stop.
  if (watcher.get_id() == std::this_thread::get_id()) {
    watcher.detach();  // the last sink left from inside a call on the watcher thread
  } else {
    watcher.join();
    close(stopFd);
  }
}

// ---------------------------------------------------------------------------------------------
// COM objects

class NetConnection final : public ComObject<INetworkConnection> {
 public:
  explicit NetConnection(Connection c) : m_c(std::move(c)) {}
  HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* connectivity) override {
    if (!connectivity) return E_POINTER;
    *connectivity = m_c.connectivity;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    *connected = hasInternet(m_c.connectivity) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* connected) override {
    // connectionsOf lists only interfaces that are up and the stored value is not refreshed, so
    // this stays true for connections taken from that list.
    if (!connected) return E_POINTER;
    *connected = m_c.connectivity != NLM_CONNECTIVITY_DISCONNECTED ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionId(GUID* id) override {
    if (!id) return E_POINTER;
    *id = m_c.connectionId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAdapterId(GUID* id) override {
    if (!id) return E_POINTER;
    *id = m_c.adapterId;
    return S_OK;
  }

 private:
  // A copy from the moment of enumeration; it does not follow later changes, so a caller
  // enumerates again for fresh values.
  Connection m_c;
};

// Walks a fixed list taken at creation, so changes in the network neither disturb the position nor
// show up after Reset.
class NetConnectionEnum final : public ComObject<IEnumNetworkConnections> {
 public:
  explicit NetConnectionEnum(std::vector<Connection> list) : m_list(std::move(list)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, INetworkConnection** elements, ULONG* fetched) override {
    // The fetched count may be left out only when at most one element is asked for, as the return
    // code then says enough.
    if (!elements || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_pos < m_list.size()) elements[n++] = new NetConnection(m_list[m_pos++]);
    if (fetched) *fetched = n;
    // S_FALSE means fewer than asked: with three connections, Next(2) gives two and S_OK, and a
    // second Next(2) gives one and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = m_list.size() - m_pos;
    // Stops at the end of the list: with two left, Skip(5) moves by two and returns S_FALSE. This
    // keeps m_pos within the list, so the subtraction above can't wrap.
    m_pos += std::min<size_t>(left, count);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_pos = 0;
    return S_OK;
  }

 private:
  std::vector<Connection> m_list;
  size_t m_pos = 0;
};

// Keeps its container alive through a counted reference. Sinks are stored in the shared state and
// not here, so an advised sink stays registered after this object is gone, and any connection
// point can unadvise its cookie.
class NetConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  explicit NetConnectionPoint(IConnectionPointContainer* container) : m_container(container) {
    m_container->AddRef();
  }
  ~NetConnectionPoint() override { m_container->Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = IID_INetworkConnectionEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
    if (!container) return E_POINTER;
    m_container->AddRef();
    *container = m_container;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    // On success this carries a reference, which passes to the sinks map and is released by
    // Unadvise.
    void* events = nullptr;
    if (FAILED(sink->QueryInterface(IID_INetworkConnectionEvents, &events)) || !events) {
      return CONNECT_E_CANNOTCONNECT;
    }
    // Must come before the lock, because it takes dispatch. Without a baseline, the first real
    // change would be swallowed as the first look.
    takeBaseline();
    NetState& st = state();
    // Adding the sink and starting the watcher under one lock keeps stopWatcher from seeing the
    // one without the other.
    std::lock_guard<std::mutex> lock(st.mutex);
    *cookie = st.nextCookie++;
    st.sinks[*cookie] = static_cast<INetworkConnectionEvents*>(events);
    // Advise succeeds even if the watcher can't start; the sink can still be told through
    // notifyNetworkChange.
    startWatcherLocked();
    return S_OK;
  }
  // Returns once no call to the sink is under way on another thread.
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    NetState& st = state();
    INetworkConnectionEvents* sink = nullptr;
    {
      std::lock_guard<std::mutex> lock(st.mutex);
      auto it = st.sinks.find(cookie);
      if (it == st.sinks.end()) return CONNECT_E_NOCONNECTION;
      sink = it->second;
      // Removed before the wait below, so that a dispatch starting later can't pick it up; the
      // wait then covers one that already copied it. On the dispatching thread itself the
      // recursive lock passes at once.
      st.sinks.erase(it);
    }
    { std::lock_guard<std::recursive_mutex> wait(st.dispatch); }
    // Released outside both of this function's lock scopes, since it may be the last reference and
    // run the sink's own cleanup.
    sink->Release();
    stopWatcher();
    return S_OK;
  }

 private:
  IConnectionPointContainer* m_container;
};

// Keeps no network state of its own: each question reads the adapters again, so two calls in a row
// may differ.
class NetworkListManager final : public ComObject<INetworkListManager, IConnectionPointContainer> {
 public:
  HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections** connections) override {
    if (!connections) return E_POINTER;
    *connections = new NetConnectionEnum(connectionsOf(currentAdapters()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    NLM_CONNECTIVITY c;
    // The result needs no check, as a null pointer is the one failure GetConnectivity has.
    GetConnectivity(&c);
    *connected = hasInternet(c) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    NLM_CONNECTIVITY c;
    GetConnectivity(&c);
    *connected = c != NLM_CONNECTIVITY_DISCONNECTED ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* connectivity) override {
    if (!connectivity) return E_POINTER;
    // Merges the flags of the connections: one with internet and one local give both bits, and
    // hasInternet is then true. With no connection the value stays disconnected.
    int all = NLM_CONNECTIVITY_DISCONNECTED;
    for (const Connection& c : connectionsOf(currentAdapters())) all |= c.connectivity;
    *connectivity = static_cast<NLM_CONNECTIVITY>(all);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    // The point was set to null above, so a caller asking for another interface gets null together
    // with the error.
    if (iid != IID_INetworkConnectionEvents) return CONNECT_E_NOCONNECTION;
    *point = new NetConnectionPoint(this);
    return S_OK;
  }

 private:
  // Private, so code outside can't delete the object directly; it goes away through its reference
  // count.
  ~NetworkListManager() override = default;
};

}  // namespace

HRESULT createNetworkListManager(REFIID iid, void** object) {
  return createComObject<NetworkListManager>(iid, object);
}

// An empty provider returns to the system's own adapters. Setting one tells no sink;
// notifyNetworkChange does that.
void setNetAdapterProvider(NetAdapterProvider provider) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().provider = std::move(provider);
}

// Works in two passes: the folder gives the interfaces and their basic facts, then routes and
// addresses are collected for the whole machine and joined to them by name. If the folder can't be
// opened, the list is empty.
std::vector<NetAdapterFact> systemNetAdapters() {
  std::vector<NetAdapterFact> out;
  DIR* dir = opendir("/sys/class/net");
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = "/sys/class/net/" + name;
    NetAdapterFact fact;
    fact.name = name;
    fact.type = adapterType(path);
    const unsigned long flags = parseNumber(readLine(path + "/flags"), 16);
    const std::string operState = readLine(path + "/operstate");
    // Being switched on is not enough, as a cable may be missing. "unknown" counts as up because
    // some drivers, such as those of tunnels, never report a state.
    fact.up = (flags & IFF_UP) && (operState == "up" || operState == "unknown");
    fact.index = static_cast<unsigned>(parseNumber(readLine(path + "/ifindex"), 10));
    fact.mac = parseMac(readLine(path + "/address"));
    out.push_back(fact);
  }
  closedir(dir);

  std::set<std::string> withRoute;
  std::map<std::string, std::string> gateways;
  readDefaultRoutes(withRoute, gateways);
  std::map<std::string, std::pair<std::string, std::string>> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // The first IPv4 address of an interface is kept and later ones are skipped. Entries without
      // an address must be passed over before the family is read.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || addresses.count(a->ifa_name)) continue;
      const in_addr_t ip = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
      const in_addr_t mask = a->ifa_netmask ? reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr : 0;
      addresses[a->ifa_name] = {ipv4Text(ip), ipv4Text(mask)};
    }
    freeifaddrs(list);
  }
  for (NetAdapterFact& fact : out) {
    fact.defaultRoute = withRoute.count(fact.name) > 0;
    if (gateways.count(fact.name)) fact.gateway = gateways[fact.name];
    auto it = addresses.find(fact.name);
    if (it != addresses.end()) {
      fact.ipv4 = it->second.first;
      fact.ipv4Mask = it->second.second;
    }
  }
  // Directory order is not defined; sorting by index gives callers a steady order.
  std::sort(out.begin(), out.end(),
            [](const NetAdapterFact& a, const NetAdapterFact& b) { return a.index < b.index; });
  return out;
}

// Looks at once on the calling thread and returns the number of sink calls; 0 means no change, no
// sinks or a first look.
int notifyNetworkChange() { return dispatchChanges(); }

}  // namespace vxplatform

namespace {

// A missing address is written as the all-zero text, not as an empty string. snprintf cuts text
// that is too long and still terminates it.
void setAddress(IP_ADDR_STRING& target, const std::string& ip, const std::string& mask) {
  std::snprintf(target.IpAddress.String, sizeof(target.IpAddress.String), "%s", ip.empty() ? "0.0.0.0" : ip.c_str());
  std::snprintf(target.IpMask.String, sizeof(target.IpMask.String), "%s", mask.empty() ? "0.0.0.0" : mask.c_str());
}

}  // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, ULONG* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  std::vector<vxplatform::NetAdapterFact> adapters = vxplatform::currentAdapters();
  adapters.erase(std::remove_if(adapters.begin(), adapters.end(),
                                [](const vxplatform::NetAdapterFact& a) { return a.type == MIB_IF_TYPE_LOOPBACK; }),
                 adapters.end());
  if (adapters.empty()) return ERROR_NO_DATA;
  // Callers usually ask twice: first to learn the size, then with a buffer. The adapters are read
  // anew each time, so the second call can overflow too if an interface was added in between.
  const ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
  if (!adapterInfo || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(adapterInfo, 0, needed);
  for (size_t i = 0; i < adapters.size(); ++i) {
    const vxplatform::NetAdapterFact& a = adapters[i];
    IP_ADAPTER_INFO& info = adapterInfo[i];
    // The links point into the caller's own buffer, so a copy of it made elsewhere would still
    // point back here.
    info.Next = i + 1 < adapters.size() ? &adapterInfo[i + 1] : nullptr;
    info.ComboIndex = a.index;
    // The same GUID that GetAdapterId returns for this interface, in text form, so results of the
    // two interfaces can be matched.
    std::snprintf(info.AdapterName, sizeof(info.AdapterName), "%s",
                  vxplatform::guidText(vxplatform::adapterGuid(a.name)).c_str());
    std::snprintf(info.Description, sizeof(info.Description), "%s", a.name.c_str());
    // An interface whose hardware address could not be parsed gets length 0, and nothing is
    // copied.
    info.AddressLength = static_cast<UINT>(std::min<size_t>(a.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    std::memcpy(info.Address, a.mac.data(), info.AddressLength);
    info.Index = a.index;
    info.Type = a.type;
    // One address per list; the rest of each entry keeps the zeros from the memset above.
    setAddress(info.IpAddressList, a.ipv4, a.ipv4Mask);
    setAddress(info.GatewayList, a.gateway, std::string());
    setAddress(info.DhcpServer, std::string(), std::string());
    setAddress(info.PrimaryWinsServer, std::string(), std::string());
    setAddress(info.SecondaryWinsServer, std::string(), std::string());
  }
  return ERROR_SUCCESS;
}
