/*
 * Gives SystemUtil's tests a simulated machine made of registry values, system files, network
 * adapters and a system profile. Setup starts each test with an empty machine folder and no
 * adapters, the test adds the facts it needs through the helpers, and teardown takes the
 * process-wide overrides back. The tests then call the public getters or, through static
 * forwarders, the steps behind them, which look at the machine again at each call where the
 * getters may answer from a cache.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

#include "framework/utils/SystemUtil.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/modules.h"
#include "vxplatform/testing/netmonitor.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/sysinfo.h"
#include "vxplatform/testing/version.h"
#include "win/registry.h"

// The steps behind SystemUtil's public operations.
struct SystemUtilTestAccess {
  // The name is the registry value to read, such as MachineGuid or MachineNewGuid.
  static std::string getDid(const std::wstring& name) { return SystemUtil::_getDid(name); }
  // When no strategy finds an address this returns false but still fills mac with "unknowuser00";
  // the NetBIOS, SNMP and adapter strategies below leave it as it was on failure.
  static bool getMacAddress(std::string& mac) { return SystemUtil::_getMacAddress(mac); }
  static bool byNetBIOS(std::string& mac) { return SystemUtil::_getMacAddressByNetBIOS(mac); }
  static bool bySNMP(std::string& mac) { return SystemUtil::_getMacAddressBySNMP(mac); }
  static bool byAdaptersInfo(std::string& mac) { return SystemUtil::_getMacAddressByAdaptersInfo(mac); }
  static bool byAdaptersAddresses(std::string& mac) { return SystemUtil::_getMacAddressByAdaptersAddresses(mac); }
  static bool byQT(std::string& mac) { return SystemUtil::_getMacAddressByQT(mac); }
  static std::string formatMacAddress(const std::string& mac) { return SystemUtil::formatMacAddress(mac); }
  static std::string systemName() { return SystemUtil::_getSystemName(); }
  static std::string systemVersion() { return SystemUtil::_getSystemVersion(); }
};

namespace vxtest {

// A fresh platform root whose machine files (/etc, /sys) come from an empty folder of the test,
// and machine facts back to their defaults afterwards.
class MachineFactsTest : public PlatformRootTest {
 protected:
  // The base class goes first because root() is needed for the machine folder.
  void SetUp() override {
    PlatformRootTest::SetUp();
    m_files = root() + "/machine";
    QDir().mkpath(m_files);
    vxplatform::setSystemFilesRoot(m_files.toStdString());
    // An empty list hides the adapters of the computer that runs the tests, which would make
    // results differ between computers.
    setAdapters({});
  }
  void TearDown() override {
    // These overrides outlive the fixture object, so any left in place would reach the next test.
    vxplatform::resetMachineFacts();
    vxplatform::resetSystemProfile();
    vxplatform::resetSystemFunctions();
    vxplatform::setWow64Process(false);
    vxplatform::setNetAdapterProvider(nullptr);
    PlatformRootTest::TearDown();
  }

  // Writes a file below the machine files folder ("etc/machine-id").
  void writeMachineFile(const QString& path, const QByteArray& content) {
    const QString full = m_files + "/" + path;
    // For "sys/class/dmi/id/sys_vendor" this creates the four folders above the file. A failed
    // open below ends only this helper, and the test goes on.
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  void makeMachineFolder(const QString& path) { QDir().mkpath(m_files + "/" + path); }

  // The network adapters GetAdaptersInfo reports, in place of this machine's.
  void setAdapters(const std::vector<vxplatform::NetAdapterFact>& adapters) {
    // The list is captured by value because the provider is called after the argument is gone.
    vxplatform::setNetAdapterProvider([adapters] { return adapters; });
  }
  // The address is given as raw bytes, not as text, and the type is the interface type number: 6
  // for Ethernet, 24 for loopback, 71 for wireless.
  static vxplatform::NetAdapterFact adapter(const std::string& name, UINT type, const std::string& mac) {
    vxplatform::NetAdapterFact a;
    a.name = name;
    a.type = type;
    a.up = true;
    a.mac = mac;
    return a;
  }

  // A REG_SZ value of HKEY_LOCAL_MACHINE in one view.
  static void setMachineText(const wchar_t* path, const wchar_t* name, const std::wstring& text, REGSAM view) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                             &key, nullptr));
    // The size is in bytes and includes the terminating null: "new-id" counts as 7 characters.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    RegCloseKey(key);
  }
  static void deleteMachineValue(const wchar_t* path, const wchar_t* name, REGSAM view) {
    HKEY key = nullptr;
    // A missing key or value counts as already deleted, so tests can clear both views without
    // checking first.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
  }

  QString m_files;
};

constexpr const wchar_t* kCryptography = L"Software\\Microsoft\\Cryptography";

}  // namespace vxtest
