// Window styles of this process's windows: recorded per window, starting from what the
// window's Qt flags stand for. GUI thread only.
#include <QPointer>
#include <QWindow>
#include <map>

#include "win/error.h"
#include "win/user.h"
#include "window/window_internal.h"

namespace {

struct StyleRecord {
  QPointer<QWindow> window;
  DWORD style = 0;  // without WS_VISIBLE, which follows the window
};

std::map<HWND, StyleRecord>& styles() {
  static std::map<HWND, StyleRecord> table;
  return table;
}

DWORD styleOfFlags(Qt::WindowFlags flags) {
  const DWORD frame = flags.testFlag(Qt::FramelessWindowHint) ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  return frame | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

// The record of a window of this process; null (with the error set) for any other handle.
StyleRecord* recordOf(HWND window, int index) {
  QWindow* w = vxplatform::detail::onGuiThread() ? vxplatform::detail::localWindow(window) : nullptr;
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (index != GWL_STYLE) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  StyleRecord& record = styles()[window];
  // A handle taken over by a new window starts afresh.
  if (record.window != w) record = StyleRecord{w, styleOfFlags(w->flags())};
  return &record;
}

LONG withVisibility(const StyleRecord& record) {
  return static_cast<LONG>(record.style | (record.window->isVisible() ? WS_VISIBLE : 0));
}

}  // namespace

LONG GetWindowLongW(HWND window, int index) {
  const StyleRecord* record = recordOf(window, index);
  return record ? withVisibility(*record) : 0;
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
  StyleRecord* record = recordOf(window, index);
  if (!record) return 0;
  const LONG former = withVisibility(*record);
  record->style = static_cast<DWORD>(value) & ~static_cast<DWORD>(WS_VISIBLE);
  if (record->style & (WS_CAPTION | WS_THICKFRAME)) vxplatform::detail::attachNativeFrame(record->window);
  SetLastError(ERROR_SUCCESS);
  return former;
}
