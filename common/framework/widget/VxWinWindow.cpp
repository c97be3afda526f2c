/*
 * Implements a frameless window that still moves, resizes and maximizes through the system. The
 * constructor puts the native frame styles back, and nativeEvent then hides the frame and answers
 * hit tests, using calculateBorder for the edges. Icon and title are painted by the window itself
 * and show through the title bar's masked area. The maximized flag is set in nativeEvent and read
 * by the title bar, which is installed as an event filter on the window.
 */
#include "framework/widget/VxWinWindow.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>

#include "framework/widget/VxWinTitlebar.h"
#include "qtwinextras/qtwin.h"
#include "win/user.h"
#include "win/windowsx.h"

namespace {

const QSize kMinimumSize(800, 600);
constexpr int kTitleBarHeight = 50;
constexpr int kCompositorFrame = 1;
constexpr int kFrame = 4;
const QRect kIconRect(10, 10, 30, 30);
constexpr int kTitleLeft = 45;
constexpr int kTitleTop = 10;
constexpr int kTitleHeight = 30;
constexpr int kTitlePixelSize = 14;

// The new bits are added to the current style, so what Qt has already set is kept.
void addStyle(HWND window, DWORD style) {
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) | style));
}

}  // namespace

VxWinWindow::VxWinWindow(QWidget* parent) : QWidget(parent) {
  client = new QWidget(this);
  setWindowFlags(Qt::FramelessWindowHint);
  setMinimumSize(kMinimumSize);

  // This has to follow setWindowFlags, which determines the native style. The added bits bring
  // back the system's sizing and maximizing behaviour, while the WM_NCCALCSIZE answer keeps the
  // frame out of sight.
  addStyle(reinterpret_cast<HWND>(winId()), WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (QtWin::isCompositionEnabled()) {
    addStyle(reinterpret_cast<HWND>(winId()), WS_CAPTION | WS_THICKFRAME);
    createWinId();
    QtWin::extendFrameIntoClientArea(windowHandle(), kCompositorFrame, kCompositorFrame, kCompositorFrame,
                                     kCompositorFrame);
  }

  setStyleSheet(QStringLiteral("background-color: #52baff"));
  // Without its own colour the client area would inherit the window's blue.
  client->setStyleSheet(QStringLiteral("background-color: #FFFFFF"));

  auto* titleBar = new VxWinTitlebar(this);
  titleBar->setFixedHeight(kTitleBarHeight);
  m_layout = new QVBoxLayout(this);
  m_layout->addWidget(titleBar);
  m_layout->addWidget(client);
  m_layout->setContentsMargins(0, 0, 0, 0);

  installEventFilter(titleBar);

  setWindowIcon(QStringLiteral(":/images/winwindow/1.jpg"));
  setWindowTitle(QStringLiteral("WinWindow"));

  connect(titleBar, &VxWinTitlebar::ShowMinimized, this, &QWidget::showMinimized);
  connect(titleBar, &VxWinTitlebar::ShowMaximized, this, &QWidget::showMaximized);
  connect(titleBar, &VxWinTitlebar::ShowRestoreSize, this, &QWidget::showNormal);
  connect(titleBar, &VxWinTitlebar::Close, this, &QWidget::close);
}

VxWinWindow::~VxWinWindow() = default;

// Returns the flag kept by nativeEvent and hides QWidget's method of the same name.
bool VxWinWindow::isMaximized() const { return maximized; }

QString VxWinWindow::iconFileName() const { return iconFile; }

void VxWinWindow::setWindowIcon(const QString& path) {
  // The path is kept because paintEvent loads the picture from it; update() then requests the
  // repaint.
  iconFile = path;
  QWidget::setWindowIcon(QIcon(path));
  update();
}

void VxWinWindow::setWindowTitle(const QString& text) {
  title = text;
  QWidget::setWindowTitle(text);
  update();
}

// Expects window coordinates. The zones do not overlap, so their order is free. In an 800 x 600
// window (2, 2) gives HTTOPLEFT, (2, 300) gives HTLEFT, and (4, 300) is already HTCLIENT because
// the frame covers 0..3. A maximized window has no sizing edges.
int VxWinWindow::calculateBorder(const QPoint& point) const {
  if (IsZoomed(reinterpret_cast<HWND>(winId()))) return HTCLIENT;
  const int w = width();
  const int h = height();
  struct Zone {
    QRect rect;
    int code;
  };
  const Zone zones[] = {
      {QRect(0, 0, kFrame, kFrame), HTTOPLEFT},
      {QRect(0, kFrame, kFrame, h - 2 * kFrame), HTLEFT},
      {QRect(w - kFrame, 0, kFrame, kFrame), HTTOPRIGHT},
      {QRect(w - kFrame, kFrame, kFrame, h - 2 * kFrame), HTRIGHT},
      {QRect(kFrame, 0, w - 2 * kFrame, kFrame), HTTOP},
      {QRect(0, h - kFrame, kFrame, kFrame), HTBOTTOMLEFT},
      {QRect(w - kFrame, h - kFrame, kFrame, kFrame), HTBOTTOMRIGHT},
      {QRect(kFrame, h - kFrame, w - 2 * kFrame, kFrame), HTBOTTOM},
  };
  for (const Zone& zone : zones) {
    if (zone.rect.contains(point)) return zone.code;
  }
  return HTCLIENT;
}

bool VxWinWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  if (eventType != "windows_generic_MSG" || !message || !result) return false;
  const auto* msg = static_cast<const MSG*>(message);
  if (!QWidget::find(reinterpret_cast<WId>(msg->hwnd))) return false;
  switch (msg->message) {
    case WM_GETMINMAXINFO: {
      // This message serves as the moment to notice a change between maximized and normal.
      if (IsZoomed(msg->hwnd)) {
        maximized = true;
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        // A maximized window with a sizing frame extends past the screen by the frame's thickness,
        // and the margins pull the content back. If the frame comes out as (-8, -31, 8, 8), all
        // four margins are 8; the top takes the bottom value because the 31 includes the caption.
        setContentsMargins(std::abs(frame.left), std::abs(frame.bottom), frame.right, frame.bottom);
      } else {
        // Cleared first: the margins' change already tells the title bar about a resize.
        maximized = false;
        setContentsMargins(0, 0, 0, 0);
      }
      *result = static_cast<long>(DefWindowProcW(msg->hwnd, msg->message, msg->wParam, msg->lParam));
      return true;
    }
    // Zero makes the client area cover the whole window, leaving no room for a system frame or
    // caption.
    case WM_NCCALCSIZE: *result = 0; return true;
    case WM_NCHITTEST: {
      // The macros keep the sign, which matters on a monitor left of or above the primary one.
      const QPoint point = mapFromGlobal(QPoint(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)));
      int hit = calculateBorder(point);
      // A spot without a child counts as caption, so the system handles dragging there. The title
      // bar's mask makes the space between its buttons such a spot; over a child, HTCLIENT lets
      // the click through.
      if (hit == HTCLIENT && !childAt(point)) hit = HTCAPTION;
      *result = hit;
      return true;
    }
    default: return QWidget::nativeEvent(eventType, message, result);
  }
}

void VxWinWindow::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    const QPixmap icon(iconFile);
    if (!icon.isNull()) {
      painter.drawPixmap(kIconRect, icon.scaled(kIconRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QFont font = painter.font();
    font.setPixelSize(kTitlePixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The rectangle is exactly as wide as the text, so the text starts at kTitleLeft and the
    // centring acts only vertically.
    const int w = QFontMetrics(font).horizontalAdvance(title);
    painter.drawText(QRect(kTitleLeft, kTitleTop, w, kTitleHeight), Qt::AlignCenter, title);
  }
  QWidget::paintEvent(event);
}
