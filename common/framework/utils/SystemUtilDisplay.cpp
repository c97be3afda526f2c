// Display, zoom and audio output devices of SystemUtil.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <cmath>
#include <cstdio>

#include "framework/base/Log.h"
#include "framework/utils/DpiManager.h"
#include "framework/utils/SystemUtil.h"
#include "win/mmdevice.h"
#include "win/power.h"
#include "win/user.h"

namespace {

// The last DPI factor measured; 0 until then.
double s_dpiFactor = 0;
// Zoom factor of the player's main widget.
double s_mainWidgetZoom = 1.0;

// The guid member starts out uninitialised and is written only when a device's GUID has been read,
// so a caller must set guid[0] to zero first. The braced form takes 38 characters plus the
// terminator, which fits in 64.
struct AOutDeviceInfo {
  char guid[64];
  QString name;
};

// Goes through DWORD first because a failing HRESULT is negative: where long has 64 bits, a direct
// cast would sign-extend 0x80004005 to 0xffffffff80004005 in the log.
unsigned long hrCode(HRESULT hr) { return static_cast<unsigned long>(static_cast<DWORD>(hr)); }

}  // namespace

// COM must already be initialised on the calling thread. The caller owns the returned reference
// and must release it; null means the failure has been logged.
static IMMDeviceEnumerator* GetAOutDeviceEnumerator() {
  IMMDeviceEnumerator* enumerator = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) {
    LOG_INFO("CoCreateInstance Failed (0x%lx)!", hrCode(hr));
    return nullptr;
  }
  return enumerator;
}

// Takes only playback endpoints that are active, so disabled or unplugged ones are not counted.
// The enumerator stays the caller's, and the returned collection is a second reference to release.
static IMMDeviceCollection* GetAOutDeviceCollection(IMMDeviceEnumerator* enumerator) {
  IMMDeviceCollection* collection = nullptr;
  HRESULT hr = enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection);
  if (FAILED(hr)) {
    LOG_INFO("EnumAudioEndpoints Failed (0x%lx)!", hrCode(hr));
    return nullptr;
  }
  return collection;
}

static int UlmaGetAOutDeviceNumber() {
  UINT count = 0;
  HRESULT init = CoInitialize(nullptr);
  // A failure here is only logged, since COM may already be running on this thread in another mode
  // and the enumeration can still work.
  if (FAILED(init)) LOG_INFO("CoInitialize Failed (0x%lx)!", hrCode(init));
  if (IMMDeviceEnumerator* enumerator = GetAOutDeviceEnumerator()) {
    IMMDeviceCollection* collection = GetAOutDeviceCollection(enumerator);
    // The collection holds its own references, so the enumerator can go before the collection is
    // used.
    enumerator->Release();
    if (collection) {
      HRESULT hr = collection->GetCount(&count);
      if (FAILED(hr)) {
        LOG_INFO("GetCount Failed (0x%lx)!", hrCode(hr));
        count = 0;
      }
      collection->Release();
    }
  }
  // Only a successful CoInitialize is balanced, which includes S_FALSE for a thread that was
  // initialised before. Balancing a failed one would close COM under whoever opened it.
  if (SUCCEEDED(init)) CoUninitialize();
  return static_cast<int>(count);
}

// Fills info as far as the lookup gets: a failure after the name was read leaves the name set and
// guid untouched. Each step that fails breaks out of the one-pass loop to the shared clean-up
// below.
static void UlmaGetAOutDeviceInfo(int index, AOutDeviceInfo* info) {
  if (index < 0 || !info) {
    LOG_INFO("GetAOutDeviceInfo invaild param(%d,%p)", index, static_cast<void*>(info));
    return;
  }
  HRESULT init = CoInitialize(nullptr);
  if (FAILED(init)) LOG_INFO("CoInitialize already!");

  IMMDeviceEnumerator* enumerator = GetAOutDeviceEnumerator();
  IMMDeviceCollection* collection = nullptr;
  IMMDevice* device = nullptr;
  IPropertyStore* store = nullptr;
  PROPVARIANT name;
  PROPVARIANT guid;
  // Both variants are initialised before the first break, because PropVariantClear runs on them on
  // every path.
  PropVariantInit(&name);
  PropVariantInit(&guid);
  HRESULT hr = S_OK;
  do {
    if (!enumerator) break;
    // The same direction and state filter as in GetAOutDeviceCollection, so index counts through
    // the same kind of list that UlmaGetAOutDeviceNumber measured.
    hr = enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection);
    if (FAILED(hr)) {
      LOG_INFO("GetAOutDeviceInfo index:%d EnumAudioEndpoints Failed (0x%lx)!", index, hrCode(hr));
      break;
    }
    hr = collection->Item(static_cast<UINT>(index), &device);
    if (FAILED(hr)) {
      LOG_INFO("GetAOutDeviceInfo index:%d Failed (0x%lx)!", index, hrCode(hr));
      break;
    }
    hr = device->OpenPropertyStore(STGM_READ, &store);
    if (FAILED(hr)) {
      LOG_INFO("OpenPropertyStore Failed (0x%lx)!", hrCode(hr));
      break;
    }
    hr = store->GetValue(PKEY_Device_FriendlyName, &name);
    if (FAILED(hr)) {
      LOG_INFO("GetProperty PKEY_Device_FriendlyName Failed (0x%lx)!", hrCode(hr));
      break;
    }
    // An absent property reads as empty.
    if (name.vt == VT_LPWSTR && name.pwszVal) info->name = QString::fromWCharArray(name.pwszVal);
    hr = store->GetValue(PKEY_AudioEndpoint_GUID, &guid);
    if (FAILED(hr)) {
      LOG_INFO("GetProperty PKEY_AudioEndpoint_GUID Failed (0x%lx)!", hrCode(hr));
      break;
    }
    GUID id;
    hr = CLSIDFromString(guid.vt == VT_LPWSTR ? guid.pwszVal : nullptr, &id);
    if (FAILED(hr)) {
      LOG_INFO("CLSIDFromString Failed (0x%lx)!", hrCode(hr));
      break;
    }
    // Rebuilds the GUID text in lower case with fixed widths, so a Data1 of 0x1a2b becomes
    // 00001a2b. The first two bytes of Data4 form the fourth group and the other six the last.
    std::snprintf(info->guid, sizeof(info->guid), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  } while (false);

  // The interfaces must be released before CoUninitialize, which may unload the code behind them.
  PropVariantClear(&guid);
  PropVariantClear(&name);
  if (store) store->Release();
  if (device) device->Release();
  if (collection) collection->Release();
  if (enumerator) enumerator->Release();
  if (SUCCEEDED(init)) CoUninitialize();
}

