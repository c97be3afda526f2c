/*
 * Lists the machine's graphics cards through the DXGI factory and adapter interfaces.
 * CreateDXGIFactory1 builds a Factory, whose constructor scans /sys/class/drm once and keeps the
 * result. EnumAdapters then hands out Adapter objects that carry their own copy of one card's
 * facts, and GetDesc copies those facts into the caller's structure. Names come from a pci.ids
 * file where possible, otherwise from the kernel driver and the numeric ids.
 */
#include "win/dxgi.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "sysinfo/sysinfo_internal.h"
#include "vxplatform/text.h"
#include "win/comobject.h"

const IID IID_IDXGIObject = {0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
const IID IID_IDXGIAdapter = {0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
const IID IID_IDXGIFactory = {0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
const IID IID_IDXGIFactory1 = {0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};

namespace {

struct GpuFacts {
  std::wstring description;
  UINT vendor = 0;
  UINT device = 0;
  UINT subsystem = 0;
  UINT revision = 0;
};

// Base 16 lets strtoul accept the text with or without a "0x" prefix, so "0x8086" and "8086" both
// give 32902. Empty text gives 0, which the callers treat as unknown.
UINT hexNumber(const std::string& text) {
  return text.empty() ? 0 : static_cast<UINT>(std::strtoul(text.c_str(), nullptr, 16));
}

// Vendor and device names from a pci.ids file, when the machine has one.
std::string pciName(UINT vendor, UINT device) {
  std::string text;
  // The second path is tried only when the first cannot be read.
  if (!vxplatform::readSystemFile("/usr/share/misc/pci.ids", text) &&
      !vxplatform::readSystemFile("/usr/share/hwdata/pci.ids", text)) {
    return std::string();
  }
  char vendorKey[8];
  char deviceKey[8];
  // pci.ids writes its ids as four lower-case hex digits, so the keys are padded the same way:
  // 0x2a becomes "002a".
  std::snprintf(vendorKey, sizeof(vendorKey), "%04x", vendor);
  std::snprintf(deviceKey, sizeof(deviceKey), "%04x", device);
  std::istringstream in(text);
  std::string line;
  std::string vendorName;
  bool inVendor = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      // The next unindented line ends the vendor's block. A device missing from that block gives
      // an empty result, not the vendor name alone, and the caller then builds a name from the
      // driver and ids.
      if (inVendor) break;
      if (line.compare(0, 4, vendorKey) == 0 && line.size() > 6) {
        inVendor = true;
        // A vendor line is four digits, two spaces and the name, so the name starts at index 6.
        // Device lines have a tab in front, which moves theirs to index 7.
        vendorName = line.substr(6);
      }
    } else if (inVendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, deviceKey) == 0) {
      return vendorName + " " + line.substr(7);
    }
  }
  return std::string();
}

// The graphics cards below /sys/class/drm ("card0", "card1"...), in number order.
std::vector<GpuFacts> graphicsAdapters() {
  std::vector<int> cards;
  if (DIR* dir = opendir(vxplatform::systemPath("/sys/class/drm").c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      // Requiring digits alone after "card" drops connector entries such as "card0-HDMI-A-1",
      // which would otherwise list the same card again.
      if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
          std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        cards.push_back(std::atoi(name.c_str() + 4));
      }
    }
    closedir(dir);
  }
  // readdir gives no useful order. Sorting numbers rather than names puts card2 before card10 and
  // keeps the adapter indexes in card order.
  std::sort(cards.begin(), cards.end());
  std::vector<GpuFacts> out;
  for (int card : cards) {
    const std::string base = "/sys/class/drm/card" + std::to_string(card) + "/device";
    std::string uevent;
    vxplatform::readSystemFile(base + "/uevent", uevent);
    std::string driver;
    std::istringstream in(uevent);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 7, "DRIVER=") == 0) driver = line.substr(7);
    }
    GpuFacts g;
    g.vendor = hexNumber(vxplatform::readSystemLine(base + "/vendor"));
    g.device = hexNumber(vxplatform::readSystemLine(base + "/device"));
    // The subsystem's device id fills the upper 16 bits and its vendor id the lower: 0x1234 and
    // 0xabcd give 0x1234abcd.
    g.subsystem = (hexNumber(vxplatform::readSystemLine(base + "/subsystem_device")) << 16) |
                  hexNumber(vxplatform::readSystemLine(base + "/subsystem_vendor"));
    g.revision = hexNumber(vxplatform::readSystemLine(base + "/revision"));
    // An entry with neither a driver nor a vendor id has nothing to identify it. A card with a
    // driver but no PCI ids stays in the list with zero ids.
    if (driver.empty() && g.vendor == 0) continue;
    std::string name = g.vendor ? pciName(g.vendor, g.device) : std::string();
    if (name.empty()) {
      // With vendor 0x8086, device 0x1234 and driver "drv" the fallback name is "drv (8086:1234)".
      // Without a driver it is "8086:1234", and without a vendor id it is "drv".
      char ids[16] = {0};
      if (g.vendor) std::snprintf(ids, sizeof(ids), "%04X:%04X", g.vendor, g.device);
      name = driver.empty() ? std::string(ids) : (ids[0] ? driver + " (" + ids + ")" : driver);
    }
    g.description = vxplatform::utf8ToWide(name);
    out.push_back(g);
  }
  return out;
}

class Adapter : public vxplatform::ComObject<IDXGIAdapter> {
 public:
  explicit Adapter(const GpuFacts& facts) : m_facts(facts) {}
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    std::memset(desc, 0, sizeof(*desc));
    // Description holds 128 characters. Copying at most 127 leaves the last one as the zero
    // written by memset, so a long name is cut but still terminated.
    const size_t n = std::min<size_t>(m_facts.description.size(), 127);
    std::copy(m_facts.description.begin(), m_facts.description.begin() + static_cast<std::ptrdiff_t>(n), desc->Description);
    desc->VendorId = m_facts.vendor;
    desc->DeviceId = m_facts.device;
    desc->SubSysId = m_facts.subsystem;
    desc->Revision = m_facts.revision;
    return S_OK;
  }

 private:
  GpuFacts m_facts;
};

class Factory : public vxplatform::ComObject<IDXGIFactory1> {
 public:
  // The scan happens here, once per factory, so indexes stay stable while the factory lives. A
  // card that appears later shows up only in a new factory.
  Factory() : m_adapters(graphicsAdapters()) {}
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** result) override {
    if (!result) return DXGI_ERROR_INVALID_CALL;
    *result = nullptr;
    // Callers count up from 0 until they get DXGI_ERROR_NOT_FOUND, so a machine without cards
    // answers with it at index 0. The result pointer is already null by then.
    if (index >= m_adapters.size()) return DXGI_ERROR_NOT_FOUND;
    *result = new Adapter(m_adapters[index]);
    return S_OK;
  }

 private:
  std::vector<GpuFacts> m_adapters;
};

}  // namespace

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
  vxplatform::machineFactQuery("CreateDXGIFactory1");
  if (!factory) return E_POINTER;
  *factory = nullptr;
  return vxplatform::createComObject<Factory>(riid, factory);
}
