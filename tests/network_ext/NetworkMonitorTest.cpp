/*
 * Feeds made-up network adapters to the platform layer and checks what NetworkMonitor tells its
 * listener about them, then checks the adapter and GUID functions of that layer directly. In the
 * fixture, use() installs an adapter list and vxplatform::notifyNetworkChange() makes the monitor
 * look again. A listener is also called during its own registration, which kindNow() relies on and
 * the threading tests have to allow for. Monitor and provider are shared by the whole process, so
 * each test has to take its own listener and adapters out again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "framework/network/NetworkMonitor.h"
#include "vxplatform/testing/netmonitor.h"
#include "win/iphlpapi.h"
#include "win/netlistmgr.h"
#include "win/objbase.h"

namespace {

using vxplatform::NetAdapterFact;

NetAdapterFact adapter(const std::string& name, UINT type, bool up, bool defaultRoute) {
  NetAdapterFact f;
  f.name = name;
  f.type = type;
  f.up = up;
  f.defaultRoute = defaultRoute;
  return f;
}

// These four are up and have a default route, so only their type tells them apart. Cases that need
// an adapter that is down or has no route build their own.
const NetAdapterFact kWired = adapter("eth0", MIB_IF_TYPE_ETHERNET, true, true);
const NetAdapterFact kWireless = adapter("wlan0", IF_TYPE_IEEE80211, true, true);
const NetAdapterFact kCellular = adapter("wwan0", IF_TYPE_WWANPP, true, true);
const NetAdapterFact kPpp = adapter("ppp0", MIB_IF_TYPE_PPP, true, true);

class NetworkMonitorTest : public ::testing::Test {
 protected:
  // Starts without adapters, so the network of the machine that runs the tests has no influence.
  void SetUp() override { use({}); }
  void TearDown() override {
    // The monitor outlives the test, while listeners capture the test's local variables. It must
    // let go of them here.
    NetworkMonitor::getInstance()->ListenerNetWorkStatus(nullptr);
    vxplatform::setNetAdapterProvider(nullptr);
  }

  // Replaces the machine's adapters by `adapters`.
  void use(std::vector<NetAdapterFact> adapters) {
    // The list is captured by value, because the provider is called long after this function's
    // argument is gone.
    vxplatform::setNetAdapterProvider([adapters] { return adapters; });
  }

  // The kind that a newly registered listener receives before registration returns.
  NetworkType kindNow() {
    std::vector<NetworkType> seen;
    NetworkMonitor::getInstance()->ListenerNetWorkStatus([&seen](NetworkType t) { seen.push_back(t); });
    // The listener refers to the local `seen`, so it has to be removed before this function
    // returns.
    NetworkMonitor::getInstance()->ListenerNetWorkStatus(nullptr);
    EXPECT_EQ(seen.size(), 1u);
    // An empty vector has no front(). The value -1 lets the comparison in the caller fail cleanly
    // instead.
    return seen.empty() ? NetworkType(-1) : seen.front();
  }
};

TEST_F(NetworkMonitorTest, ClassifiesTheBestInternetConnection) {
  struct Case {
    const char* what;
    std::vector<NetAdapterFact> adapters;
    NetworkType expected;
  };
  // Two rules are combined here. An adapter counts only if it is up and has a default route, and
  // among those wired beats wireless whatever the order of the list. Other kinds are passed over
  // without hiding what follows them, and on their own they give Unknown.
  const std::vector<Case> cases = {
      {"nothing", {}, NetworkType::Unknown},
      {"wired only", {kWired}, NetworkType::Wired},
      {"wireless only", {kWireless}, NetworkType::Wireless},
      {"wireless listed before wired", {kWireless, kWired}, NetworkType::Wired},
      {"another kind before wireless", {kCellular, kPpp, kWireless}, NetworkType::Wireless},
      {"another kind before wired and wireless", {kCellular, kWireless, kWired}, NetworkType::Wired},
      {"only adapters of another kind", {kCellular, kPpp}, NetworkType::Unknown},
      {"wired without default route", {adapter("eth0", MIB_IF_TYPE_ETHERNET, true, false), kWireless},
       NetworkType::Wireless},
      {"wired down", {adapter("eth0", MIB_IF_TYPE_ETHERNET, false, true)}, NetworkType::Unknown},
      {"loopback only", {adapter("lo", MIB_IF_TYPE_LOOPBACK, true, true)}, NetworkType::Unknown},
      {"no internet anywhere",
       {adapter("eth0", MIB_IF_TYPE_ETHERNET, true, false), adapter("wlan0", IF_TYPE_IEEE80211, true, false)},
       NetworkType::Unknown},
  };
  for (const Case& c : cases) {
    use(c.adapters);
    EXPECT_EQ(kindNow(), c.expected) << c.what;
  }
}

TEST_F(NetworkMonitorTest, ReportsEachConnectivityChangeInOrder) {
  use({kWired});
  std::mutex m;
  std::vector<NetworkType> seen;
  NetworkMonitor::getInstance()->ListenerNetWorkStatus([&](NetworkType t) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(t);
  });
  // Brings the platform's last known state in line with the wired adapter. The calls made up to
  // here are then cleared, so that `seen` holds only the changes below.
  vxplatform::notifyNetworkChange();  // settle against the wired machine
  {
    std::lock_guard<std::mutex> lock(m);
    seen.clear();
  }

  use({kWired, kWireless});  // wireless joins: still wired
  // The set of connections changed, so there is one event, even though the best kind is still
  // wired. The listener is thus told Wired again: it hears of connectivity changes, not only of
  // changes of kind.
  EXPECT_EQ(vxplatform::notifyNetworkChange(), 1);
  use({kWireless});  // cable pulled
  EXPECT_EQ(vxplatform::notifyNetworkChange(), 1);
  EXPECT_EQ(vxplatform::notifyNetworkChange(), 0);  // nothing changed: no event
  use({});
  EXPECT_EQ(vxplatform::notifyNetworkChange(), 1);

  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(seen, (std::vector<NetworkType>{NetworkType::Wired, NetworkType::Wireless, NetworkType::Unknown}));
}

TEST_F(NetworkMonitorTest, ListenerRunsOnTheThreadThatReportsTheChange) {
  use({kWired});
  vxplatform::notifyNetworkChange();
  std::mutex m;
  std::set<std::thread::id> threads;
  NetworkMonitor::getInstance()->ListenerNetWorkStatus([&](NetworkType) {
    std::lock_guard<std::mutex> lock(m);
    threads.insert(std::this_thread::get_id());
  });
  // Written by the other thread and read here only after join(), which orders the two accesses, so
  // it needs no lock.
  std::thread::id reporter;
  std::thread t([&] {
    reporter = std::this_thread::get_id();
    use({kWireless});
    vxplatform::notifyNetworkChange();
  });
  t.join();
  std::lock_guard<std::mutex> lock(m);
  // This thread shows up because of the call during registration, the reporting thread because of
  // the change it announced.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
  EXPECT_EQ(threads.count(reporter), 1u);
}

// A listener replaced while another thread is inside it stays alive until its call ends.
TEST_F(NetworkMonitorTest, ReplacingTheListenerDuringACallIsSafe) {
  use({kWired});
  vxplatform::notifyNetworkChange();

  // Its destructor raises a flag that outlives it. Only one Tracker is made and then shared, so
  // the flag goes up when the last copy of the listener that holds it is destroyed.
  struct Tracker {
    std::atomic<bool>* destroyed;
    explicit Tracker(std::atomic<bool>* d) : destroyed(d) {}
    Tracker(const Tracker& o) : destroyed(o.destroyed) {}
    ~Tracker() { destroyed->store(true); }
  };
  std::atomic<bool> firstGone{false};
  std::atomic<bool> firstInside{false};
  std::atomic<bool> replaced{false};
  std::atomic<bool> firstAliveAfterReplace{false};
  std::atomic<int> secondCalls{0};

  std::atomic<bool> armed{false};
  {
    // The inner scope drops this local pointer, which leaves the listener as the only owner.
    // Otherwise the flag could not go up before the test ends.
    auto tracker = std::make_shared<Tracker>(&firstGone);
    NetworkMonitor::getInstance()->ListenerNetWorkStatus([tracker, &armed, &firstInside, &replaced,
                                                          &firstAliveAfterReplace, &firstGone](NetworkType) {
      // Registration calls the listener on this very thread. Without this early return it would
      // wait for `replaced`, which only this thread can set, and the test would hang.
      if (!armed) return;
      firstInside = true;
      while (!replaced) std::this_thread::yield();
      firstAliveAfterReplace = !firstGone.load() && tracker->destroyed == &firstGone;
    });
  }
  armed = true;
  std::thread reporter([this] {
    use({kWireless});
    vxplatform::notifyNetworkChange();
  });
  while (!firstInside) std::this_thread::yield();
  // The first listener is still waiting inside its call, and `replaced` is set only after this
  // line. Registration must therefore not wait for running calls, or both threads would be stuck.
  NetworkMonitor::getInstance()->ListenerNetWorkStatus([&secondCalls](NetworkType) { ++secondCalls; });
  replaced = true;
  reporter.join();

  EXPECT_TRUE(firstAliveAfterReplace);
  EXPECT_TRUE(firstGone);  // released once its call ended
  // One call is certain, the one made during registration.
  EXPECT_GE(secondCalls.load(), 1);
}

TEST(NetworkPlatformTest, AdapterIdsOfConnectionsMatchAdapterInfo) {
  vxplatform::setNetAdapterProvider([] {
    return std::vector<NetAdapterFact>{kWired, kWireless, adapter("lo", MIB_IF_TYPE_LOOPBACK, true, true)};
  });
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  INetworkListManager* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                             reinterpret_cast<LPVOID*>(&manager)),
            S_OK);
  IEnumNetworkConnections* list = nullptr;
  ASSERT_EQ(manager->GetNetworkConnections(&list), S_OK);
  std::vector<std::string> ids;
  INetworkConnection* c = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &c, &fetched) == S_OK) {
    GUID g{};
    c->GetAdapterId(&g);
    WCHAR text[80];
    // 39 is the length in characters with the terminating zero: 36 for the digits and hyphens, two
    // braces and the zero.
    ASSERT_EQ(StringFromGUID2(g, text, 80), 39);
    // Takes the 38 characters without the zero and narrows them to char, which loses nothing since
    // the text is plain ASCII. The ids can then be compared with the char array AdapterName.
    ids.emplace_back(text, text + 38);
    // Each connection that Next() hands out carries a reference that the caller has to give back
    // before `c` is overwritten.
    c->Release();
  }
  list->Release();
  manager->Release();
  CoUninitialize();
  ASSERT_EQ(ids.size(), 2u);  // loopback is no connection

  ULONG size = 0;
  // With no buffer the call only reports the size it needs. That is room for two entries, since
  // loopback is left out here as well.
  ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  ASSERT_EQ(size, 2 * sizeof(IP_ADAPTER_INFO));
  std::vector<IP_ADAPTER_INFO> info(2);
  ASSERT_EQ(GetAdaptersInfo(info.data(), &size), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::string(info[0].AdapterName), ids[0]);
  EXPECT_EQ(std::string(info[0].Description), "eth0");
  EXPECT_EQ(info[0].Type, static_cast<UINT>(MIB_IF_TYPE_ETHERNET));
  EXPECT_EQ(std::string(info[1].AdapterName), ids[1]);
  EXPECT_EQ(info[1].Type, static_cast<UINT>(IF_TYPE_IEEE80211));
  // The entries form a linked list inside the caller's own buffer, so the pointers hold only as
  // long as `info` is not reallocated.
  EXPECT_EQ(info[0].Next, &info[1]);
  EXPECT_EQ(info[1].Next, nullptr);
  vxplatform::setNetAdapterProvider(nullptr);
}

TEST(NetworkPlatformTest, ReadsThisMachine) {
  const std::vector<NetAdapterFact> adapters = vxplatform::systemNetAdapters();
  // An empty list means that the system offers no adapter information, for instance on a platform
  // without that folder, so the test is skipped and not failed.
  if (adapters.empty()) GTEST_SKIP() << "no /sys/class/net here";
  bool loopback = false;
  for (const NetAdapterFact& a : adapters) {
    if (a.name == "lo") {
      loopback = true;
      EXPECT_EQ(a.type, static_cast<UINT>(MIB_IF_TYPE_LOOPBACK));
      EXPECT_TRUE(a.up);
    }
    EXPECT_GT(a.index, 0u) << a.name;
  }
  EXPECT_TRUE(loopback);
}

TEST(NetworkPlatformTest, GuidText) {
  const GUID g = {0x0a1b2c3d, 0x4e5f, 0x6a7b, {0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3}};
  WCHAR text[80];
  ASSERT_EQ(StringFromGUID2(g, text, 80), 39);
  // The first three fields are printed as numbers, the last eight bytes in memory order with a
  // hyphen after the second: 8C9D, then AEBFC0D1E2F3.
  EXPECT_EQ(std::wstring(text), L"{0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}");
  // Room for 38 characters is one short, because the terminating zero needs a place too. The
  // result is then 0 and not a shortened text.
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
}

}  // namespace
