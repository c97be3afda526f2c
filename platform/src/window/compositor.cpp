// The desktop compositor: a switch and the frames extended into windows, kept per window for as
// long as the window lives. GUI thread only, as the window system's calls are.
#include <QPointer>
#include <QWindow>
#include <atomic>
#include <map>

#include "qtwinextras/qtwin.h"
#include "vxplatform/testing/compositor.h"
#include "window/window_internal.h"

namespace {

std::atomic<bool> g_compositionEnabled{true};

struct ExtendedFrame {
  QPointer<QWindow> window;
  QMargins margins;
};

std::map<const QWindow*, ExtendedFrame>& extendedFrames() {
  static std::map<const QWindow*, ExtendedFrame> frames;
  return frames;
}

// Drops the records of windows that are gone (their address may be taken by a new window).
void dropGoneWindows() {
  auto& frames = extendedFrames();
  for (auto it = frames.begin(); it != frames.end();) {
    it = it->second.window ? std::next(it) : frames.erase(it);
  }
}

}  // namespace

namespace QtWin {

bool isCompositionEnabled() { return g_compositionEnabled.load(); }

void extendFrameIntoClientArea(QWindow* window, int left, int top, int right, int bottom) {
  if (!window || !isCompositionEnabled() || !vxplatform::detail::onGuiThread()) return;
  dropGoneWindows();
  extendedFrames()[window] = ExtendedFrame{window, QMargins(left, top, right, bottom)};
}

}  // namespace QtWin

namespace vxplatform {

void setCompositionEnabled(bool enabled) { g_compositionEnabled.store(enabled); }

bool extendedFrame(const QWindow* window, QMargins& margins) {
  if (!window || !detail::onGuiThread()) return false;
  dropGoneWindows();
  const auto it = extendedFrames().find(window);
  if (it == extendedFrames().end()) return false;
  margins = it->second.margins;
  return true;
}

}  // namespace vxplatform
