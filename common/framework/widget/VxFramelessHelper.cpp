/*
 * Lets the user move and resize frameless widgets with the mouse. VxFramelessHelper filters the
 * events of the widgets it is activated on and passes the mouse ones to that widget's
 * VxFramelessWidgetData, which remembers where the left button went down and turns later moves
 * into a position, a size or a cursor shape. VxEdgeHitState tells which border zones a point lies
 * in. With a rubber band, an outline follows the mouse and the widget takes over its geometry on
 * release. Border width and title height are shared by all helpers, while shadow width and the
 * flags belong to one helper.
 */
#include "framework/widget/VxFramelessHelper.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

#include "VxFramelessWidgetData.h"

namespace {

// Process-wide, GUI thread only.
unsigned g_borderWidth = 5;
unsigned g_titleHeight = 30;
// The top edge zone reaches this far inwards whatever the border width is.
constexpr int kTopEdgeInside = 5;
// Where a maximized window's title was grabbed decides which point of the restored window
// stays under the mouse: near the left the offset is kept, in the middle it scales, near the
// right the distance to the right side is kept.
constexpr double kKeepLeftRatio = 0.3;
constexpr double kKeepRightRatio = 0.7;

bool within(int value, int low, int high) { return low <= value && value <= high; }

}  // namespace

// ---- VxEdgeHitState -----------------------------------------------------------------------

VxEdgeHitState::VxEdgeHitState() { reset(); }

void VxEdgeHitState::reset() {
  m_onEdges = false;
  m_onLeftEdge = false;
  m_onRightEdge = false;
  m_onTopEdge = false;
  m_onBottomEdge = false;
  m_onTopLeftEdge = false;
  m_onBottomLeftEdge = false;
  m_onTopRightEdge = false;
  m_onBottomRightEdge = false;
}

// Zones straddle their edge, both ends included. With border width 5 and a rect starting at x 110
// and 380 wide, the left zone is 105 to 115 and the right one 485 to 495. A single edge checks one
// coordinate only, so the point is expected to lie on or near the rect. A corner also sets its two
// edges, so callers must test corners first.
void VxEdgeHitState::recalculate(const QPoint& point, const QRect& rect) {
  const int b = static_cast<int>(g_borderWidth);
  const int right = rect.x() + rect.width();
  const int bottom = rect.y() + rect.height();
  m_onLeftEdge = within(point.x(), rect.x() - b, rect.x() + b);
  m_onRightEdge = within(point.x(), right - b, right + b);
  m_onTopEdge = within(point.y(), rect.y() - b, rect.y() + kTopEdgeInside);
  m_onBottomEdge = within(point.y(), bottom - b, bottom + b);
  m_onTopLeftEdge = m_onTopEdge && m_onLeftEdge;
  m_onBottomLeftEdge = m_onBottomEdge && m_onLeftEdge;
  m_onTopRightEdge = m_onTopEdge && m_onRightEdge;
  m_onBottomRightEdge = m_onBottomEdge && m_onRightEdge;
  m_onEdges = m_onLeftEdge || m_onRightEdge || m_onTopEdge || m_onBottomEdge;
}

// ---- VxFramelessWidgetData ----------------------------------------------------------------

VxFramelessWidgetData::VxFramelessWidgetData(VxFramelessHelper* owner, QWidget* widget, QWidget* shadowContainer)
    : m_owner(owner), m_windowFlags(widget->windowFlags()), m_widget(widget), m_shadowContainer(shadowContainer) {
  // Without tracking and hover, moves would arrive only while a button is held, and the cursor
  // could not change when it nears an edge.
  widget->setMouseTracking(true);
  widget->setAttribute(Qt::WA_Hover, true);
  if (shadowContainer) m_margins = shadowContainer->contentsMargins();
  updateRubberBand();
}

VxFramelessWidgetData::~VxFramelessWidgetData() { delete m_rubberBand; }

void VxFramelessWidgetData::restore() {
  delete m_rubberBand;
  m_rubberBand = nullptr;
  if (!m_widget) return;
  m_widget->setMouseTracking(false);
  // setWindowFlags hides the widget, so it is called only if the flags really changed since
  // activation.
  if (m_widget->windowFlags() != m_windowFlags) m_widget->setWindowFlags(m_windowFlags);
  m_widget->setAttribute(Qt::WA_Hover, false);
}

// The last positive width outlives a change to 0: after 20 and then 0, the title zone in press and
// the offset in moveTo still use 20.
void VxFramelessWidgetData::setShadowWidth(int width) {
  m_shadowWidth = width;
  if (width > 0) m_lastShadowWidth = width;
}

