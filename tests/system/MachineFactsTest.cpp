/*
 * Checks the uncached steps behind SystemUtil: device id, system name and version, MAC address
 * strategies, GUIDs and the administrator check. Most tests set simulated facts through the
 * fixture and compare the text that comes back, often row by row from a table. The Qt strategy and
 * the default administrator answer depend on the real computer, so their expected values are
 * worked out at run time. Rows run one after another in one process, so each loop clears or
 * overwrites what the row before it set.
 */
#include <unistd.h>

#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>

#include "MachineFacts.h"

using vxtest::kCryptography;
using A = SystemUtilTestAccess;

namespace {

class SystemFactsTest : public vxtest::MachineFactsTest {};

// Builds the string byte by byte, so zero bytes are kept where a plain text literal would end at
// the first one: bytes({0, 0x15}) has two bytes.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// What the Qt strategy gives on this machine: the first valid interface that is not loop-back.
bool qtExpectation(std::string& mac) {
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    if (i.isValid() && !i.flags().testFlag(QNetworkInterface::IsLoopBack)) {
      // The first match ends the search even when it has no hardware address, in which case the
      // result is true with an empty text.
      mac = i.hardwareAddress().toStdString();
      return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(SystemFactsTest, DeviceIdReadsThe32BitViewFirst) {
  // A null view means that the value is absent there. The third row has both, and the 32-bit one
  // wins; with neither, the id is empty and no "-win32" is added.
  struct Case {
    const wchar_t* view32;
    const wchar_t* view64;
    std::string did;
  } cases[] = {
      {nullptr, L"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301-win32"},
      {L"guid-of-32", nullptr, "guid-of-32-win32"},
      {L"guid-of-32", L"guid-of-64", "guid-of-32-win32"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Both views are cleared because a row sets only the ones it names; "guid-of-32" would
    // otherwise still be there for the last row.
    deleteMachineValue(kCryptography, L"MachineGuid", KEY_WOW64_32KEY);
    deleteMachineValue(kCryptography, L"MachineGuid", KEY_WOW64_64KEY);
    if (c.view32) setMachineText(kCryptography, L"MachineGuid", c.view32, KEY_WOW64_32KEY);
    if (c.view64) setMachineText(kCryptography, L"MachineGuid", c.view64, KEY_WOW64_64KEY);
    EXPECT_EQ(c.did, A::getDid(L"MachineGuid")) << c.did;
  }
  // A key without the value in the 32-bit view falls through to the 64-bit view.
  setMachineText(kCryptography, L"Other", L"x", KEY_WOW64_32KEY);
  setMachineText(kCryptography, L"MachineNewGuid", L"new-id", KEY_WOW64_64KEY);
  EXPECT_EQ("new-id-win32", A::getDid(L"MachineNewGuid"));
}

TEST_F(SystemFactsTest, DeviceIdTextGoesThroughTheAnsiCodePage) {
  // The last letter tells the code pages apart: it is the two bytes c3 a9 in UTF-8 and the single
  // byte e9 in code page 1252.
  setMachineText(kCryptography, L"MachineGuid", L"caf\u00e9", KEY_WOW64_64KEY);
  EXPECT_EQ("caf\xc3\xa9-win32", A::getDid(L"MachineGuid"));
  // The registry value stays the same; only the conversion changes between the two checks.
  vxplatform::setAnsiCodePage(1252);
  EXPECT_EQ("caf\xe9-win32", A::getDid(L"MachineGuid"));
}

TEST_F(SystemFactsTest, NewMachineHiveCarriesTheMachineFacts) {
  // The 32 digits come back in lower case, grouped 8-4-4-4-12: 3F2504E0 4F89 11D3 9A0C
  // 0305E82C3301.
  writeMachineFile("etc/machine-id", "3F2504E04F8911D39A0C0305E82C3301\n");
  // NAME and PRETTY_NAME differ here, so the expected text shows that the pretty name is the one
  // used, without its quotes.
  writeMachineFile("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  writeMachineFile("sys/class/dmi/id/sys_vendor", "QEMU\n");
  writeMachineFile("sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n");

  EXPECT_EQ("3f2504e0-4f89-11d3-9a0c-0305e82c3301-win32", A::getDid(L"MachineGuid"));
  // None of the files above supplies this value, so just the plain MachineGuid exists on a new
  // machine.
  EXPECT_EQ("", A::getDid(L"MachineNewGuid"));
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)", A::systemName());
  EXPECT_EQ(std::wstring(L"QEMU"), SystemUtil::getSystemManufacturer().GetString());
  EXPECT_EQ(std::wstring(L"Standard PC (Q35 + ICH9, 2009)"), SystemUtil::getSystemProductName().GetString());
}

TEST_F(SystemFactsTest, MachineWithoutFactsGivesEmptyTexts) {
  // Text that is not an id must give no device id at all, rather than a malformed one.
  writeMachineFile("etc/machine-id", "not an id\n");
  EXPECT_EQ("", A::getDid(L"MachineGuid"));
  EXPECT_EQ("", A::systemName());
  EXPECT_TRUE(SystemUtil::getSystemManufacturer().IsEmpty());
  EXPECT_TRUE(SystemUtil::getSystemProductName().IsEmpty());

  // A BIOS key without the values.
  setMachineText(L"HARDWARE\\DESCRIPTION\\System\\BIOS", L"BIOSVendor", L"x", KEY_WOW64_64KEY);
  EXPECT_TRUE(SystemUtil::getSystemManufacturer().IsEmpty());
  EXPECT_TRUE(SystemUtil::getSystemProductName().IsEmpty());
}

TEST_F(SystemFactsTest, SystemNameIsUtf8OfTheProductName) {
  // The last three characters take three bytes each in UTF-8; U+4E13, for example, becomes e4 b8
  // 93.
  setMachineText(L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", L"Windows 10 \u4e13\u4e1a\u7248",
                 KEY_WOW64_64KEY);
  EXPECT_EQ("Windows 10 \xe4\xb8\x93\xe4\xb8\x9a\xe7\x89\x88", A::systemName());
}

TEST_F(SystemFactsTest, NetBIOSTakesTheFirstAdapterWithAnAddress) {
  // The starting text shows whether a failed strategy writes to its argument.
  std::string mac = "untouched";
  EXPECT_FALSE(A::byNetBIOS(mac));  // not installed
  // Installed but without adapters is a different case from not installed, and it fails in the
  // same way.
  vxplatform::setNetbiosAdapters(std::vector<std::string>{});
  EXPECT_FALSE(A::byNetBIOS(mac));
  EXPECT_EQ("untouched", mac);

  // The all-zero address is passed over, and the third adapter shows that the search stops at the
  // first usable one.
  vxplatform::setNetbiosAdapters(std::vector<std::string>{bytes({0, 0, 0, 0, 0, 0}), bytes({0x00, 0x15, 0x5d, 0x01, 0xa2, 0xb3}),
                                                          bytes({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f})});
  EXPECT_TRUE(A::byNetBIOS(mac));
  EXPECT_EQ("00-15-5d-01-a2-b3", mac);
}

TEST_F(SystemFactsTest, SnmpTakesTheFirstEthernetRowWithARealAddress) {
  std::string mac = "untouched";
  EXPECT_FALSE(A::bySNMP(mac));  // the agent is not installed

  // Each table row is an interface type and its address bytes. In the long case the type 23 row is
  // skipped despite its full address, then the type 6 rows with the bytes "DEST" 0 1, with zeros
  // and with two bytes; 0a-1b-2c-3d-4e-5f is the first that passes, ahead of another good row.
  struct Case {
    std::vector<vxplatform::SnmpInterface> table;
    std::string mac;  // empty: the strategy fails
  } cases[] = {
      {{}, ""},
      {{{23, bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})}}, ""},
      {{{23, bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})},
        {6, bytes({'D', 'E', 'S', 'T', 0, 1})},
        {6, bytes({0, 0, 0, 0, 0, 0})},
        {6, bytes({0x01, 0x02})},
        {6, bytes({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f})},
        {6, bytes({0x00, 0x15, 0x5d, 0x01, 0xa2, 0xb3})}},
       "0a-1b-2c-3d-4e-5f"},
      {{{71, bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})}, {6, bytes({0x00, 0x15, 0x5d, 0x01, 0xa2, 0xb3})}},
       "00-15-5d-01-a2-b3"},
  };
  for (const auto& c : cases) {
    vxplatform::setSnmpInterfaces(c.table);
    std::string got = "untouched";
    // The expected return value follows from the expected address: an empty one stands for
    // failure, and then the argument must keep its text.
    EXPECT_EQ(!c.mac.empty(), A::bySNMP(got)) << c.mac;
    EXPECT_EQ(c.mac.empty() ? "untouched" : c.mac, got);
  }
}

