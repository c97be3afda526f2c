// Audio render endpoints: the sound cards of this machine that can play, from ALSA's card list
// ("<folder>/cards", filtered by the playback devices in "<folder>/pcm"), or a set list.
#include "win/mmdevice.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <atomic>
#include <mutex>
#include <vector>

#include "com/com_internal.h"
#include "vxplatform/testing/audio.h"
#include "win/comobject.h"

const CLSID CLSID_MMDeviceEnumerator = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
const IID IID_IMMDeviceEnumerator = {0xa95664d2, 0x9614, 0x4f35, {0xa7, 0x46, 0xde, 0x8d, 0xb6, 0x36, 0x17, 0xe6}};
const IID IID_IMMDeviceCollection = {0x0bd7a1be, 0x7a1a, 0x44db, {0x83, 0x97, 0xcc, 0x53, 0x92, 0x38, 0x7b, 0x5e}};
const IID IID_IMMDevice = {0xd666063f, 0x1587, 0x4e43, {0x81, 0xf1, 0xb9, 0x48, 0xe8, 0x07, 0x36, 0x3f}};
const IID IID_IPropertyStore = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};
const PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const PROPERTYKEY PKEY_AudioEndpoint_GUID = {
    {0x1da5d803, 0xd492, 0x4edd, {0x8c, 0x23, 0xe0, 0xc0, 0xff, 0xee, 0x7f, 0x0e}}, 4};

namespace {

using vxplatform::AudioOutputDevice;
using vxplatform::ComObject;

// Guards g_injected, g_devices and g_asoundFolder, which have to change together.
// g_enumeratorResult is atomic and is used without the lock.
std::mutex g_mutex;
// While true, g_devices is the answer even when it is empty, and ALSA's files are not read.
bool g_injected = false;
std::vector<AudioOutputDevice> g_devices;
std::string g_asoundFolder = "/proc/asound";
// A failure code here makes createMMDeviceEnumerator fail with it. Success codes change nothing.
std::atomic<HRESULT> g_enumeratorResult{S_OK};

// A file that cannot be opened reads as empty text, so a machine without ALSA ends up with no
// devices rather than an error. Files below /proc report size 0, so the content is taken with
// readAll and not by size.
QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

// Endpoint GUIDs are made from the card's id, so a card keeps its GUID across starts.
std::wstring endpointGuid(const QString& cardId) {
  // This namespace and the "alsa:" prefix both go into the hash. Changing either would give each
  // card a different GUID.
  static const QUuid space("{6c0f3a4e-2b7d-4d51-9a63-8e1f0c5b2d74}");
  return QUuid::createUuidV5(space, QStringLiteral("alsa:") + cardId).toString(QUuid::WithBraces).toStdWString();
}

// Collects the numbers of the cards that have a playback device, then walks the card list and
// keeps those cards, in the order of the list.
std::vector<AudioOutputDevice> machineDevices(const std::string& folder) {
  const QString base = QString::fromStdString(folder);
  const QString cards = readText(base + "/cards");
  // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"
  static const QRegularExpression cardLine(QStringLiteral("^\\s*(\\d+)\\s+\\[([^\\]]*)\\]:\\s*(.*?)\\s+-\\s+(.*?)\\s*$"));
  // "00-03: HDMI 0 : HDMI 0 : playback 1"
  static const QRegularExpression pcmLine(QStringLiteral("^(\\d+)-(\\d+):.*:\\s*playback\\s+\\d+"));
  QSet<int> playing;
  // Separates a missing pcm file from one without playback lines. When the file is missing, all
  // cards are kept; when it exists but lists no playback, none are.
  bool havePcm = false;
  if (QFile::exists(base + "/pcm")) {
    havePcm = true;
    for (const QString& line : readText(base + "/pcm").split('\n')) {
      const auto m = pcmLine.match(line);
      // The number is compared as an integer because the two files write it differently: "00" in
      // pcm and " 0" in cards both become 0. A card with several playback devices is entered once.
      if (m.hasMatch()) playing.insert(m.captured(1).toInt());
    }
  }
  std::vector<AudioOutputDevice> out;
  for (const QString& line : cards.split('\n')) {
    const auto m = cardLine.match(line);
    // Each card also has a second line with its long name. It does not fit the pattern and is
    // passed over here.
    if (!m.hasMatch()) continue;
    if (havePcm && !playing.contains(m.captured(1).toInt())) continue;
    AudioOutputDevice d;
    // For the sample line above, the name is "HDA Intel PCH" and the id is "PCH" once its padding
    // is trimmed. The hyphen in "HDA-Intel" does not split the text, because the pattern wants
    // spaces around it.
    d.name = m.captured(4).toStdWString();
    d.guid = endpointGuid(m.captured(2).trimmed());
    out.push_back(d);
  }
  return out;
}

// The caller owns the copy and releases it with CoTaskMemFree. Null means the allocation failed.
LPWSTR copyToTaskMem(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

bool sameKey(REFPROPERTYKEY a, REFPROPERTYKEY b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

class PropertyStore : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(const AudioOutputDevice& device) : m_device(device) {}
  // An unknown key or an empty text is not an error: the result is S_OK with an empty value, so
  // callers have to check vt. The old content of value is overwritten without being freed.
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    PropVariantInit(value);
    const std::wstring* text = nullptr;
    if (sameKey(key, PKEY_Device_FriendlyName)) text = &m_device.name;
    else if (sameKey(key, PKEY_AudioEndpoint_GUID)) text = &m_device.guid;
    if (!text || text->empty()) return S_OK;
    value->pwszVal = copyToTaskMem(*text);
    if (!value->pwszVal) return E_OUTOFMEMORY;
    // Set only after the copy succeeded, so a failed call leaves an empty value. This type is also
    // what makes PropVariantClear free the string.
    value->vt = VT_LPWSTR;
    return S_OK;
  }

 private:
  AudioOutputDevice m_device;
};

class Device : public ComObject<IMMDevice> {
 public:
  explicit Device(const AudioOutputDevice& device) : m_device(device) {}
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
    if (!store) return E_POINTER;
    *store = nullptr;
    // The store can only be read, so other access modes are refused, with the out pointer already
    // null.
    if (access != STGM_READ) return E_INVALIDARG;
    *store = new PropertyStore(m_device);
    return S_OK;
  }

