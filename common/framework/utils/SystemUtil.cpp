// Machine facts of SystemUtil: device id, MAC address, GUIDs, system name and version, BIOS,
// graphics adapter, host name and administrator rights.
#include "framework/utils/SystemUtil.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "framework/base/Log.h"
#include "framework/utils/StringUtil.h"
#include "win/dxgi.h"
#include "win/iphlpapi.h"
#include "win/kernel.h"
#include "win/libloader.h"
#include "win/nb30.h"
#include "win/objbase.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/securitybase.h"
#include "win/snmp.h"
#include "win/sysinfo.h"
#include "win/user.h"
#include "win/winsock.h"

namespace {

// These overloads give FactCache one emptiness test for both string classes. One for a further
// type must also be declared above the template to be found.
bool isEmptyValue(const std::string& v) { return v.empty(); }
bool isEmptyValue(const QString& v) { return v.isEmpty(); }

// A fact computed on first use and kept once it is not empty. Concurrent first calls wait for
// the one computation in progress.
template <typename T>
struct FactCache {
  // Held while the fact is computed, and not recursive: a compute function must not ask the same
  // cache for its value. Separate facts have separate locks and do not block one another.
  std::mutex mutex;
  T value;

  template <typename Compute>
  T get(Compute compute) {
    std::lock_guard<std::mutex> lock(mutex);
    // An empty result counts as a failure and is not kept, so the next call computes again. Any
    // non-empty result, a fallback text included, stays until the process ends.
    if (isEmptyValue(value)) value = compute();
    // The copy is made before the lock is released, so callers never share the stored string.
    return value;
  }
};

FactCache<std::string> s_did;
FactCache<std::string> s_macAddress;
FactCache<std::string> s_systemName;
FactCache<std::string> s_systemVersion;
FactCache<QString> s_gpuInfo;

// Returned as it stands, without build number or architecture; _getSystemVersion recognises it by
// comparing contents.
const char kUnknownOs[] = "未知的操作系统";

// Expects at least six readable bytes and writes lower-case hex, such as "00-1a-2b-3c-4d-5e". That
// is 17 characters, well within the buffer. getMacAddress later removes the dashes and changes the
// case.
std::string formatAddressBytes(const unsigned char* a) {
  char text[32];
  std::snprintf(text, sizeof(text), "%02x-%02x-%02x-%02x-%02x-%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return text;
}

// Reads a value of HKEY_LOCAL_MACHINE\<path> as wide text, the 32-bit view first. The first view
// in which the size query succeeds answers: its text is what the read leaves in a zeroed buffer
// of twice the reported size.
bool readMachineText(const wchar_t* path, const wchar_t* valueName, std::wstring& text) {
  // The view flags select which registry view a key is opened in on 64-bit Windows, whatever the
  // bitness of this process.
  const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
  for (REGSAM view : views) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
    DWORD size = 0;
    // With a null data pointer the call reports only the size, in bytes. A view that has the key
    // but lacks the value is passed over like one without the key.
    if (RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      RegCloseKey(key);
      continue;
    }
    // One more character than asked keeps a zero at the end whatever the read leaves.
    std::vector<BYTE> buffer(static_cast<size_t>(size) * 2 + sizeof(wchar_t), 0);
    DWORD bufferSize = size * 2;
    RegQueryValueExW(key, valueName, nullptr, nullptr, buffer.data(), &bufferSize);
    RegCloseKey(key);
    // Copying stops at the first zero, which drops the stored terminator and the padding. For "AB"
    // stored with its terminator, size is 6, the buffer has 14 bytes, 12 are offered to the read,
    // and the text is "AB".
    text = reinterpret_cast<const wchar_t*>(buffer.data());
    return true;
  }
  return false;
}

// Keeps a missing key apart from an unreadable value, so callers can log them differently. Only
// Read means that the output text was assigned.
enum class BiosRead { NoKey, NoValue, Read };

// Reads a value of the BIOS key into a zeroed buffer of MAX_PATH characters; empty unless read.
BiosRead readBiosText(const wchar_t* valueName, CStringT<wchar_t>& text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\BIOS", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return BiosRead::NoKey;
  }
  wchar_t value[MAX_PATH];
  std::memset(value, 0, sizeof(value));
  // In bytes, and one character short of the array, so the last element stays zero even if the
  // stored text has no terminator. With MAX_PATH at 260 that is 518 bytes; a longer value fails
  // and yields NoValue.
  DWORD size = sizeof(value) - sizeof(wchar_t);
  const bool ok =
      RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) return BiosRead::NoValue;
  text = value;
  return BiosRead::Read;
}

}  // namespace

