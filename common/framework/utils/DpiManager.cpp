/*
 * Finds the display scale of the primary monitor by making the process DPI aware, reading the DPI
 * and asking for the unaware mode again. The user32 functions are looked up by name at run time,
 * so the program still starts on a Windows that does not export them; the wrappers then return
 * false.
 */
#include "framework/utils/DpiManager.h"

#include "vxplatform/display.h"
#include "win/libloader.h"

namespace {

// QSysInfo::WinVersion values.
constexpr int kWvVista = 0x0080;
constexpr int kWvWindows7 = 0x0090;

constexpr unsigned int kDefaultDpi = 96;

typedef HRESULT(WINAPI* SetProcessDpiAwarenessInternalFn)(PROCESS_DPI_AWARENESS);
typedef BOOL(WINAPI* GetDpiForMonitorInternalFn)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
typedef UINT(WINAPI* GetDpiForSystemFn)();

template <typename Fn>
Fn user32Function(const char* name) {
  // GetModuleHandleA loads nothing and adds no reference, so there is nothing to free.
  HMODULE user32 = GetModuleHandleA("user32.dll");
  return user32 ? reinterpret_cast<Fn>(GetProcAddress(user32, name)) : nullptr;
}

// Both tests hold on Windows 7: awareness is set there, yet the DPI is read from the device
// context.
bool isWin7OrLater() { return vxplatform::windowsVersion() > kWvVista; }
bool isWin7OrEarlier() { return vxplatform::windowsVersion() <= kWvWindows7; }

}  // namespace

DpiManager::DpiManager() = default;
DpiManager::~DpiManager() = default;
DpiManager& DpiManager::operator=(const DpiManager&) { return *this; }

void DpiManager::OpenAdaptDPI() {
  if (isWin7OrLater()) SetProcessDPIAwarenessWrapper(PROCESS_SYSTEM_DPI_AWARE);
}

void DpiManager::CloseAdaptDPI() {
  if (isWin7OrLater()) SetProcessDPIAwarenessWrapper(PROCESS_DPI_UNAWARE);
}

unsigned int DpiManager::GetSystemDPI() {
  unsigned int dpiX = kDefaultDpi;
  unsigned int dpiY = kDefaultDpi;
  // The primary monitor starts at 0,0, so this point lies on it.
  HMONITOR monitor = MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTOPRIMARY);
  if (isWin7OrEarlier()) {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return static_cast<unsigned int>(dpi);
  }
  if (!GetDpiForMonitorWrapper(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) return kDefaultDpi;
  return dpiX;
}

double DpiManager::GetDPIFactor() {
  // The order matters: Windows tells an unaware process 96 whatever the real scale, which would
  // make the factor 1.
  OpenAdaptDPI();
  const unsigned int dpi = GetSystemDPI();
  CloseAdaptDPI();
  // The cast keeps the fraction: 120 gives 1.25, where integer division would give 1.
  return dpi / static_cast<double>(kDefaultDpi);
}

bool DpiManager::SetProcessDPIAwarenessWrapper(PROCESS_DPI_AWARENESS value) {
  // Looked up on the first call only; a null result is remembered too.
  static const SetProcessDpiAwarenessInternalFn fn =
      user32Function<SetProcessDpiAwarenessInternalFn>("SetProcessDpiAwarenessInternal");
  return fn && fn(value) == S_OK;
}

bool DpiManager::GetDpiForMonitorWrapper(HMONITOR monitor, MONITOR_DPI_TYPE type, unsigned int* dpiX,
                                         unsigned int* dpiY) {
  static const GetDpiForMonitorInternalFn fn = user32Function<GetDpiForMonitorInternalFn>("GetDpiForMonitorInternal");
  return fn && fn(monitor, type, dpiX, dpiY) != FALSE;
}

bool DpiManager::GetDpiForSystemWrapper(unsigned int& dpi) {
  static const GetDpiForSystemFn fn = user32Function<GetDpiForSystemFn>("GetDpiForSystem");
  // dpi keeps the caller's value when the function is not there.
  if (!fn) return false;
  dpi = fn();
  return true;
}