TEST_F(SystemFactsTest, AdapterListTakesTheFirstEthernetAdapter) {
  std::string mac = "untouched";
  EXPECT_FALSE(A::byAdaptersInfo(mac));  // no adapters at all

  // Each adapter fails for one reason: types 24, 71 and 1 are not Ethernet, and eth9 has type 6
  // but no address.
  setAdapters({adapter("lo", 24, bytes({0, 0, 0, 0, 0, 0})), adapter("wlan0", 71, bytes({0xa4, 0x5e, 0x60, 1, 2, 3})),
               adapter("veth0", 1, bytes({0x02, 0x42, 0, 0, 0, 1})), adapter("eth9", 6, "")});
  EXPECT_FALSE(A::byAdaptersInfo(mac));
  EXPECT_EQ("untouched", mac);

  // The wireless adapter in front must not win, and eth1 must be taken before eth2.
  setAdapters({adapter("wlan0", 71, bytes({0xa4, 0x5e, 0x60, 1, 2, 3})),
               adapter("eth1", 6, bytes({0x00, 0x15, 0x5d, 0x01, 0xa2, 0xb3})),
               adapter("eth2", 6, bytes({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}))});
  EXPECT_TRUE(A::byAdaptersInfo(mac));
  EXPECT_EQ("00-15-5d-01-a2-b3", mac);

  // This strategy finds nothing with the same adapters that served the one before, and it leaves
  // the earlier result alone.
  EXPECT_FALSE(A::byAdaptersAddresses(mac));
  EXPECT_EQ("00-15-5d-01-a2-b3", mac);
}