// MachineNewGuid takes precedence, and MachineGuid is read only if the first gives nothing. If
// neither is found, the empty result is not cached and the next call looks again.
std::string SystemUtil::getDid() {
  return s_did.get([] {
    std::string did = _getDid(L"MachineNewGuid");
    if (did.empty()) did = _getDid(L"MachineGuid");
    return did;
  });
}

// Empty only when neither registry view has the value. Otherwise the suffix is added, so "abc"
// becomes "abc-win32".
std::string SystemUtil::_getDid(std::wstring valueName) {
  std::string did;
  std::wstring text;
  if (readMachineText(L"Software\\Microsoft\\Cryptography", valueName.c_str(), text)) {
    did = StringUtil::wstringToString(text) + "-win32";
  }
  return did;
}

// The probe's return value is not needed, because mac holds the fallback text when no probe
// succeeds. That text is not empty, so it is cached like a real address.
std::string SystemUtil::getMacAddress() {
  return s_macAddress.get([] {
    std::string mac;
    _getMacAddress(mac);
    return formatMacAddress(mac);
  });
}

bool SystemUtil::_getMacAddress(std::string& mac) {
  // Evaluation stops at the first probe that returns true, so the order here is the order of
  // preference. A probe that returns false has not written mac, so the next one starts clean.
  if (_getMacAddressByNetBIOS(mac) || _getMacAddressBySNMP(mac) || _getMacAddressByAdaptersInfo(mac) ||
      _getMacAddressByQT(mac)) {
    return true;
  }
  mac = "unknowuser00";
  return false;
}

bool SystemUtil::_getMacAddressByNetBIOS(std::string& mac) {
  NCB ncb;
  LANA_ENUM lanas;
  std::memset(&ncb, 0, sizeof(ncb));
  std::memset(&lanas, 0, sizeof(lanas));
  // Lists the LAN adapter numbers; the loop below then asks for each adapter's status in turn.
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  ncb.ncb_length = sizeof(lanas);
  if (Netbios(&ncb) != NRC_GOODRET) return false;

  // The status reply is followed in memory by the adapter's name table, so the buffer must be one
  // block with room for both.
  struct AdapterStatus {
    ADAPTER_STATUS adapter;
    NAME_BUFFER names[30];
  };
  for (int i = 0; i < lanas.length; ++i) {
    std::memset(&ncb, 0, sizeof(ncb));
    // NetBIOS requires an adapter to be reset by the process before other commands use it. The
    // status command below shows whether the adapter is usable.
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lanas.lana[i];
    Netbios(&ncb);

    AdapterStatus status;
    std::memset(&status, 0, sizeof(status));
    // Cleared again so that no field left by the reset command reaches the status command.
    std::memset(&ncb, 0, sizeof(ncb));
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lanas.lana[i];
    // An asterisk padded with spaces to the full name length asks for the local adapter's own
    // status.
    std::memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&status);
    ncb.ncb_length = sizeof(status);
    if (Netbios(&ncb) != NRC_GOODRET) continue;
    const unsigned char* a = status.adapter.adapter_address;
    // An all-zero address identifies nothing, so the search goes on with the next adapter.
    if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0) continue;
    mac = formatAddressBytes(a);
    return true;
  }
  return false;
}