 private:
  AudioOutputDevice m_device;
};

class DeviceCollection : public ComObject<IMMDeviceCollection> {
 public:
  // The collection owns its list, so a later change of the devices does not alter counts or
  // indexes a caller already holds.
  explicit DeviceCollection(std::vector<AudioOutputDevice> devices) : m_devices(std::move(devices)) {}
  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(m_devices.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    if (index >= m_devices.size()) return E_INVALIDARG;
    *device = new Device(m_devices[index]);
    return S_OK;
  }

 private:
  std::vector<AudioOutputDevice> m_devices;
};

class DeviceEnumerator : public ComObject<IMMDeviceEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) override {
    if (!devices) return E_POINTER;
    *devices = nullptr;
    // A mask must have at least one state bit and none outside DEVICE_STATEMASK_ALL.
    if (flow < eRender || flow > eAll || (stateMask & ~DEVICE_STATEMASK_ALL) || stateMask == 0) return E_INVALIDARG;
    std::vector<AudioOutputDevice> list;
    // Only active render endpoints are known. Asking for capture, or for states without
    // DEVICE_STATE_ACTIVE, succeeds with an empty collection, and eAll gives the render devices
    // alone.
    if (flow != eCapture && (stateMask & DEVICE_STATE_ACTIVE)) list = vxplatform::audioOutputDevices();
    *devices = new DeviceCollection(std::move(list));
    return S_OK;
  }
};

}  // namespace

namespace vxplatform {

HRESULT createMMDeviceEnumerator(REFIID iid, void** object) {
  // Checked first, so a forced failure returns before object is written. CoCreateInstance has set
  // it to null by then.
  const HRESULT forced = g_enumeratorResult.load();
  if (FAILED(forced)) return forced;
  return createComObject<DeviceEnumerator>(iid, object);
}

// The set list stays in force, even when empty, until useMachineAudioOutputDevices is called.
void setAudioOutputDevices(const std::vector<AudioOutputDevice>& devices) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_injected = true;
  g_devices = devices;
}

void useMachineAudioOutputDevices(const std::string& asoundFolder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_injected = false;
  g_devices.clear();
  // An empty folder name goes back to the default, which undoes an earlier setting.
  g_asoundFolder = asoundFolder.empty() ? std::string("/proc/asound") : asoundFolder;
}

std::vector<AudioOutputDevice> audioOutputDevices() {
  std::string folder;
  {
    // The lock covers only the copy of the settings. The files are read after it is released, so
    // slow reads do not hold up the setters.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_injected) return g_devices;
    folder = g_asoundFolder;
  }
  return machineDevices(folder);
}

void setAudioEnumeratorResult(HRESULT result) { g_enumeratorResult.store(result); }

}  // namespace vxplatform
