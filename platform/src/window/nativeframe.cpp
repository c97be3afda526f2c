// The native frame of this process's windows: what the system does for a window that asks for a
// caption or a sizing frame but draws none (its WM_NCCALCSIZE leaves the whole window client
// area). The window answers WM_NCHITTEST; the frame turns a press on the caption or an edge into
// the window system's own move or resize, a double click on the caption into maximize or
// restore, and tells the window WM_GETMINMAXINFO before each resize and at each change of its
// state. GUI thread only.
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <vector>

#include "vxplatform/testing/compositor.h"
#include "win/user.h"
#include "window/window_internal.h"

namespace {

const char kFrameName[] = "vxplatform-native-frame";

// A window's nativeEvent is where Qt hands a widget its native messages; the frame calls it as
// the window system would.
struct NativeEventAccess : QWindow {
  static bool send(QWindow* window, MSG& msg, long* result) {
    bool (QWindow::*nativeEvent)(const QByteArray&, void*, long*) = &NativeEventAccess::nativeEvent;
    return (window->*nativeEvent)(QByteArrayLiteral("windows_generic_MSG"), &msg, result);
  }
};

LRESULT sendMessage(QWindow* window, UINT message, WPARAM wParam, LPARAM lParam, const QPoint& cursor) {
  MSG msg{};
  msg.hwnd = reinterpret_cast<HWND>(window->winId());
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch());
  msg.pt = POINT{cursor.x(), cursor.y()};
  long result = 0;
  if (!NativeEventAccess::send(window, msg, &result)) return DefWindowProcW(msg.hwnd, message, wParam, lParam);
  return static_cast<LRESULT>(result);
}

// The edges a hit-test answer names; none for anything that is not an edge or corner.
Qt::Edges edgesOf(LRESULT hit) {
  switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

class NativeFrame : public QObject {
 public:
  explicit NativeFrame(QWindow* window) : QObject(window), m_window(window) {
    setObjectName(QLatin1String(kFrameName));
    window->installEventFilter(this);
  }

  std::vector<Qt::Edges> takeDrags() {
    std::vector<Qt::Edges> drags;
    drags.swap(m_drags);
    return drags;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_window) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress: return press(static_cast<QMouseEvent*>(event));
      case QEvent::MouseButtonDblClick: return doubleClick(static_cast<QMouseEvent*>(event));
      case QEvent::Resize:
      case QEvent::WindowStateChange: tellMinMaxInfo(); return false;
      default: return false;
    }
  }

 private:
  DWORD style() const {
    return static_cast<DWORD>(GetWindowLongW(reinterpret_cast<HWND>(m_window->winId()), GWL_STYLE));
  }

  LRESULT hitTest(const QPoint& global) {
    return sendMessage(m_window, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()), global);
  }

  bool press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const LRESULT hit = hitTest(event->globalPos());
    const DWORD windowStyle = style();
    if (hit == HTCAPTION && (windowStyle & WS_CAPTION)) {
      m_drags.push_back({});
      m_window->startSystemMove();
      return true;
    }
    const Qt::Edges edges = edgesOf(hit);
    if (edges && (windowStyle & WS_THICKFRAME)) {
      m_drags.push_back(edges);
      m_window->startSystemResize(edges);
      return true;
    }
    return false;
  }

  bool doubleClick(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    if (hitTest(event->globalPos()) != HTCAPTION || !(style() & WS_MAXIMIZEBOX)) return false;
    if (m_window->windowStates() & Qt::WindowMaximized) {
      m_window->showNormal();
    } else {
      m_window->showMaximized();
    }
    return true;
  }

  void tellMinMaxInfo() {
    MINMAXINFO info{};
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    info.ptMaxSize = POINT{area.width(), area.height()};
    info.ptMinTrackSize = POINT{m_window->minimumWidth(), m_window->minimumHeight()};
    info.ptMaxTrackSize = POINT{m_window->maximumWidth(), m_window->maximumHeight()};
    sendMessage(m_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), QCursor::pos());
  }

  QWindow* m_window;
  std::vector<Qt::Edges> m_drags;
};

NativeFrame* frameOf(const QWindow* window) {
  return window ? window->findChild<NativeFrame*>(QLatin1String(kFrameName), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

namespace vxplatform {
namespace detail {

void attachNativeFrame(QWindow* window) {
  if (window && !frameOf(window)) new NativeFrame(window);
}

}  // namespace detail

std::vector<Qt::Edges> takeFrameDrags(const QWindow* window) {
  NativeFrame* frame = detail::onGuiThread() ? frameOf(window) : nullptr;
  return frame ? frame->takeDrags() : std::vector<Qt::Edges>();
}

}  // namespace vxplatform

LRESULT DefWindowProcW(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_NCHITTEST ? HTCLIENT : 0; }

BOOL IsZoomed(HWND window) {
  const QWindow* w = vxplatform::detail::onGuiThread() ? vxplatform::detail::localWindow(window) : nullptr;
  return w && (w->windowStates() & Qt::WindowMaximized) ? TRUE : FALSE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD) {
  constexpr LONG kSizingFrame = 8;
  constexpr LONG kFixedFrame = 3;
  constexpr LONG kCaption = 23;
  constexpr LONG kMenu = 20;
  if (!rect) return FALSE;
  const LONG frame = (style & WS_THICKFRAME) ? kSizingFrame : (style & WS_CAPTION) ? kFixedFrame : 0;
  rect->left -= frame;
  rect->right += frame;
  rect->bottom += frame;
  rect->top -= frame + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0) + (menu ? kMenu : 0);
  return TRUE;
}