// Loads the MIB-II agent library into this process and calls its entry points directly, walking
// the interface table for the first Ethernet row with a usable address. Winsock is started for the
// agent, and each return after a successful start undoes it with WSACleanup.
bool SystemUtil::_getMacAddressBySNMP(std::string& mac) {
  WSADATA wsaData;
  if (WSAStartup(MAKEWORD(2, 0), &wsaData) != 0) return false;
  HMODULE agent = LoadLibraryW(L"inetmib1.dll");
  // This covers null as well as other values too small to be a module handle. No library is held
  // at this point, so only Winsock needs undoing.
  if (reinterpret_cast<ULONG_PTR>(agent) < 32) {
    WSACleanup();
    return false;
  }
  auto init = reinterpret_cast<PFNSNMPEXTENSIONINIT>(GetProcAddress(agent, "SnmpExtensionInit"));
  auto query = reinterpret_cast<PFNSNMPEXTENSIONQUERY>(GetProcAddress(agent, "SnmpExtensionQuery"));
  if (!init || !query) {
    FreeLibrary(agent);
    WSACleanup();
    return false;
  }
  HANDLE pollForTrap = nullptr;
  AsnObjectIdentifier supportedView = {0, nullptr};
  // The agent must be initialised before its query function is called.
  init(GetTickCount(), &pollForTrap, &supportedView);

  AsnInteger32 errorStatus = 0;
  AsnInteger32 errorIndex = 0;

  // ifNumber
  UINT countIds[] = {1, 3, 6, 1, 2, 1, 2, 1};
  AsnObjectIdentifier countOid = {sizeof(countIds) / sizeof(countIds[0]), countIds};
  SnmpVarBind countBind;
  std::memset(&countBind, 0, sizeof(countBind));
  // The name is copied to memory from the SNMP allocator because the agent replaces it during the
  // query and SnmpUtilVarBindFree releases it. The local array itself must not be given to that
  // function.
  SnmpUtilOidCpy(&countBind.name, &countOid);
  countBind.value.asnType = ASN_NULL;
  SnmpVarBindList countList = {&countBind, 1};
  long count = 0;
  // GETNEXT answers with the first object after the given name, so the name without an instance
  // number leads to the interface count itself.
  if (query(SNMP_PDU_GETNEXT, &countList, &errorStatus, &errorIndex) && errorStatus == SNMP_ERRORSTATUS_NOERROR &&
      countBind.value.asnType == ASN_INTEGER) {
    count = countBind.value.asnValue.number;
  }
  SnmpUtilVarBindFree(&countBind);

  bool found = false;
  if (count > 0) {
    // ifType and ifPhysAddress, stepped row by row.
    UINT typeIds[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 3};
    UINT addressIds[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6};
    AsnObjectIdentifier typeOid = {sizeof(typeIds) / sizeof(typeIds[0]), typeIds};
    AsnObjectIdentifier addressOid = {sizeof(addressIds) / sizeof(addressIds[0]), addressIds};
    // Type and address travel in one request, so after each step both entries describe the same
    // interface.
    SnmpVarBind binds[2];
    std::memset(binds, 0, sizeof(binds));
    SnmpUtilOidCpy(&binds[0].name, &typeOid);
    SnmpUtilOidCpy(&binds[1].name, &addressOid);
    binds[0].value.asnType = ASN_NULL;
    binds[1].value.asnType = ASN_NULL;
    SnmpVarBindList list = {binds, 2};
    static const unsigned char kDialUp[5] = {'D', 'E', 'S', 'T', 0};
    static const unsigned char kZero[6] = {0, 0, 0, 0, 0, 0};
    // The query writes the name it reached back into binds, and the next GETNEXT continues from
    // there: column 3 row 1, then row 2, and so on. The interface count bounds the number of
    // steps.
    for (long step = 0; step < count && !found; ++step) {
      if (!query(SNMP_PDU_GETNEXT, &list, &errorStatus, &errorIndex) || errorStatus != SNMP_ERRORSTATUS_NOERROR) continue;
      // Only the column prefix is compared, since the row number follows it. A differing prefix
      // means the walk has left the column, and the value is something else.
      if (SnmpUtilOidNCmp(&binds[0].name, &typeOid, typeOid.idLength) != 0) continue;
      if (binds[0].value.asnType != ASN_INTEGER || binds[0].value.asnValue.number != MIB_IF_TYPE_ETHERNET) continue;
      if (SnmpUtilOidNCmp(&binds[1].name, &addressOid, addressOid.idLength) != 0) continue;
      const AsnOctetString& address = binds[1].value.asnValue.string;
      // The value is a union, so its type is checked before the string fields are used. Six bytes
      // are required because formatAddressBytes reads that many.
      if (binds[1].value.asnType != ASN_OCTETSTRING || !address.stream || address.length < 6) continue;
      // Skips addresses that begin with the letters DEST and a zero byte, which dial-up adapters
      // report instead of a hardware address.
      if (std::memcmp(address.stream, kDialUp, sizeof(kDialUp)) == 0) continue;
      if (std::memcmp(address.stream, kZero, sizeof(kZero)) == 0) continue;
      mac = formatAddressBytes(address.stream);
      found = true;
    }
    // The address has already been formatted into mac, so the memory it came from can be released.
    SnmpUtilVarBindFree(&binds[0]);
    SnmpUtilVarBindFree(&binds[1]);
  }
  FreeLibrary(agent);
  WSACleanup();
  return found;
}