void VxFramelessWidgetData::updateRubberBand() {
  const bool wanted = m_owner->rubberBandOnMove() || m_owner->rubberBandOnResize();
  if (wanted && !m_rubberBand) {
    // The band has no parent, so it is a window of its own that can leave the widget's area, and
    // this class has to delete it.
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle);
  } else if (!wanted && m_rubberBand) {
    delete m_rubberBand;
    m_rubberBand = nullptr;
  }
}

// The widget without its shadow, in screen coordinates. A 400 by 300 frame at (100, 100) with
// shadow 10 gives 380 by 280 at (110, 110).
QRect VxFramelessWidgetData::innerRect() const {
  const QRect frame = m_widget->frameGeometry();
  return QRect(frame.x() + m_shadowWidth, frame.y() + m_shadowWidth, frame.width() - 2 * m_shadowWidth,
               frame.height() - 2 * m_shadowWidth);
}

// True for the maximized state alone. If another state flag is set as well this is false, while
// isMaximized() would still be true.
bool VxFramelessWidgetData::exactlyMaximized() const { return m_widget->windowState() == Qt::WindowMaximized; }

// The press decides what the drag does until the release. An edge wins over the title where both
// match, but only if resizing is allowed; otherwise a press at the top edge can still move the
// widget. The cursor is updated only while the left button is up, so it keeps its shape during a
// drag.
void VxFramelessWidgetData::handleEvent(QEvent* event) {
  if (!m_widget) return;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) press(mouse);
      break;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) release();
      break;
    case QEvent::MouseMove: {
      const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
      if (m_leftButtonPressed) {
        if (m_owner->widgetResizable() && m_pressEdges.onEdges() && !m_widget->isMaximized()) {
          resizeTo(global);
        } else if (m_owner->widgetMoable() && m_pressedOnTitle) {
          moveTo(global);
        }
      } else if (m_owner->widgetResizable()) {
        updateCursor(global);
      }
      break;
    }
    case QEvent::Leave:
      if (!m_leftButtonPressed) m_widget->unsetCursor();
      break;
    case QEvent::HoverMove:
      if (m_owner->widgetResizable() && !m_leftButtonPressed) {
        updateCursor(m_widget->mapToGlobal(static_cast<QHoverEvent*>(event)->pos()));
      }
      break;
    default: break;
  }
}

void VxFramelessWidgetData::press(QMouseEvent* event) {
  m_leftButtonPressed = true;
  // The position is relative to the widget and so includes the shadow: with shadow 20 and title
  // height 30, y values below 50 count as title.
  m_pressedOnTitle = event->pos().y() < m_lastShadowWidth + static_cast<int>(g_titleHeight);
  const QRect inner = innerRect();
  // A maximized window keeps its edges cleared, so it never resizes.
  if (!exactlyMaximized()) m_pressEdges.recalculate(event->globalPos(), inner);
  // Adding the shadow back makes the offset run from the frame's corner: a press at (150, 120) on
  // a frame at (100, 100) gives (50, 20). moveTo can then subtract it from the mouse position to
  // get the new corner.
  m_dragOffset = event->globalPos() - inner.topLeft() + QPoint(m_shadowWidth, m_shadowWidth);
  m_pressRatio = static_cast<double>(m_dragOffset.x()) / inner.width();
  m_distanceToRight = inner.width() - m_dragOffset.x();
  if (m_pressEdges.onEdges()) {
    if (m_owner->rubberBandOnResize()) showRubberBand();
  } else if (m_owner->rubberBandOnMove() && !exactlyMaximized()) {
    showRubberBand();
  }
}

void VxFramelessWidgetData::showRubberBand() {
  if (!m_rubberBand) return;
  m_rubberBand->setGeometry(innerRect());
  m_rubberBand->show();
}

void VxFramelessWidgetData::release() {
  m_leftButtonPressed = false;
  m_pressedOnTitle = false;
  m_pressEdges.reset();
  // While the band is visible the drag steps go to the band, so its final place is carried over to
  // the widget here.
  if (m_rubberBand && m_rubberBand->isVisible()) {
    m_rubberBand->hide();
    const QRect band = m_rubberBand->geometry();
    const int s = m_shadowWidth;
    m_widget->setGeometry(band.x() - s, band.y() - s, band.width() + 2 * s, band.height() + 2 * s);
  }
}

