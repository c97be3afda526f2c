// The desktop compositor: a switch, and what was asked of each window (extended frame, window
// attributes, blur), kept for as long as the window lives. The window calls run on the GUI
// thread, as the window system's do; the switch and the composition requests on any thread.
#include <QPointer>
#include <QWindow>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "modules/modules_internal.h"
#include "qtwinextras/qtwin.h"
#include "vxplatform/testing/compositor.h"
#include "win/dwmapi.h"
#include "window/window_internal.h"

namespace {

// Changed only by setCompositionEnabled; DwmEnableComposition merely notes what was asked. Atomic,
// as it is read without g_dwmMutex.
std::atomic<bool> g_compositionEnabled{true};

// An empty extendedFrame means that no frame was asked for, which differs from a frame with four
// zero margins.
struct WindowRecord {
  // Turns null when the window is destroyed; this is how dropGoneWindows knows a dead record,
  // since the map's key is a bare address.
  QPointer<QWindow> window;
  std::optional<QMargins> extendedFrame;
  std::map<DWORD, DWORD> attributes;
  bool blurBehind = false;
};

// No lock guards this map, so each path to it must first make sure that it runs on the GUI thread.
std::map<const QWindow*, WindowRecord>& windowRecords() {
  static std::map<const QWindow*, WindowRecord> records;
  return records;
}

// Drops the records of windows that are gone (their address may be taken by a new window).
void dropGoneWindows() {
  auto& records = windowRecords();
  for (auto it = records.begin(); it != records.end();) {
    // erase returns the next iterator; stepping from the erased one would be invalid.
    it = it->second.window ? std::next(it) : records.erase(it);
  }
}

// Finds or creates the window's record. Gone windows are dropped first, so a new window at a
// reused address starts empty instead of inheriting the old one's attributes.
WindowRecord& recordOf(QWindow* window) {
  dropGoneWindows();
  WindowRecord& record = windowRecords()[window];
  record.window = window;
  return record;
}

// Unlike recordOf, never creates a record. The pointer holds only until the record is dropped, so
// callers read it at once and do not keep it.
const WindowRecord* findRecord(const QWindow* window) {
  if (!window || !vxplatform::detail::onGuiThread()) return nullptr;
  dropGoneWindows();
  const auto it = windowRecords().find(window);
  return it == windowRecords().end() ? nullptr : &it->second;
}

// Guards the failures and the requests below, which calls on any thread may touch; the window
// records are not under it.
std::mutex g_dwmMutex;
std::map<std::string, HRESULT> g_dwmFailures;
std::vector<UINT> g_compositionRequests;

// The failure set for the call, or S_OK.
HRESULT forcedResult(const char* function) {
  // S_OK can stand for "nothing forced" because setDwmFailure never stores it.
  std::lock_guard<std::mutex> lock(g_dwmMutex);
  const auto it = g_dwmFailures.find(function);
  return it == g_dwmFailures.end() ? S_OK : it->second;
}

// The local window a window call acts on, or null.
QWindow* dwmWindow(HWND window) {
  return vxplatform::detail::onGuiThread() ? vxplatform::detail::localWindow(window) : nullptr;
}

}  // namespace

namespace QtWin {

bool isCompositionEnabled() { return g_compositionEnabled.load(); }

// A call that cannot be carried out is dropped without a sign. The switch counts only at the time
// of the call: turning composition off later leaves the stored frame in place.
void extendFrameIntoClientArea(QWindow* window, int left, int top, int right, int bottom) {
  if (!window || !isCompositionEnabled() || !vxplatform::detail::onGuiThread()) return;
  recordOf(window).extendedFrame = QMargins(left, top, right, bottom);
}

}  // namespace QtWin

// A forced failure returns before the request is noted, and so does an unknown action;
// dwmCompositionRequests therefore lists accepted requests only.
HRESULT WINAPI DwmEnableComposition(UINT compositionAction) {
  if (const HRESULT hr = forcedResult("DwmEnableComposition"); hr != S_OK) return hr;
  if (compositionAction != DWM_EC_DISABLECOMPOSITION && compositionAction != DWM_EC_ENABLECOMPOSITION) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> lock(g_dwmMutex);
  g_compositionRequests.push_back(compositionAction);
  return S_OK;
}

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
  // A forced failure comes before the pointer check and leaves *enabled unwritten.
  if (const HRESULT hr = forcedResult("DwmIsCompositionEnabled"); hr != S_OK) return hr;
  if (!enabled) return E_INVALIDARG;
  *enabled = g_compositionEnabled.load() ? TRUE : FALSE;
  return S_OK;
}