TEST_F(SystemFactsTest, MacStrategiesRunInOrderUntilOneFinds) {
  std::string qtMac;
  // The real interfaces decide this result, so the same rule is applied here to learn what to
  // expect.
  const bool qtFinds = qtExpectation(qtMac);
  std::string mac;
  EXPECT_EQ(qtFinds, A::byQT(mac));
  if (qtFinds) {
    EXPECT_EQ(qtMac, mac);
  }

  // The flags say which strategies have something to find. The first row has all three, so only
  // the order can decide, and the next rows take them away one by one from the front.
  struct Case {
    bool netbios, snmp, adapters;
  } cases[] = {
      {true, true, true}, {false, true, true}, {false, false, true}, {false, false, false}, {true, false, false},
  };
  for (const auto& c : cases) {
    // Drops the sources installed by the row before. The folder and the empty adapter list from
    // SetUp are then set again.
    vxplatform::resetMachineFacts();
    vxplatform::setSystemFilesRoot(m_files.toStdString());
    setAdapters({});
    // The last byte of each address names its source: 01 for NetBIOS, 02 for SNMP, 03 for the
    // adapter list.
    if (c.netbios) vxplatform::setNetbiosAdapters(std::vector<std::string>{bytes({0x02, 0, 0, 0, 0, 0x01})});
    if (c.snmp) vxplatform::setSnmpInterfaces(std::vector<vxplatform::SnmpInterface>{{6, bytes({0x02, 0, 0, 0, 0, 0x02})}});
    if (c.adapters) setAdapters({adapter("eth0", 6, bytes({0x02, 0, 0, 0, 0, 0x03}))});

    std::string expected;
    bool found = true;
    if (c.netbios) {
      expected = "02-00-00-00-00-01";
    } else if (c.snmp) {
      expected = "02-00-00-00-00-02";
    } else if (c.adapters) {
      expected = "02-00-00-00-00-03";
    } else {
      // With the three simulated sources empty, the Qt strategy is the last chance. On a computer
      // without a usable interface the call returns false and gives the fixed text.
      found = qtFinds;
      expected = qtFinds ? qtMac : "unknowuser00";
    }
    std::string got;
    EXPECT_EQ(found, A::getMacAddress(got));
    EXPECT_EQ(expected, got) << c.netbios << c.snmp << c.adapters;
  }
}