// A drag on a maximized window first restores it, and the moves after that take one of the other
// two paths. With a band, those later moves shift only the band.
void VxFramelessWidgetData::moveTo(const QPoint& global) {
  const bool rubberBand = m_owner->rubberBandOnMove() && m_rubberBand;
  if (rubberBand && !exactlyMaximized()) {
    m_rubberBand->move(global - m_dragOffset);
    return;
  }
  // Example with a maximized width of 1920, a normal width of 800 and no shadow: a grab at x 300
  // keeps offset 300, one at 960 has ratio 0.5 and gets 400, and one at 1820 is 100 from the right
  // and gets 700. Without this the restored window could end up beside the mouse.
  if (exactlyMaximized()) {
    const int normalWidth = m_widget->normalGeometry().width();
    if (m_pressRatio >= kKeepRightRatio) {
      m_dragOffset.setX(normalWidth - m_distanceToRight);
    } else if (m_pressRatio > kKeepLeftRatio) {
      m_dragOffset.setX(static_cast<int>(m_pressRatio * normalWidth));
    }
    m_dragOffset.ry() += m_lastShadowWidth;
    if (m_shadowContainer) m_shadowContainer->setContentsMargins(m_margins);
    m_widget->resize(m_widget->normalGeometry().size());
    m_widget->showNormal();
    if (rubberBand) {
      m_rubberBand->setGeometry(m_widget->geometry());
      m_rubberBand->move(global - m_dragOffset);
      m_rubberBand->show();
    }
  } else if (m_shadowContainer) {
    // Remembers the margins of the unmaximized window, so that pulling it out of the maximized
    // state later can put them back.
    m_margins = m_shadowContainer->contentsMargins();
  }
  m_widget->move(global - m_dragOffset);
}

// The mouse holds the visible edge and the frame lies one shadow width further out: with shadow
// 10, dragging the left edge to x 200 puts the frame's left side at 190. Sides that are not
// dragged keep their old values.
void VxFramelessWidgetData::resizeTo(const QPoint& global) {
  const int s = m_shadowWidth;
  const bool rubberBand = m_owner->rubberBandOnResize() && m_rubberBand;
  const QRect old = rubberBand ? m_rubberBand->frameGeometry() : m_widget->frameGeometry();
  int left = old.left();
  int top = old.top();
  int right = old.right();
  int bottom = old.bottom();
  if (m_pressEdges.onTopLeftEdge()) {
    left = global.x() - s;
    top = global.y() - s;
  } else if (m_pressEdges.onBottomLeftEdge()) {
    left = global.x() - s;
    bottom = global.y() + s;
  } else if (m_pressEdges.onTopRightEdge()) {
    right = global.x() + s;
    top = global.y() - s;
  } else if (m_pressEdges.onBottomRightEdge()) {
    right = global.x() + s;
    bottom = global.y() + s;
  } else if (m_pressEdges.onLeftEdge()) {
    left = global.x() - s;
  } else if (m_pressEdges.onRightEdge()) {
    right = global.x() + s;
  } else if (m_pressEdges.onTopEdge()) {
    top = global.y() - s;
  } else if (m_pressEdges.onBottomEdge()) {
    bottom = global.y() + s;
  }
  QRect next(QPoint(left, top), QPoint(right, bottom));
  // Dragging a side past the opposite one gives an invalid rect, and that step is dropped.
  if (!next.isValid()) return;
  // Below the minimum size the dragged side stays where it was.
  if (next.width() < m_widget->minimumWidth()) {
    if (next.left() == old.left()) {
      next.setRight(old.right());
    } else {
      next.setLeft(old.left());
    }
  }
  // The side that still equals its old value is the fixed one, so the other is put back. With a
  // minimum of 200 and a frame from y 100 to 399, dragging the top to 250 leaves 150, and the top
  // returns to 100.
  if (next.height() < m_widget->minimumHeight()) {
    if (next.top() == old.top()) {
      next.setBottom(old.bottom());
    } else {
      next.setTop(old.top());
    }
  }
  if (rubberBand) {
    m_rubberBand->setGeometry(next);
  } else {
    m_widget->setGeometry(next);
  }
}

void VxFramelessWidgetData::updateCursor(const QPoint& global) {
  if (m_widget->isFullScreen() || m_widget->isMaximized()) {
    if (m_cursorChanged) m_widget->unsetCursor();
    return;
  }
  // Hovering uses its own edge state, so it cannot disturb the edges recorded by a press.
  m_moveEdges.recalculate(global, innerRect());
  Qt::CursorShape shape;
  if (m_moveEdges.onTopLeftEdge() || m_moveEdges.onBottomRightEdge()) {
    shape = Qt::SizeFDiagCursor;
  } else if (m_moveEdges.onTopRightEdge() || m_moveEdges.onBottomLeftEdge()) {
    shape = Qt::SizeBDiagCursor;
  } else if (m_moveEdges.onLeftEdge() || m_moveEdges.onRightEdge()) {
    shape = Qt::SizeHorCursor;
  } else if (m_moveEdges.onTopEdge() || m_moveEdges.onBottomEdge()) {
    shape = Qt::SizeVerCursor;
  } else {
    // The cursor is reset only if an edge shape was set before, not on each move across the
    // middle.
    if (m_cursorChanged) {
      m_widget->unsetCursor();
      m_cursorChanged = false;
    }
    return;
  }
  m_widget->setCursor(shape);
  m_cursorChanged = true;
}

