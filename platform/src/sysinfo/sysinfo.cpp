/*
 * Supplies facts about the machine: processor and memory data, the OS version through
 * RtlGetVersion, and the values that seed the registry's machine hive. Facts kept in files are
 * read below a configurable root, so a test can put its own tree in place of the real system. The
 * overrides, call counts and query delay live in one Controls object guarded by g_mutex. That
 * mutex is not recursive, so code holding it must not call the accessors, systemPath or the file
 * readers built on it.
 */
#include "win/sysinfo.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwchar>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/posix_file.h"
#include "modules/modules_internal.h"
#include "sysinfo/sysinfo_internal.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/version.h"
#include "vxplatform/text.h"
#include "win/snmp.h"

namespace {

// An optional without a value means that no override is set, which differs from an override
// holding an empty list.
struct Controls {
  std::string filesRoot;
  std::optional<bool> admin;
  std::optional<std::vector<std::string>> netbios;
  std::optional<std::vector<vxplatform::SnmpInterface>> snmp;
  int serverR2Build = 0;
  int queryDelayMs = 0;
  std::map<std::string, int> calls;
};

std::mutex g_mutex;
// Callers must hold g_mutex while they use the reference. The object is not destroyed, so it
// outlives other statics at exit.
Controls& controls() {
  static auto* c = new Controls();
  return *c;
}

std::string trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// 32 hexadecimal digits (a systemd machine id) as a GUID text in lower case.
std::wstring guidFromMachineId(const std::string& id) {
  std::string hex;
  for (char c : id) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (c != '-') {
      return std::wstring();
    }
  }
  if (hex.size() != 32) return std::wstring();
  const std::string text =
      hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20);
  return vxplatform::utf8ToWide(text);
}

// The value of a KEY=value line of an os-release file, without quotes.
std::string osReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    // Comparing from the start of the line with the '=' included keeps NAME from matching
    // PRETTY_NAME or a longer key. The first match wins.
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // Only a matching pair is removed; the size test keeps a lone quote from counting as both
    // ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::string();
}

// Only the architecture and processor type follow the parameter; page size and processor count
// come from the host.
void fillSystemInfo(LPSYSTEM_INFO info, WORD architecture) {
  std::memset(info, 0, sizeof(*info));
  info->wProcessorArchitecture = architecture;
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFF);
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown.
  if (n == 0) n = 1;
  info->dwNumberOfProcessors = n;
  // One bit per processor: 8 give 0xFF. A shift by the full width of the type would be undefined,
  // so that case sets all bits directly.
  info->dwActiveProcessorMask = n >= sizeof(DWORD_PTR) * 8 ? ~DWORD_PTR(0) : ((DWORD_PTR(1) << n) - 1);
  info->dwAllocationGranularity = 0x10000;
  switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: info->dwProcessorType = 586; break;
    case PROCESSOR_ARCHITECTURE_AMD64: info->dwProcessorType = 8664; break;
    case PROCESSOR_ARCHITECTURE_IA64: info->dwProcessorType = 2200; break;
    default: info->dwProcessorType = 0; break;
  }
}

}  // namespace

namespace vxplatform {

void setSystemFilesRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Trailing slashes go because systemPath appends paths that begin with one: "/tmp/root/" is kept
  // as "/tmp/root", and "/" as an empty string, which leaves paths unchanged.
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (r == "/") r.clear();
  controls().filesRoot = r;
}

std::string systemFilesRoot() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return controls().filesRoot;
}

void setUserAdmin(std::optional<bool> admin) {
  std::lock_guard<std::mutex> lock(g_mutex);
  controls().admin = admin;
}

void setNetbiosAdapters(std::optional<std::vector<std::string>> addresses) {
  std::lock_guard<std::mutex> lock(g_mutex);
  controls().netbios = std::move(addresses);
}

void setSnmpInterfaces(std::optional<std::vector<SnmpInterface>> interfaces) {
  // Read before the value is moved away. The module is switched after the lock is released, so
  // g_mutex is not held during a call into other code; it counts as installed exactly when an
  // interface list is set, even an empty one.
  const bool installed = interfaces.has_value();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    controls().snmp = std::move(interfaces);
  }
  setSystemModuleInstalled("inetmib1.dll", installed);
}

