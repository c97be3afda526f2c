#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>

#include "framework/vxCommonGlobal.h"

class QWidget;
class VxFramelessWidgetData;

// Where a point lies relative to the edges of a rectangle, within the border width of
// VxFramelessHelper (the top edge reaches only 5 pixels inwards, whatever that width is).
class VXCOMMON_EXPORT VxEdgeHitState {
 public:
  VxEdgeHitState();
  void reset();
  // Recomputes the flags for a point and a rectangle, both in global coordinates.
  void recalculate(const QPoint& point, const QRect& rect);

  bool onEdges() const { return m_onEdges; }
  bool onLeftEdge() const { return m_onLeftEdge; }
  bool onRightEdge() const { return m_onRightEdge; }
  bool onTopEdge() const { return m_onTopEdge; }
  bool onBottomEdge() const { return m_onBottomEdge; }
  bool onTopLeftEdge() const { return m_onTopLeftEdge; }
  bool onBottomLeftEdge() const { return m_onBottomLeftEdge; }
  bool onTopRightEdge() const { return m_onTopRightEdge; }
  bool onBottomRightEdge() const { return m_onBottomRightEdge; }

 private:
  bool m_onEdges : 1;
  bool m_onLeftEdge : 1;
  bool m_onRightEdge : 1;
  bool m_onTopEdge : 1;
  bool m_onBottomEdge : 1;
  bool m_onTopLeftEdge : 1;
  bool m_onBottomLeftEdge : 1;
  bool m_onTopRightEdge : 1;
  bool m_onBottomRightEdge : 1;
};

// Gives top-level widgets without a system frame the mouse behaviour of a framed window: a
// drag from the title area moves the window, a drag near an edge or corner resizes it, the
// cursor shows the edge under the mouse, and dragging the title of a maximized window
// restores it under the mouse. It filters the mouse events of each widget it is activated on
// (the widget itself no longer gets press, release, move, leave and hover-move events).
// Edges are taken on the widget's frame rectangle shrunk by the shadow width. Optionally a
// rubber band follows a move or resize and the window takes its place on release.
// GUI thread only.
class VXCOMMON_EXPORT VxFramelessHelper : public QObject {
  Q_OBJECT

 public:
  explicit VxFramelessHelper(QObject* parent = nullptr);
  // Restores every widget it is still activated on.
  ~VxFramelessHelper() override;

  // Starts serving widget; shadowContainer (may be null) is the widget whose contents margins
  // hold the shadow band. A widget already served keeps its first activation.
  void activateOn(QWidget* widget, QWidget* shadowContainer);
  // Stops serving widget and gives back its mouse tracking, hover attribute and window flags.
  void removeFrom(QWidget* widget);

  void setWidgetMovable(bool movable);
  bool widgetMoable() const;
  void setWidgetResizable(bool resizable);
  bool widgetResizable() const;
  void setRubberBandOnMove(bool movable);
  bool rubberBandOnMove() const;
  void setRubberBandOnResize(bool resizable);
  bool rubberBandOnResize() const;

  // Process-wide: how far from an edge its zone reaches (5 pixels), and the height of the zone
  // at the top of the content from which a drag moves the window (30 pixels, also the initial
  // height of every title bar). 0 changes nothing.
  static void setBorderWidth(unsigned width);
  static unsigned borderWidth();
  static void setTitleHeight(unsigned height);
  static unsigned titleHeight();

  // The inset of the shadow band; a negative width is ignored.
  void setShadowWidth(int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateRubberBands();
  void forget(QWidget* widget);

  QHash<QWidget*, VxFramelessWidgetData*> m_widgets;
  int m_shadowWidth = 0;
  bool m_movable : 1;
  bool m_resizable : 1;
  bool m_rubberBandOnResize : 1;
  bool m_rubberBandOnMove : 1;
};
