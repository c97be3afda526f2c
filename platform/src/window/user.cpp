/*
 * Answers questions about screens, DPI, metrics and the execution state from Qt's screens, with
 * overrides that take precedence. Sizes and positions are turned from Qt's logical units into
 * native pixels, and DPI answers pass through the process's awareness setting. The process-wide
 * settings are atomics, so they can be set and read on any thread; the execution state belongs to
 * each thread.
 */
#include "win/user.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cmath>

#include "modules/modules_internal.h"
#include "sysinfo/sysinfo_internal.h"
#include "vxplatform/display.h"
#include "vxplatform/testing/display.h"
#include "win/error.h"
#include "win/power.h"
#include "win/shellscaling.h"

namespace {

constexpr unsigned kDefaultDpi = 96;
constexpr int kWindows10 = 0x00c0;

// Zero means "not set" for the DPI, the sizes and the Windows version, and the real or default
// value is then used.
std::atomic<unsigned> g_dpiOverride{0};
std::atomic<int> g_widthOverride{0};
std::atomic<int> g_heightOverride{0};
std::atomic<int> g_awareness{PROCESS_PER_MONITOR_DPI_AWARE};
std::atomic<int> g_windowsVersion{0};

thread_local EXECUTION_STATE t_executionState = 0;

// Screens in Qt's order; a monitor handle is the screen's index plus one.
QList<QScreen*> screens() { return QGuiApplication::screens(); }

// Handle 1 is index 0, so a null handle gives -1 and no screen. A handle kept while screens come
// or go may name another one.
QScreen* screenOf(HMONITOR monitor) {
  const auto index = reinterpret_cast<std::intptr_t>(monitor) - 1;
  const QList<QScreen*> list = screens();
  if (index < 0 || index >= list.size()) return nullptr;
  return list.at(static_cast<int>(index));
}

unsigned dpiOfScreen(const QScreen* screen) {
  // The override wins even when there is no screen.
  if (unsigned forced = g_dpiOverride.load()) return forced;
  if (!screen) return kDefaultDpi;
  // Qt's logical DPI is per logical pixel, so the ratio turns it native: 96 at a ratio of 1.5
  // gives 144.
  const double dpi = screen->logicalDotsPerInchX() * screen->devicePixelRatio();
  return dpi > 0 ? static_cast<unsigned>(std::lround(dpi)) : kDefaultDpi;
}

unsigned primaryDpi() { return dpiOfScreen(QGuiApplication::primaryScreen()); }

// What a DPI query gives the process: unaware processes see 96, system-aware ones the
// primary screen's DPI, per-monitor aware ones the asked monitor's DPI.
unsigned effectiveDpi(const QScreen* screen) {
  switch (g_awareness.load()) {
    case PROCESS_DPI_UNAWARE:
      return kDefaultDpi;
    case PROCESS_SYSTEM_DPI_AWARE:
      return primaryDpi();
    default:
      return dpiOfScreen(screen);
  }
}

// Each value is scaled and rounded by itself: a width of 1280 at a ratio of 1.5 gives 1920.
QRect nativeGeometry(const QScreen* screen) {
  const QRect g = screen->geometry();
  const double r = screen->devicePixelRatio();
  return QRect(static_cast<int>(std::lround(g.x() * r)), static_cast<int>(std::lround(g.y() * r)),
               static_cast<int>(std::lround(g.width() * r)), static_cast<int>(std::lround(g.height() * r)));
}

HRESULT WINAPI SetProcessDpiAwarenessInternal(PROCESS_DPI_AWARENESS value) {
  if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  g_awareness.store(value);
  return S_OK;
}

BOOL WINAPI GetDpiForMonitorInternal(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY) {
  if (!monitor || !dpiX || !dpiY) return FALSE;
  QScreen* screen = screenOf(monitor);
  // Handle 1 is valid even without a screen, because MonitorFromPoint hands it out then; the DPI
  // falls back to the override or 96.
  if (!screen && reinterpret_cast<std::intptr_t>(monitor) != 1) return FALSE;
  unsigned dpi = effectiveDpi(screen);
  // A raw query gets the screen's physical density whatever the awareness, unless a DPI override
  // is set.
  if (type == MDT_RAW_DPI && screen && g_dpiOverride.load() == 0) {
    dpi = static_cast<unsigned>(std::lround(screen->physicalDotsPerInchX()));
  }
  *dpiX = dpi;
  *dpiY = dpi;
  return TRUE;
}

UINT WINAPI GetDpiForSystem() { return g_awareness.load() == PROCESS_DPI_UNAWARE ? kDefaultDpi : primaryDpi(); }

// Only its address matters: it is the one device context handle that GetDC gives and the other
// calls accept.
char g_screenDc;

}  // namespace