TEST_F(SystemFactsTest, FormatMacAddress) {
  // Dashes and colons are removed and letters become upper case. The text is not checked for being
  // an address, so the fallback "unknowuser00" passes through as "UNKNOWUSER00".
  const std::pair<std::string, std::string> cases[] = {
      {"0a-1b-2c-3d-4e-5f", "0A1B2C3D4E5F"},
      {"AA:BB:CC:DD:EE:FF", "AABBCCDDEEFF"},
      {"unknowuser00", "UNKNOWUSER00"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, A::formatMacAddress(c.first));
}

TEST_F(SystemFactsTest, GuidsAreNewLowerCaseTexts) {
  // The anchors make braces or other text around the GUID fail the match.
  const QRegularExpression shape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  QSet<QString> seen;
  for (int i = 0; i < 100; ++i) {
    const QString g = SystemUtil::createGuId();
    EXPECT_TRUE(shape.match(g).hasMatch()) << g.toStdString();
    seen.insert(g);
  }
  // A repeated GUID would leave the set smaller than 100.
  EXPECT_EQ(100, seen.size());
}

TEST_F(SystemFactsTest, OperatingSystemText) {
  // Each row is a version profile and the exact text for it. Several rows differ in one column
  // from another, which shows what that column decides.
  struct Case {
    DWORD major, minor, build;
    // For versions 6.0 to 6.3 and 10.0, 1 gives the desktop name and 2 or 3 the server name: 6.1
    // is Windows 7 with 1 and Server 2008 R2 with 3.
    BYTE productType;
    // Among the 5.2 rows, 0x8000 gives Home Server where 0x10 gives Server 2003.
    WORD suite;
    // 9 and 6 end the text in x64, 0 and 12 in x32. For 5.2 with product type 1 it also picks the
    // name: 9 gives XP Professional x64 Edition, 0 gives Server 2003.
    WORD arch;
    // True in one row, which expects the same text as its twin with false.
    bool wow64;
    // Nonzero turns 5.2 into Server 2003 R2; the row before it is the same with 0.
    int r2;
    // The text is the name, a dot with the build, then the architecture. Build 0 drops the dot
    // part, as in "Microsoft Windows 8x64". Version 6.4 has no name but keeps the rest,
    // ".9841x64", while other unlisted versions give just the "unknown" text, without build or
    // architecture.
    const char* text;
  } cases[] = {
      {10, 0, 19045, 1, 0x100, 12, false, 0, "Microsoft Windows 10.19045x32"},
      {10, 0, 19045, 1, 0x100, 9, false, 0, "Microsoft Windows 10.19045x64"},
      {10, 0, 22631, 1, 0x100, 9, false, 0, "Microsoft Windows 10.22631x64"},
      {10, 0, 17763, 3, 0x110, 9, false, 0, "Microsoft Windows Server 2016.17763x64"},
      {10, 0, 19045, 1, 0x100, 9, true, 0, "Microsoft Windows 10.19045x64"},
      {10, 1, 19045, 1, 0x100, 9, false, 0, "未知的操作系统"},
      {11, 0, 30000, 1, 0x100, 9, false, 0, "未知的操作系统"},
      {6, 4, 9841, 1, 0x100, 9, false, 0, ".9841x64"},
      {6, 3, 9600, 1, 0x100, 6, false, 0, "Microsoft Windows 8.1.9600x64"},
      {6, 3, 9600, 3, 0x110, 9, false, 0, "Microsoft Windows Server 2012 R2.9600x64"},
      {6, 2, 0, 1, 0x100, 9, false, 0, "Microsoft Windows 8x64"},
      {6, 2, 9200, 2, 0x110, 0, false, 0, "Microsoft Windows Server 2012.9200x32"},
      {6, 1, 7601, 1, 0x100, 0, false, 0, "Microsoft Windows 7.7601x32"},
      {6, 1, 7601, 3, 0x110, 9, false, 0, "Microsoft Windows Server 2008 R2.7601x64"},
      {6, 0, 6002, 1, 0x100, 0, false, 0, "Microsoft Windows Vista.6002x32"},
      {6, 0, 6002, 3, 0x110, 0, false, 0, "Microsoft Windows Server 2008.6002x32"},
      {5, 2, 3790, 1, 0x100, 9, false, 0, "Microsoft Windows XP Professional x64 Edition.3790x64"},
      {5, 2, 3790, 3, 0x8000, 0, false, 0, "Microsoft Windows Home Server.3790x32"},
      {5, 2, 3790, 3, 0x10, 0, false, 0, "Microsoft Windows Server 2003.3790x32"},
      {5, 2, 3790, 3, 0x10, 0, false, 3790, "Microsoft Windows Server 2003 R2.3790x32"},
      {5, 2, 3790, 1, 0x100, 0, false, 0, "Microsoft Windows Server 2003.3790x32"},
      {5, 1, 2600, 1, 0x100, 0, false, 0, "Microsoft Windows XP.2600x32"},
      {5, 0, 2195, 1, 0, 0, false, 0, "Microsoft Windows 2000.2195x32"},
      {5, 3, 1, 1, 0, 0, false, 0, "未知的操作系统"},
      {4, 0, 1381, 1, 0, 0, false, 0, "Microsoft Windows NT 4.0.1381x32"},
      {4, 10, 1998, 1, 0, 0, false, 0, "Microsoft Windows 98.1998x32"},
      {4, 90, 3000, 1, 0, 0, false, 0, "Microsoft Windows Me.3000x32"},
      {4, 5, 1, 1, 0, 0, false, 0, "未知的操作系统"},
      {3, 51, 1057, 1, 0, 0, false, 0, "未知的操作系统"},
  };
  for (const auto& c : cases) {
    vxplatform::SystemProfile p;
    p.majorVersion = c.major;
    p.minorVersion = c.minor;
    p.buildNumber = c.build;
    p.productType = c.productType;
    p.suiteMask = c.suite;
    p.processorArchitecture = c.arch;
    // The profile, the WOW64 flag and the R2 build are all set in each row, so nothing carries
    // over from the row before.
    vxplatform::setSystemProfile(p);
    vxplatform::setWow64Process(c.wow64);
    vxplatform::setServerR2Build(c.r2);
    EXPECT_EQ(c.text, A::systemVersion()) << c.major << "." << c.minor << " build " << c.build;
  }
}

TEST_F(SystemFactsTest, OperatingSystemTextNeedsRtlGetVersion) {
  // The profile is still in place, so the empty text comes from the absent function alone.
  // Restoring it brings the text back, which shows that the function is looked up again at each
  // call.
  vxplatform::setSystemFunctionPresent("ntdll.dll", "RtlGetVersion", false);
  EXPECT_EQ("", A::systemVersion());
  vxplatform::setSystemFunctionPresent("ntdll.dll", "RtlGetVersion", true);
  EXPECT_EQ("Microsoft Windows 10.19045x32", A::systemVersion());
}

TEST_F(SystemFactsTest, AdministratorIsTheEffectiveRootUser) {
  // Without an override the answer follows the user running the tests, so this holds both for root
  // and for others.
  EXPECT_EQ(geteuid() == 0, SystemUtil::isUserAdmin());
  // Both values are forced because one of them equals the real answer and would prove nothing
  // alone.
  vxplatform::setUserAdmin(true);
  EXPECT_TRUE(SystemUtil::isUserAdmin());
  vxplatform::setUserAdmin(false);
  EXPECT_FALSE(SystemUtil::isUserAdmin());
}