bool SystemUtil::_getMacAddressByAdaptersInfo(std::string& mac) {
  ULONG size = sizeof(IP_ADAPTER_INFO);
  std::vector<BYTE> buffer(size);
  // The first call has room for one adapter. If there are more, it fails and stores the needed
  // size in size; the call after it then does the reading.
  if (GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size) == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
  }
  if (GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size) != ERROR_SUCCESS) return false;
  // The entries are linked by pointers into buffer, so the list is valid only while buffer lives
  // and is not resized.
  for (auto* adapter = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); adapter; adapter = adapter->Next) {
    if (adapter->Type == MIB_IF_TYPE_ETHERNET && adapter->AddressLength == 6) {
      mac = formatAddressBytes(adapter->Address);
      return true;
    }
  }
  return false;
}

bool SystemUtil::_getMacAddressByAdaptersAddresses(std::string&) { return false; }

// Takes the first valid interface that is not loopback, without checking its type. Qt separates
// the bytes with colons, which formatMacAddress removes just like the dashes of the other probes.
bool SystemUtil::_getMacAddressByQT(std::string& mac) {
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& i : interfaces) {
    if (i.isValid() && !i.flags().testFlag(QNetworkInterface::IsLoopBack)) {
      mac = i.hardwareAddress().toStdString();
      return true;
    }
  }
  return false;
}

// Drops separators and raises a to z, so the different sources end in one form:
// "00-1a-2b-3c-4d-5e" becomes "001A2B3C4D5E".
std::string SystemUtil::formatMacAddress(const std::string& mac) {
  std::string out;
  out.reserve(mac.size());
  for (char c : mac) {
    if (c == '-' || c == ':') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

QString SystemUtil::createGuId() {
  GUID guid;
  std::memset(&guid, 0, sizeof(guid));
  CoCreateGuid(&guid);
  // Fields are padded with zeros to a fixed width, so a Data2 of 0x1f is written as "001f". Data4
  // is split: its first two bytes form the fourth group and the other six the last.
  QString text = QString("%1-%2-%3-%4%5-%6%7%8%9%10%11")
                     .arg(static_cast<uint>(guid.Data1), 8, 16, QChar('0'))
                     .arg(static_cast<uint>(guid.Data2), 4, 16, QChar('0'))
                     .arg(static_cast<uint>(guid.Data3), 4, 16, QChar('0'));
  // Each arg call fills the lowest marker left, here %4 to %11. Going from left to right matters:
  // hex digits inserted after an unfilled marker, such as "1f" after %4, would be read as part of
  // its number.
  for (int i = 0; i < 8; ++i) text = text.arg(static_cast<uint>(guid.Data4[i]), 2, 16, QChar('0'));
  return text;
}

QString SystemUtil::getHostName() { return QHostInfo::localHostName(); }

std::string SystemUtil::getSystemName() {
  return s_systemName.get([] { return _getSystemName(); });
}

std::string SystemUtil::_getSystemName() {
  std::wstring text;
  if (!readMachineText(L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", text)) return std::string();
  // The result is UTF-8, whereas _getDid converts through the ANSI code page.
  return QString::fromStdWString(text).toStdString();
}

std::string SystemUtil::getSystemVersion() {
  return s_systemVersion.get([] { return _getSystemVersion(); });
}

std::string SystemUtil::_getSystemVersion() {
  BOOL wow64 = FALSE;
  // An empty return here or below is not cached by getSystemVersion, so a later call tries again.
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) return std::string();
  SYSTEM_INFO info;
  std::memset(&info, 0, sizeof(info));
  if (wow64) {
    // To a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated processor. The
    // native call describes the real one, on which the suffix at the end depends.
    GetNativeSystemInfo(&info);
  } else {
    GetSystemInfo(&info);
  }

  typedef NTSTATUS (*RtlGetVersionFn)(PRTL_OSVERSIONINFOW);
  // ntdll is already loaded in a Windows process, so its handle is only looked up and must not be
  // freed. RtlGetVersion is used because it reports the real version even when the application
  // manifest does not declare support for it.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  if (!rtlGetVersion) return std::string();
  RTL_OSVERSIONINFOEXW version;
  std::memset(&version, 0, sizeof(version));
  // Must be set before the call: the size tells the function that this is the extended structure,
  // whose product type and suite mask are needed below.
  version.dwOSVersionInfoSize = sizeof(version);
  if (rtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version)) != STATUS_SUCCESS) return std::string();

  // Client and server editions share version numbers, so this flag separates them: 6.1 is Windows
  // 7 on a workstation and Server 2008 R2 otherwise.
  const bool workstation = version.wProductType == VER_NT_WORKSTATION;
  const DWORD major = version.dwMajorVersion;
  const DWORD minor = version.dwMinorVersion;
  std::string name;
  switch (major) {
    case 4:
      if (minor == 0) {
        if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
          name = "Microsoft Windows NT 4.0";
        } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
          name = "Microsoft Windows 95";
        }
      } else if (minor == 10) {
        name = "Microsoft Windows 98";
      } else if (minor == 90) {
        name = "Microsoft Windows Me";
      } else {
        name = kUnknownOs;
      }
      break;
    case 5:
      if (minor == 0) {
        name = "Microsoft Windows 2000";
      } else if (minor == 1) {
        name = "Microsoft Windows XP";
      } else if (minor == 2) {
        // Several products share version 5.2, so the order matters: the 64-bit client is
        // recognised first, then Home Server by its suite bit, and the R2 metric separates the
        // remaining two.
        if (workstation && info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
          name = "Microsoft Windows XP Professional x64 Edition";
        } else if (version.wSuiteMask & VER_SUITE_WH_SERVER) {
          name = "Microsoft Windows Home Server";
        } else if (GetSystemMetrics(SM_SERVERR2) == 0) {
          name = "Microsoft Windows Server 2003";
        } else {
          name = "Microsoft Windows Server 2003 R2";
        }
      } else {
        name = kUnknownOs;
      }
      break;
    case 6:
      if (minor == 0) {
        name = workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
      } else if (minor == 1) {
        name = workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
      } else if (minor == 2) {
        name = workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
      } else if (minor == 3) {
        name = workstation ? "Microsoft Windows 8.1" : "Microsoft Windows Server 2012 R2";
      }
      break;
    case 10:
      if (minor == 0) {
        name = workstation ? "Microsoft Windows 10" : "Microsoft Windows Server 2016";
      } else {
        name = kUnknownOs;
      }
      break;
    default:
      name = kUnknownOs;
      break;
  }
  if (name == kUnknownOs) return name;
  // Build and architecture are appended without spaces: a 10.0 workstation with build 19045 on
  // AMD64 gives "Microsoft Windows 10.19045x64".
  if (version.dwBuildNumber != 0) name += "." + std::to_string(version.dwBuildNumber);
  const bool wide = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                    info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
  name += wide ? "x64" : "x32";
  return name;
}