// ---- VxFramelessHelper --------------------------------------------------------------------

VxFramelessHelper::VxFramelessHelper(QObject* parent)
    : QObject(parent), m_movable(true), m_resizable(true), m_rubberBandOnResize(false), m_rubberBandOnMove(false) {}

// Widgets still registered are alive, since destroyed ones were dropped by forget, so they can get
// their old settings back. The keys are copied first because take() changes the hash.
VxFramelessHelper::~VxFramelessHelper() {
  const QList<QWidget*> widgets = m_widgets.keys();
  for (QWidget* widget : widgets) {
    VxFramelessWidgetData* data = m_widgets.take(widget);
    data->restore();
    delete data;
  }
}

// Null or an already served widget is ignored, so a widget has one record and its first shadow
// container stays in use.
void VxFramelessHelper::activateOn(QWidget* widget, QWidget* shadowContainer) {
  if (!widget || m_widgets.contains(widget)) return;
  auto* data = new VxFramelessWidgetData(this, widget, shadowContainer);
  // Passes on a width set earlier; one set later reaches the record through setShadowWidth. The
  // two calls may therefore come in either order.
  data->setShadowWidth(m_shadowWidth);
  m_widgets.insert(widget, data);
  widget->installEventFilter(this);
  // A widget that goes away takes its record with it.
  connect(widget, &QObject::destroyed, this, [this, widget] { forget(widget); });
}

// Taking the record first means that null or an unknown widget returns before it is touched. The
// disconnect keeps connections from piling up if the widget is activated again.
void VxFramelessHelper::removeFrom(QWidget* widget) {
  VxFramelessWidgetData* data = m_widgets.take(widget);
  if (!data) return;
  widget->removeEventFilter(this);
  disconnect(widget, &QObject::destroyed, this, nullptr);
  data->restore();
  delete data;
}

// The widget is being destroyed, so the pointer serves only as a key and restore() is not called.
void VxFramelessHelper::forget(QWidget* widget) { delete m_widgets.take(widget); }

void VxFramelessHelper::setWidgetMovable(bool movable) { m_movable = movable; }
bool VxFramelessHelper::widgetMoable() const { return m_movable; }
void VxFramelessHelper::setWidgetResizable(bool resizable) { m_resizable = resizable; }
bool VxFramelessHelper::widgetResizable() const { return m_resizable; }

void VxFramelessHelper::setRubberBandOnMove(bool movable) {
  m_rubberBandOnMove = movable;
  updateRubberBands();
}
bool VxFramelessHelper::rubberBandOnMove() const { return m_rubberBandOnMove; }

void VxFramelessHelper::setRubberBandOnResize(bool resizable) {
  m_rubberBandOnResize = resizable;
  updateRubberBands();
}
bool VxFramelessHelper::rubberBandOnResize() const { return m_rubberBandOnResize; }

void VxFramelessHelper::updateRubberBands() {
  for (VxFramelessWidgetData* data : qAsConst(m_widgets)) data->updateRubberBand();
}

// Zero is ignored and the old width stays. A new value applies to the widgets of all helpers from
// their next hit test on.
void VxFramelessHelper::setBorderWidth(unsigned width) {
  if (width > 0) g_borderWidth = width;
}
unsigned VxFramelessHelper::borderWidth() { return g_borderWidth; }

void VxFramelessHelper::setTitleHeight(unsigned height) {
  if (height > 0) g_titleHeight = height;
}
unsigned VxFramelessHelper::titleHeight() { return g_titleHeight; }

// Unlike border width and title height, 0 is accepted here and means that there is no shadow.
void VxFramelessHelper::setShadowWidth(int width) {
  if (width < 0) return;
  m_shadowWidth = width;
  for (VxFramelessWidgetData* data : qAsConst(m_widgets)) data->setShadowWidth(width);
}

// For widgets it serves, these five event types end here: returning true keeps them from the
// widget's own handlers and from filters installed earlier. Other events and unregistered widgets
// pass through.
bool VxFramelessHelper::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove:
      if (watched->isWidgetType()) {
        if (VxFramelessWidgetData* data = m_widgets.value(static_cast<QWidget*>(watched))) {
          data->handleEvent(event);
          return true;
        }
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}