// Works with composition off too, unlike the frame and blur calls. The attribute number is not
// checked: any value becomes a key, and a later call with the same number replaces its value.
HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  if (const HRESULT hr = forcedResult("DwmSetWindowAttribute"); hr != S_OK) return hr;
  QWindow* w = dwmWindow(window);
  if (!w) return E_HANDLE;
  if (!value || size != sizeof(DWORD)) return E_INVALIDARG;
  // The record is made only after every check has passed, so a refused call leaves none behind.
  recordOf(w).attributes[attribute] = *static_cast<const DWORD*>(value);
  return S_OK;
}

// The order of the checks decides the error: with a bad handle and composition off the caller gets
// E_HANDLE, not DWM_E_COMPOSITIONDISABLED.
HRESULT WINAPI DwmExtendFrameIntoClientArea(HWND window, const MARGINS* margins) {
  if (const HRESULT hr = forcedResult("DwmExtendFrameIntoClientArea"); hr != S_OK) return hr;
  QWindow* w = dwmWindow(window);
  if (!w) return E_HANDLE;
  if (!margins) return E_INVALIDARG;
  if (!g_compositionEnabled.load()) return DWM_E_COMPOSITIONDISABLED;
  recordOf(w).extendedFrame =
      QMargins(margins->cxLeftWidth, margins->cyTopHeight, margins->cxRightWidth, margins->cyBottomHeight);
  return S_OK;
}

HRESULT WINAPI DwmEnableBlurBehindWindow(HWND window, const DWM_BLURBEHIND* blurBehind) {
  if (const HRESULT hr = forcedResult("DwmEnableBlurBehindWindow"); hr != S_OK) return hr;
  QWindow* w = dwmWindow(window);
  if (!w) return E_HANDLE;
  if (!blurBehind) return E_INVALIDARG;
  if (!g_compositionEnabled.load()) return DWM_E_COMPOSITIONDISABLED;
  // fEnable counts only when dwFlags has DWM_BB_ENABLE; without it the call succeeds and changes
  // nothing.
  if (blurBehind->dwFlags & DWM_BB_ENABLE) recordOf(w).blurBehind = blurBehind->fEnable != FALSE;
  return S_OK;
}

namespace vxplatform {

void setCompositionEnabled(bool enabled) { g_compositionEnabled.store(enabled); }

// On false, margins keeps what the caller had in it.
bool extendedFrame(const QWindow* window, QMargins& margins) {
  const WindowRecord* record = findRecord(window);
  if (!record || !record->extendedFrame) return false;
  margins = *record->extendedFrame;
  return true;
}

// The name is matched exactly against the text each call passes to forcedResult. The failure stays
// until S_OK is set for that name or resetDwm runs.
void setDwmFailure(const std::string& function, HRESULT hr) {
  std::lock_guard<std::mutex> lock(g_dwmMutex);
  if (hr == S_OK) {
    g_dwmFailures.erase(function);
  } else {
    g_dwmFailures[function] = hr;
  }
}

// Clears failures, requests, attributes and blur, but keeps extended frames and the composition
// switch. Off the GUI thread the window records are left as they are.
void resetDwm() {
  {
    std::lock_guard<std::mutex> lock(g_dwmMutex);
    g_dwmFailures.clear();
    g_compositionRequests.clear();
  }
  if (detail::onGuiThread()) {
    for (auto& entry : windowRecords()) {
      entry.second.attributes.clear();
      entry.second.blurBehind = false;
    }
  }
}

// Gives a copy in the order of the calls and does not empty the list; resetDwm does.
std::vector<UINT> dwmCompositionRequests() {
  std::lock_guard<std::mutex> lock(g_dwmMutex);
  return g_compositionRequests;
}

// False means that the attribute was never set on this window, and value is then unchanged; a
// stored zero gives true.
bool dwmWindowAttribute(const QWindow* window, DWORD attribute, DWORD& value) {
  const WindowRecord* record = findRecord(window);
  if (!record) return false;
  const auto it = record->attributes.find(attribute);
  if (it == record->attributes.end()) return false;
  value = it->second;
  return true;
}

bool dwmBlurBehind(const QWindow* window) {
  const WindowRecord* record = findRecord(window);
  return record && record->blurBehind;
}

std::vector<SystemExport> dwmapiExports() {
  return {{"DwmEnableComposition", reinterpret_cast<FARPROC>(&DwmEnableComposition), 102},
          {"DwmIsCompositionEnabled", reinterpret_cast<FARPROC>(&DwmIsCompositionEnabled)},
          {"DwmSetWindowAttribute", reinterpret_cast<FARPROC>(&DwmSetWindowAttribute)},
          {"DwmExtendFrameIntoClientArea", reinterpret_cast<FARPROC>(&DwmExtendFrameIntoClientArea)},
          {"DwmEnableBlurBehindWindow", reinterpret_cast<FARPROC>(&DwmEnableBlurBehindWindow)}};
}

}  // namespace vxplatform
