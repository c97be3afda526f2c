#pragma once

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <cstdint>

#include "framework/vxCommonGlobal.h"

// Eight resize handles for a frameless window (the target): four edge strips borderSize thick and
// four corner squares, laid margin pixels inside the target's outer edge. Dragging one with the
// left button resizes the target from that side or corner, never below the minimum size. The
// handles are nearly transparent children of the target; the container is the target's child.
// Whoever resizes the target by other means calls DarwBorder afterwards.
class VXCOMMON_EXPORT WindowBorderContainer : public QObject {
  Q_OBJECT

 public:
  enum BorderKind { Left = 1, Right = 2, Top = 3, Bottom = 4, LT = 5, LB = 6, RT = 7, RB = 8 };

  // One handle: an empty label showing the resize cursor of its kind.
  class VXCOMMON_EXPORT WindowBorder : public QLabel {
   public:
    WindowBorder(QWidget* parent, int kind, WindowBorderContainer* container);

   protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

   private:
    // Watched: a handle whose container is gone resizes nothing.
    QPointer<WindowBorderContainer> container;
    int kind;
    QPoint lastGlobalPos;
    bool pressed = false;
  };

  WindowBorderContainer(QWidget* target, std::uint16_t margin, std::uint16_t minHeight, std::uint16_t minWidth,
                        std::uint16_t borderSize);
  // Removes the handles from a target that lives on.
  ~WindowBorderContainer() override;

  // Applies at the next DarwBorder.
  void setBorderSize(std::uint16_t size);
  // Applies at the next drag.
  void setMinWindowSize(std::uint16_t width, std::uint16_t height);
  // Places the handles for the target's current size.
  void DarwBorder();

  // The handle of a kind (Left ... RB); null for any other value.
  WindowBorder* border(int kind) const;

 protected:
  void InitBorder();

 private:
  void getLeftScaleEvent(const QPoint& delta);
  void getRightScaleEvent(const QPoint& delta);
  void getTopScaleEvent(const QPoint& delta);
  void getBottomScaleEvent(const QPoint& delta);
  void getLTScaleEvent(const QPoint& delta);
  void getLBScaleEvent(const QPoint& delta);
  void getRTScaleEvent(const QPoint& delta);
  void getRBScaleEvent(const QPoint& delta);
  // Runs the scale operation of a handle's kind.
  void scale(int kind, const QPoint& delta);

  bool leftRefused(const QPoint& delta) const;
  bool rightRefused(const QPoint& delta) const;
  bool topRefused(const QPoint& delta) const;
  bool bottomRefused(const QPoint& delta) const;
  void changeLeft(const QPoint& delta);
  void changeRight(const QPoint& delta);
  void changeTop(const QPoint& delta);
  void changeBottom(const QPoint& delta);

  std::uint16_t borderSize;
  std::uint16_t minHeight;
  std::uint16_t minWidth;
  std::uint16_t margin;
  // Watched: a container whose target is gone is never used.
  QPointer<QWidget> target;
  QPointer<WindowBorder> m_left;
  QPointer<WindowBorder> m_right;
  QPointer<WindowBorder> m_bottom;
  QPointer<WindowBorder> m_top;
  QPointer<WindowBorder> m_rb;
  QPointer<WindowBorder> m_rt;
  QPointer<WindowBorder> m_lb;
  QPointer<WindowBorder> m_lt;
};
