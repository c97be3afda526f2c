/*
 * Lets the user resize a widget by dragging eight thin handles laid over its edges and corners. A
 * WindowBorder turns mouse movement into steps and passes them to scale, which picks the handler
 * for that side. The handler tests the step against the minimum size, changes the target's
 * geometry and calls DarwBorder to put the handles back on the new edges. The handles are children
 * of the target, while the container keeps guarded pointers to them.
 */
#include "framework/widget/WindowBorderContainer.h"

#include <QMouseEvent>

namespace {

// Nearly invisible, but not fully transparent: in a translucent window on Windows, pixels with
// zero alpha let the mouse through to whatever lies beneath.
const char kBorderStyle[] = "QLabel { background-color: rgba(255, 255, 255, 0.01);}";

Qt::CursorShape cursorOf(int kind) {
  switch (kind) {
    case WindowBorderContainer::Left:
    case WindowBorderContainer::Right: return Qt::SizeHorCursor;
    case WindowBorderContainer::Top:
    case WindowBorderContainer::Bottom: return Qt::SizeVerCursor;
    // Opposite corners are dragged along the same diagonal and so share a cursor.
    case WindowBorderContainer::LT:
    case WindowBorderContainer::RB: return Qt::SizeFDiagCursor;
    case WindowBorderContainer::LB:
    case WindowBorderContainer::RT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

WindowBorderContainer::WindowBorder::WindowBorder(QWidget* parent, int kind, WindowBorderContainer* container)
    : QLabel(parent), container(container), kind(kind) {
  setCursor(cursorOf(kind));
}

void WindowBorderContainer::WindowBorder::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed = true;
    // Global coordinates are needed because the handle moves with the edge during the drag, which
    // would distort local ones.
    lastGlobalPos = event->globalPos();
  }
  QLabel::mousePressEvent(event);
}

void WindowBorderContainer::WindowBorder::mouseMoveEvent(QMouseEvent* event) {
  if (pressed) {
    const QPoint delta = event->globalPos() - lastGlobalPos;
    if (container) container->scale(kind, delta);
    // The reference point moves on even if the step was refused, so each delta covers just the
    // movement since the last event.
    lastGlobalPos = event->globalPos();
  }
  QLabel::mouseMoveEvent(event);
}

void WindowBorderContainer::WindowBorder::mouseReleaseEvent(QMouseEvent* event) {
  // The release of any button ends the drag, not only that of the left one.
  pressed = false;
  QLabel::mouseReleaseEvent(event);
}

// The minimum height comes before the minimum width here, whereas setMinWindowSize takes the width
// first. The target becomes the parent and so deletes the container along with itself.
WindowBorderContainer::WindowBorderContainer(QWidget* target, std::uint16_t margin, std::uint16_t minHeight,
                                             std::uint16_t minWidth, std::uint16_t borderSize)
    : QObject(target),
      borderSize(borderSize),
      minHeight(minHeight),
      minWidth(minWidth),
      margin(margin),
      target(target) {
  InitBorder();
}

WindowBorderContainer::~WindowBorderContainer() {
  // If the target has already deleted its children, the guarded pointers are null and deleting
  // them does nothing.
  for (WindowBorder* border : {m_left.data(), m_right.data(), m_bottom.data(), m_top.data(), m_rb.data(), m_rt.data(),
                               m_lb.data(), m_lt.data()}) {
    delete border;
  }
}

// Only stores the value; the handles keep their present size until DarwBorder runs again.
void WindowBorderContainer::setBorderSize(std::uint16_t size) { borderSize = size; }

// The new limits apply to later drags and do not resize a target that is already smaller.
void WindowBorderContainer::setMinWindowSize(std::uint16_t width, std::uint16_t height) {
  minWidth = width;
  minHeight = height;
}

WindowBorderContainer::WindowBorder* WindowBorderContainer::border(int kind) const {
  switch (kind) {
    case Left: return m_left;
    case Right: return m_right;
    case Top: return m_top;
    case Bottom: return m_bottom;
    case LT: return m_lt;
    case LB: return m_lb;
    case RT: return m_rt;
    case RB: return m_rb;
    default: return nullptr;
  }
}

void WindowBorderContainer::InitBorder() {
  if (!target) return;
  // The two arrays run in parallel, so entry i of one must match entry i of the other. Corners
  // come last, and since each handle is raised in turn they lie above the ends of the sides and
  // get the mouse there.
  QPointer<WindowBorder>* handles[] = {&m_left, &m_right, &m_bottom, &m_top, &m_rb, &m_rt, &m_lb, &m_lt};
  const int kinds[] = {Left, Right, Bottom, Top, RB, RT, LB, LT};
  for (int i = 0; i < 8; ++i) {
    auto* handle = new WindowBorder(target, kinds[i], this);
    handle->setStyleSheet(QLatin1String(kBorderStyle));
    handle->raise();
    *handles[i] = handle;
  }
  DarwBorder();
}

void WindowBorderContainer::DarwBorder() {
  if (!target) return;
  const int w = target->width();
  const int h = target->height();
  const int m = margin;
  const int b = borderSize;
  // All handles lie inside the margin, and corners are one pixel larger than the sides are thick.
  // With a 400 x 300 target, margin 10 and border 5, the left side is at (10, 10) sized 5 x 280,
  // the right side starts at x = 385, and the bottom right corner is 6 x 6 at (384, 284).
  const struct {
    WindowBorder* handle;
    QRect rect;
  } places[] = {
      {m_left, QRect(m, m, b, h - 2 * m)},
      {m_right, QRect(w - m - b, m, b, h - 2 * m)},
      {m_top, QRect(m, m, w - 2 * m, b)},
      {m_bottom, QRect(m, h - m - b, w - 2 * m, b)},
      {m_lt, QRect(m, m, b + 1, b + 1)},
      {m_rt, QRect(w - m - b - 1, m, b + 1, b + 1)},
      {m_lb, QRect(m, h - m - b - 1, b + 1, b + 1)},
      {m_rb, QRect(w - m - b - 1, h - m - b - 1, b + 1, b + 1)},
  };
  for (const auto& place : places) {
    if (place.handle) place.handle->setGeometry(place.rect);
  }
}

// Dragging the left edge to the right shrinks the target, hence the minus. At width 400 and
// minimum 300, a step of 100 is accepted and one of 120 is refused, not shortened to fit.
bool WindowBorderContainer::leftRefused(const QPoint& delta) const { return target->width() - delta.x() < minWidth; }
bool WindowBorderContainer::rightRefused(const QPoint& delta) const { return target->width() + delta.x() < minWidth; }
bool WindowBorderContainer::topRefused(const QPoint& delta) const { return target->height() - delta.y() < minHeight; }
bool WindowBorderContainer::bottomRefused(const QPoint& delta) const {
  return target->height() + delta.y() < minHeight;
}

// Position and width change by opposite amounts, so the right edge stays put: x = 100 and width
// 400 with a step of 30 become 130 and 370, both ending at 500. This counts on a target without a
// system frame, where pos() and the geometry's origin agree.
void WindowBorderContainer::changeLeft(const QPoint& delta) {
  const QPoint pos = target->pos();
  target->setGeometry(pos.x() + delta.x(), pos.y(), target->width() - delta.x(), target->height());
}

void WindowBorderContainer::changeRight(const QPoint& delta) {
  const QPoint pos = target->pos();
  target->setGeometry(pos.x(), pos.y(), target->width() + delta.x(), target->height());
}

void WindowBorderContainer::changeTop(const QPoint& delta) {
  const QPoint pos = target->pos();
  target->setGeometry(pos.x(), pos.y() + delta.y(), target->width(), target->height() - delta.y());
}

void WindowBorderContainer::changeBottom(const QPoint& delta) {
  const QPoint pos = target->pos();
  target->setGeometry(pos.x(), pos.y(), target->width(), target->height() + delta.y());
}

void WindowBorderContainer::getLeftScaleEvent(const QPoint& delta) {
  if (leftRefused(delta)) return;
  changeLeft(delta);
  // The handles have no layout to move them, so they must be placed again after the size changes.
  DarwBorder();
}

void WindowBorderContainer::getRightScaleEvent(const QPoint& delta) {
  if (rightRefused(delta)) return;
  changeRight(delta);
  DarwBorder();
}

void WindowBorderContainer::getTopScaleEvent(const QPoint& delta) {
  if (topRefused(delta)) return;
  changeTop(delta);
  DarwBorder();
}

void WindowBorderContainer::getBottomScaleEvent(const QPoint& delta) {
  if (bottomRefused(delta)) return;
  changeBottom(delta);
  DarwBorder();
}

void WindowBorderContainer::getLTScaleEvent(const QPoint& delta) {
  // Both axes are tested before either changes, so a corner step applies in full or not at all. At
  // 400 x 300 with minimum 300 x 200, a step of (150, 10) is refused for its width although the
  // height would fit.
  if (leftRefused(delta) || topRefused(delta)) return;
  changeLeft(delta);
  // Reads the geometry afresh, so it builds on the change just made to the left edge.
  changeTop(delta);
  DarwBorder();
}

void WindowBorderContainer::getLBScaleEvent(const QPoint& delta) {
  if (leftRefused(delta) || bottomRefused(delta)) return;
  changeLeft(delta);
  changeBottom(delta);
  DarwBorder();
}

void WindowBorderContainer::getRTScaleEvent(const QPoint& delta) {
  if (rightRefused(delta) || topRefused(delta)) return;
  changeTop(delta);
  changeRight(delta);
  DarwBorder();
}

void WindowBorderContainer::getRBScaleEvent(const QPoint& delta) {
  if (bottomRefused(delta) || rightRefused(delta)) return;
  changeRight(delta);
  changeBottom(delta);
  DarwBorder();
}

// Entry point for the handles; an unknown kind or a missing target leaves everything as it is.
void WindowBorderContainer::scale(int kind, const QPoint& delta) {
  if (!target) return;
  switch (kind) {
    case Left: getLeftScaleEvent(delta); break;
    case Right: getRightScaleEvent(delta); break;
    case Top: getTopScaleEvent(delta); break;
    case Bottom: getBottomScaleEvent(delta); break;
    case LT: getLTScaleEvent(delta); break;
    case LB: getLBScaleEvent(delta); break;
    case RT: getRTScaleEvent(delta); break;
    case RB: getRBScaleEvent(delta); break;
    default: break;
  }
}