// Not cached: each call reads the registry and writes a log line. On either failure the returned
// text is empty.
CStringT<wchar_t> SystemUtil::getSystemManufacturer() {
  CStringT<wchar_t> text;
  switch (readBiosText(L"SystemManufacturer", text)) {
    case BiosRead::NoKey:
      LOG_INFO("Failed to open System BIOS key in registry");
      break;
    case BiosRead::NoValue:
      LOG_INFO("Failed to get System Model value from registry");
      break;
    case BiosRead::Read:
      LOG_INFO("end, value = %s", StringUtil::wstringToString(std::wstring(text.GetString())).c_str());
      break;
  }
  return text;
}

// Logs only a missing key; a value that is missing or too long gives an empty string without a log
// entry.
CStringT<wchar_t> SystemUtil::getSystemProductName() {
  CStringT<wchar_t> text;
  if (readBiosText(L"SystemProductName", text) == BiosRead::NoKey) LOG_INFO("Failed to open System BIOS key in registry");
  return text;
}

QString SystemUtil::getGpuInfo() {
  return s_gpuInfo.get([] {
    QString description;
    IDXGIFactory* factory = nullptr;
    // On failure the description is still empty, so the cache does not keep it and a later call
    // tries again.
    if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory, reinterpret_cast<void**>(&factory))) || !factory) return description;
    IDXGIAdapter* adapter = nullptr;
    // Only the first adapter is asked. The pointer is tested as well, so any other failure that
    // leaves it null is handled too.
    if (factory->EnumAdapters(0, &adapter) != DXGI_ERROR_NOT_FOUND && adapter) {
      DXGI_ADAPTER_DESC desc;
      std::memset(&desc, 0, sizeof(desc));
      if (SUCCEEDED(adapter->GetDesc(&desc))) description = QString::fromWCharArray(desc.Description);
      // Each interface obtained is released once, the adapter before the factory that produced it.
      adapter->Release();
    }
    factory->Release();
    return description;
  });
}

// Tests whether the caller's token has the Administrators group enabled. Under User Account
// Control, an administrator's process that is not elevated therefore gives false.
bool SystemUtil::isUserAdmin() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // The count of 2 says how many of the following values belong to the identifier; the zeros only
  // fill the remaining parameters.
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  // A null token means the identity of the calling thread. A failed check counts as not being an
  // administrator, and the identifier is still freed below.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}