namespace vxplatform {

std::vector<SystemExport> user32Exports() {
  return {{"SetProcessDpiAwarenessInternal", reinterpret_cast<FARPROC>(&SetProcessDpiAwarenessInternal)},
          {"GetDpiForMonitorInternal", reinterpret_cast<FARPROC>(&GetDpiForMonitorInternal)},
          {"GetDpiForSystem", reinterpret_cast<FARPROC>(&GetDpiForSystem)}};
}

void setSystemDpi(unsigned dpi) { g_dpiOverride.store(dpi); }

void setPrimaryScreenSize(int width, int height) {
  g_widthOverride.store(width);
  g_heightOverride.store(height);
}

int processDpiAwareness() { return g_awareness.load(); }

// Takes any value, unlike SetProcessDpiAwarenessInternal; effectiveDpi treats unknown ones as
// per-monitor aware.
void setProcessDpiAwareness(int awareness) { g_awareness.store(awareness); }

int windowsVersion() {
  const int v = g_windowsVersion.load();
  return v ? v : kWindows10;
}

void setWindowsVersion(int value) { g_windowsVersion.store(value); }

unsigned threadExecutionState() { return t_executionState; }

}  // namespace vxplatform

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  const QList<QScreen*> list = screens();
  for (int i = 0; i < list.size(); ++i) {
    // The point is in native pixels, so the screen's rectangle must be too. The first match wins
    // where screens overlap.
    if (nativeGeometry(list.at(i)).contains(pt.x, pt.y)) return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(i + 1));
  }
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  // The primary monitor, also when no screen is known.
  const int primary = list.indexOf(QGuiApplication::primaryScreen());
  // indexOf gives -1 for a screen that is not listed, and handle 1 then stands for the primary
  // monitor.
  return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(primary < 0 ? 1 : primary + 1));
}

int GetSystemMetrics(int index) {
  if (index == SM_SERVERR2) return vxplatform::serverR2Build();
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  const int forced = index == SM_CXSCREEN ? g_widthOverride.load() : g_heightOverride.load();
  // Width and height are overridden separately; zero or a negative value leaves the real one in
  // use.
  if (forced > 0) return forced;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 0;
  const QRect g = nativeGeometry(screen);
  return index == SM_CXSCREEN ? g.width() : g.height();
}

HDC GetDC(HWND window) {
  // Only the screen's context exists here; a window's own is refused with null.
  if (window) return nullptr;
  return reinterpret_cast<HDC>(&g_screenDc);
}

int ReleaseDC(HWND, HDC dc) { return dc == reinterpret_cast<HDC>(&g_screenDc) ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index) {
  if (dc != reinterpret_cast<HDC>(&g_screenDc)) return 0;
  if (index == LOGPIXELSX || index == LOGPIXELSY) return static_cast<int>(effectiveDpi(QGuiApplication::primaryScreen()));
  return 0;
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
  const EXECUTION_STATE known =
      ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_USER_PRESENT | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;
  if (flags & ~known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A thread that has set nothing reports ES_CONTINUOUS, as 0 would read as failure.
  const EXECUTION_STATE previous = t_executionState ? t_executionState : ES_CONTINUOUS;
  // Only continuous requests are kept. After ES_CONTINUOUS | ES_SYSTEM_REQUIRED, a plain
  // ES_DISPLAY_REQUIRED returns that pair and leaves it in force.
  if (flags & ES_CONTINUOUS) t_executionState = flags;
  return previous;
}