void setServerR2Build(int build) {
  std::lock_guard<std::mutex> lock(g_mutex);
  controls().serverR2Build = build;
}

void resetMachineFacts() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Clears the files root, call counts and query delay along with the overrides. The module
    // below has to follow, since the interface list is gone too.
    controls() = Controls();
  }
  setSystemModuleInstalled("inetmib1.dll", false);
}

std::optional<bool> userAdminOverride() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return controls().admin;
}

std::optional<std::vector<std::string>> netbiosAdapters() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return controls().netbios;
}

std::optional<std::vector<SnmpInterface>> snmpInterfaces() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return controls().snmp;
}

int serverR2Build() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return controls().serverR2Build;
}

int machineFactCalls(const std::string& function) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // find is used so that asking about an unknown function does not add an entry.
  auto it = controls().calls.find(function);
  return it == controls().calls.end() ? 0 : it->second;
}

void setMachineFactQueryDelay(int milliseconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  controls().queryDelayMs = milliseconds;
}

// The count goes up before the wait, so another thread can see that a query has begun. Sleeping
// outside the lock lets queries overlap and keeps the other accessors from blocking.
void machineFactQuery(const char* function) {
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++controls().calls[function];
    delay = controls().queryDelayMs;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

std::string systemPath(const std::string& path) { return systemFilesRoot() + path; }

bool readSystemFile(const std::string& path, std::string& text) {
  return detail::readFile(systemPath(path), text);
}

std::string readSystemLine(const std::string& path) {
  std::string text;
  if (!readSystemFile(path, text)) return std::string();
  const size_t end = text.find('\n');
  return trim(end == std::string::npos ? text : text.substr(0, end));
}

std::vector<MachineSeed> machineHiveSeeds() {
  std::vector<MachineSeed> seeds;
  std::wstring guid = guidFromMachineId(readSystemLine("/etc/machine-id"));
  // The fallback also covers a file that is readable but holds no proper id, such as the text
  // "uninitialized".
  if (guid.empty()) guid = guidFromMachineId(readSystemLine("/var/lib/dbus/machine-id"));
  if (!guid.empty()) seeds.push_back({L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", guid});

  std::string osRelease;
  // Here the second file is used only if the first cannot be read, not if it lacks PRETTY_NAME.
  if (!readSystemFile("/etc/os-release", osRelease)) readSystemFile("/usr/lib/os-release", osRelease);
  const std::string product = osReleaseValue(osRelease, "PRETTY_NAME");
  if (!product.empty()) {
    const std::wstring name = utf8ToWide(product);
    seeds.push_back({L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", name});
    // The same name is stored under the key that 32-bit programs see.
    seeds.push_back({L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", name});
  }

  const std::string vendor = readSystemLine("/sys/class/dmi/id/sys_vendor");
  const std::string model = readSystemLine("/sys/class/dmi/id/product_name");
  // A fact that could not be read adds no seed, so its value is absent and not empty.
  if (!vendor.empty()) seeds.push_back({L"HARDWARE\\DESCRIPTION\\System\\BIOS", L"SystemManufacturer", utf8ToWide(vendor)});
  if (!model.empty()) seeds.push_back({L"HARDWARE\\DESCRIPTION\\System\\BIOS", L"SystemProductName", utf8ToWide(model)});
  return seeds;
}

std::vector<SystemExport> ntdllExports() {
  return {{"RtlGetVersion", reinterpret_cast<FARPROC>(&RtlGetVersion)}};
}

}  // namespace vxplatform

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  const WORD native = vxplatform::systemProfile().processorArchitecture;
  // A 32-bit process on a 64-bit system is told that it runs on Intel; GetNativeSystemInfo reports
  // the profile's architecture in either case.
  fillSystemInfo(info, vxplatform::wow64Process() ? WORD(PROCESSOR_ARCHITECTURE_INTEL) : native);
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  fillSystemInfo(info, vxplatform::systemProfile().processorArchitecture);
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  vxplatform::machineFactQuery("RtlGetVersion");
  // GetVersionExW sets the last error on success and on failure, but this function reports through
  // its status alone, so the caller's value is put back. A null pointer or unsupported size comes
  // back as STATUS_INVALID_PARAMETER.
  const DWORD lastError = GetLastError();
  const bool ok = GetVersionExW(info);
  SetLastError(lastError);
  return ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}