SystemUtil::SystemUtil() = default;
SystemUtil::~SystemUtil() = default;
SystemUtil& SystemUtil::operator=(const SystemUtil&) { return *this; }

// ES_CONTINUOUS keeps the request in force until the next such call. Windows ties it to the
// calling thread, so EnableScreensaver() has to run on the same thread to lift it.
void SystemUtil::DisableScreensaver() {
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  LOG_INFO("system disable screensaver");
}

void SystemUtil::EnableScreensaver() {
  SetThreadExecutionState(ES_CONTINUOUS);
  LOG_INFO("system enable screensaver");
}

// Full size of the primary screen as text, such as 1920*1080, whereas getPrimaryScreenRc() leaves
// out the area taken by the taskbar.
QString SystemUtil::getSysResolution() {
  return QString("%1*%2").arg(GetSystemMetrics(SM_CXSCREEN)).arg(GetSystemMetrics(SM_CYSCREEN));
}

QRect SystemUtil::getPrimaryScreenRc() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

double SystemUtil::getPrimaryDPI() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}

// Measures on the first call or on request and otherwise returns the stored factor, so a changed
// display scale shows only after a refresh or a getDpiFixFactor() call.
double SystemUtil::getPrimaryWinDPI(bool refresh) {
  if (!refresh && s_dpiFactor != 0) return s_dpiFactor;
  s_dpiFactor = DpiManager::GetDPIFactor();
  return s_dpiFactor;
}

// The part of the Windows scale that Qt's own pixel ratio doesn't cover: 1.5 against a ratio of
// 1.0 gives 1.5, and 1.5 against 1.5 gives 1. It measures anew each time and so also renews the
// factor getPrimaryWinDPI() returns.
double SystemUtil::getDpiFixFactor() {
  s_dpiFactor = DpiManager::GetDPIFactor();
  QScreen* screen = QGuiApplication::primaryScreen();
  return s_dpiFactor / (screen ? screen->devicePixelRatio() : 1.0);
}

void SystemUtil::setMainWidgetZoom(double zoom) { _handleMainWidgetZoom(zoom); }

double SystemUtil::getMainWidgetZoom() { return _handleMainWidgetZoom(0); }

// Getter and setter in one: zero means read, so setMainWidgetZoom(0) leaves the zoom as it was.
double SystemUtil::_handleMainWidgetZoom(double zoom) {
  if (zoom == 0) return s_mainWidgetZoom;
  s_mainWidgetZoom = zoom;
  return s_mainWidgetZoom;
}

double SystemUtil::getZoomLevelFactor(double factor) {
  if (factor <= 0) {
    LOG_INFO("错误：对数要求 a > 0, b > 0 且 b ≠ 1");
    return 0;
  }
  return std::log(factor) / std::log(1.2);
}

// Builds a compact JSON array with one guid and name object per device, or [] when there is none.
// A device whose lookup fails keeps its place in the list with empty texts for what could not be
// read.
QString SystemUtil::ulmaGetOutDeviceList() {
  QJsonArray list;
  const int count = UlmaGetAOutDeviceNumber();
  for (int i = 0; i < count; ++i) {
    AOutDeviceInfo info;
    info.guid[0] = '\0';
    UlmaGetAOutDeviceInfo(i, &info);
    QJsonObject device;
    device.insert("guid", QString::fromLocal8Bit(info.guid));
    device.insert("name", info.name);
    list.append(device);
  }
  return QString(QJsonDocument(list).toJson(QJsonDocument::Compact));
}
