#pragma once

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "framework/widget/VxFramelessHelper.h"

class QEvent;
class QMouseEvent;
class QRubberBand;

// The drag state of one widget served by a VxFramelessHelper. The widget and its shadow
// container are watched: once either is gone, the record leaves it alone.
class VxFramelessWidgetData {
 public:
  VxFramelessWidgetData(VxFramelessHelper* owner, QWidget* widget, QWidget* shadowContainer);
  ~VxFramelessWidgetData();
  VxFramelessWidgetData(const VxFramelessWidgetData&) = delete;
  VxFramelessWidgetData& operator=(const VxFramelessWidgetData&) = delete;

  void handleEvent(QEvent* event);
  void setShadowWidth(int width);
  // Creates or deletes the rubber band as the owner's flags ask.
  void updateRubberBand();
  // Gives the widget back its mouse tracking, hover attribute and window flags.
  void restore();

 private:
  QRect innerRect() const;
  bool exactlyMaximized() const;
  void press(QMouseEvent* event);
  void release();
  void moveTo(const QPoint& global);
  void resizeTo(const QPoint& global);
  void updateCursor(const QPoint& global);
  void showRubberBand();

  VxFramelessHelper* m_owner;
  QRubberBand* m_rubberBand = nullptr;
  QPoint m_dragOffset;
  double m_pressRatio = 0;
  int m_distanceToRight = 0;
  VxEdgeHitState m_pressEdges;
  VxEdgeHitState m_moveEdges;
  bool m_leftButtonPressed = false;
  bool m_pressedOnTitle = false;
  bool m_cursorChanged = false;
  Qt::WindowFlags m_windowFlags;
  int m_shadowWidth = 0;
  int m_lastShadowWidth = 0;
  QMargins m_margins;
  QPointer<QWidget> m_widget;
  QPointer<QWidget> m_shadowContainer;
};
