/*
 * Builds a frameless window that gets its shadow from the desktop compositor instead of painting
 * one. The constructor stacks the title bar over the client area, leaves dragging and resizing to
 * a VxFramelessHelper, and then gives the native window a caption and a sizing frame. nativeEvent
 * answers the size calculation message so that this native frame takes no room. The native styling
 * is applied only if composition is on while the window is being constructed.
 */
#include "framework/widget/QyWinAeroShadowWindow.h"

#include <QVBoxLayout>
#include <QWindow>

#include "VxWindowParts.h"
#include "framework/widget/VxFramelessHelper.h"
#include "framework/widget/VxTitleBar.h"
#include "qtwinextras/qtwin.h"
#include "win/user.h"

namespace {

const QSize kWindowSize(800, 600);
constexpr int kCompositorFrame = 1;

// Windows messages reach nativeEvent under these event types only; anything else is the window
// system's own event and is not a MSG.
bool isWindowsMessage(const QByteArray& eventType) {
  return eventType == "windows_generic_MSG" || eventType == "windows_dispatcher_MSG";
}

}  // namespace

QyWinAeroShadowWindow::QyWinAeroShadowWindow(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::FramelessWindowHint);
  setContentsMargins(0, 0, 0, 0);
  resize(kWindowSize);
  setWindowIcon(QIcon(QStringLiteral(":/images/logo.jpg")));

  m_rootWidget = new QWidget(this);
  m_rootLayout = new QVBoxLayout(m_rootWidget);
  m_rootLayout->setContentsMargins(0, 0, 0, 0);
  m_rootLayout->setSpacing(0);

  m_titleBar = new VxTitleBar(this, this, this, true);
  // Qt runs the filter installed last first, and the helper installs its own below. Mouse events
  // the helper consumes therefore do not reach the title bar through this filter.
  installEventFilter(m_titleBar);

  m_clientWidget = new QWidget(this);
  m_clientLayout = new QVBoxLayout(m_clientWidget);

  auto* windowLayout = new QVBoxLayout(this);
  windowLayout->setContentsMargins(0, 0, 0, 0);
  windowLayout->addWidget(m_rootWidget);
  m_rootLayout->addWidget(m_titleBar);
  m_rootLayout->addWidget(m_clientWidget);

  m_frameless = new VxFramelessHelper(this);
  // With no shadow, the helper's edge zones lie on the window's own border.
  m_frameless->setShadowWidth(0);
  m_frameless->activateOn(this, this);
  m_frameless->setTitleHeight(static_cast<unsigned>(m_titleBar->height()));
  m_frameless->setWidgetResizable(true);
  m_frameless->setWidgetMovable(true);

  if (QtWin::isCompositionEnabled()) {
    // winId() creates the native window if there is none yet, so there is a handle to style and
    // windowHandle() has a window to return below. The new styles are added to the present ones,
    // which keeps the bits Qt has set.
    const HWND hwnd = reinterpret_cast<HWND>(winId());
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style | WS_CAPTION | WS_THICKFRAME));
    createWinId();
    QtWin::extendFrameIntoClientArea(windowHandle(), kCompositorFrame, kCompositorFrame, kCompositorFrame,
                                     kCompositorFrame);
  }
}

QyWinAeroShadowWindow::~QyWinAeroShadowWindow() = default;

QWidget* QyWinAeroShadowWindow::clientWidget() const { return m_clientWidget; }
QVBoxLayout* QyWinAeroShadowWindow::clientLayout() const { return m_clientLayout; }
VxTitleBar* QyWinAeroShadowWindow::titleBar() const { return m_titleBar; }

void QyWinAeroShadowWindow::setClientWidget(QWidget* widget) {
  vxwidget::replaceClientWidget(m_rootLayout, m_clientWidget, m_clientLayout, widget);
}

void QyWinAeroShadowWindow::setTitleBarHeight(int height) {
  vxwidget::setTitleBarHeight(m_titleBar, m_frameless, height);
}

void QyWinAeroShadowWindow::setRubberBandOnMove(bool on) { m_frameless->setRubberBandOnMove(on); }
void QyWinAeroShadowWindow::setRubberBandOnResize(bool on) { m_frameless->setRubberBandOnResize(on); }

bool QyWinAeroShadowWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  const auto* msg = static_cast<const MSG*>(message);
  // Answering 0 makes the client area cover the whole window, so the caption and frame styles stay
  // in force without being seen.
  if (isWindowsMessage(eventType) && msg && msg->message == WM_NCCALCSIZE) {
    if (result) *result = 0;
    return true;
  }
  return QWidget::nativeEvent(eventType, message, result);
}
