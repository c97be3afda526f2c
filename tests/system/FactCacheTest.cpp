// Each cache of SystemUtil is used by one test only: the caches live as long as the process.
#include <atomic>
#include <thread>
#include <vector>

#include "MachineFacts.h"

using vxtest::kCryptography;

namespace {

// The fixture resets the simulated machine between tests but not SystemUtil's caches, so a second
// test of the same getter would see the value the first one left.
class FactCacheTest : public vxtest::MachineFactsTest {};

// Runs fn on n threads that start together; returns their results.
template <typename Fn>
auto onThreads(int n, Fn fn) -> std::vector<decltype(fn())> {
  // Sized before the threads start, so each thread writes its own element and no lock or
  // reallocation is involved.
  std::vector<decltype(fn())> results(static_cast<size_t>(n));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    // The index is copied because the loop goes on changing it; the other captures may be
    // references since the threads are joined before the function returns.
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      results[static_cast<size_t>(i)] = fn();
    });
  }
  for (auto& t : threads) t.join();
  return results;
}

}  // namespace

TEST_F(FactCacheTest, DeviceIdPrefersMachineNewGuidAndIsKept) {
  // Nothing to read: empty, and read again next time.
  EXPECT_EQ("", SystemUtil::getDid());
  // Two empty results alone do not show that nothing was kept; the value found after the registry
  // is filled does.
  EXPECT_EQ("", SystemUtil::getDid());

  setMachineText(kCryptography, L"MachineGuid", L"3f2504e0-4f89-11d3-9a0c-0305e82c3301", KEY_WOW64_64KEY);
  setMachineText(kCryptography, L"MachineNewGuid", L"new-machine-id", KEY_WOW64_64KEY);
  for (const auto& did : onThreads(8, [] { return SystemUtil::getDid(); })) EXPECT_EQ("new-machine-id-win32", did);

  // MachineGuid is still there, so a new read would give the 3f2504e0 id; the old answer can come
  // only from the cache.
  deleteMachineValue(kCryptography, L"MachineNewGuid", KEY_WOW64_64KEY);
  EXPECT_EQ("new-machine-id-win32", SystemUtil::getDid());
}

TEST_F(FactCacheTest, MacAddressIsAskedOnceByConcurrentFirstCalls) {
  vxplatform::setNetbiosAdapters(std::vector<std::string>{std::string("\x00\x15\x5d\x01\xa2\xb3", 6)});
  // A slow query keeps the first call busy while the other threads arrive, so that a missing lock
  // would show as extra calls.
  vxplatform::setMachineFactQueryDelay(30);
  for (const auto& mac : onThreads(8, [] { return SystemUtil::getMacAddress(); })) EXPECT_EQ("00155D01A2B3", mac);
  // One run of the NetBIOS strategy: enumerate, reset, adapter status.
  EXPECT_EQ(3, vxplatform::machineFactCalls("Netbios"));

  // A repeated query would change both the address and the count of 3.
  vxplatform::setNetbiosAdapters(std::vector<std::string>{std::string("\x0a\x1b\x2c\x3d\x4e\x5f", 6)});
  EXPECT_EQ("00155D01A2B3", SystemUtil::getMacAddress());
  EXPECT_EQ(3, vxplatform::machineFactCalls("Netbios"));
}

TEST_F(FactCacheTest, SystemVersionIsAskedOnceByConcurrentFirstCalls) {
  vxplatform::setMachineFactQueryDelay(30);
  for (const auto& v : onThreads(8, [] { return SystemUtil::getSystemVersion(); })) {
    EXPECT_EQ("Microsoft Windows 10.19045x32", v);
  }
  EXPECT_EQ(1, vxplatform::machineFactCalls("RtlGetVersion"));

  vxplatform::SystemProfile p;
  // Architecture 9 would end the text in x64, so the x32 below shows that the profile is not asked
  // again.
  p.processorArchitecture = 9;
  vxplatform::setSystemProfile(p);
  EXPECT_EQ("Microsoft Windows 10.19045x32", SystemUtil::getSystemVersion());
}

TEST_F(FactCacheTest, SystemNameIsReadAgainUntilFoundThenKept) {
  const wchar_t* path = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
  EXPECT_EQ("", SystemUtil::getSystemName());
  setMachineText(path, L"ProductName", L"Windows 10 Pro", KEY_WOW64_32KEY);
  EXPECT_EQ("Windows 10 Pro", SystemUtil::getSystemName());
  // The name changes in the same view it was found in, so a new read would notice it.
  setMachineText(path, L"ProductName", L"Windows 11 Pro", KEY_WOW64_32KEY);
  EXPECT_EQ("Windows 10 Pro", SystemUtil::getSystemName());
}

TEST_F(FactCacheTest, GpuIsLookedForAgainUntilFoundThenKept) {
  EXPECT_EQ(QString(), SystemUtil::getGpuInfo());
  EXPECT_EQ(QString(), SystemUtil::getGpuInfo());
  // Both failed lookups reached the factory call, so "not found" is not cached.
  EXPECT_EQ(2, vxplatform::machineFactCalls("CreateDXGIFactory1"));

  // In this format vendors start a line, devices follow after one tab and board entries after two.
  // Device 2482 stands next to 2484 with a similar name, so a loose match would give the Ti model.
  writeMachineFile("usr/share/misc/pci.ids",
                   "# comment\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t1234  Some Radeon\n"
                   "10de  NVIDIA Corporation\n\t2482  GA104 [GeForce RTX 3070 Ti]\n\t2484  GA104 [GeForce RTX 3070]\n"
                   "\t\t1458 403b  GA104 board\n");
  // A connector folder without device ids, and a card1 whose vendor 1af4 is not in the list above,
  // surround the one card that can be named: card0 with 10de and 2484.
  writeMachineFile("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
  writeMachineFile("sys/class/drm/card1/device/vendor", "0x1af4\n");
  writeMachineFile("sys/class/drm/card1/device/device", "0x1050\n");
  writeMachineFile("sys/class/drm/card1/device/uevent", "DRIVER=virtio-pci\n");
  writeMachineFile("sys/class/drm/card0/device/vendor", "0x10de\n");
  writeMachineFile("sys/class/drm/card0/device/device", "0x2484\n");
  writeMachineFile("sys/class/drm/card0/device/uevent", "DRIVER=nouveau\nPCI_ID=10DE:2484\n");
  vxplatform::setMachineFactQueryDelay(30);
  for (const auto& gpu : onThreads(4, [] { return SystemUtil::getGpuInfo(); })) {
    EXPECT_EQ(QString("NVIDIA Corporation GA104 [GeForce RTX 3070]"), gpu);
  }
  // The two failed lookups plus one shared by the four threads.
  EXPECT_EQ(3, vxplatform::machineFactCalls("CreateDXGIFactory1"));

  // With the card gone, a new lookup could not find this name.
  QDir(m_files + "/sys/class/drm").removeRecursively();
  EXPECT_EQ(QString("NVIDIA Corporation GA104 [GeForce RTX 3070]"), SystemUtil::getGpuInfo());
}
