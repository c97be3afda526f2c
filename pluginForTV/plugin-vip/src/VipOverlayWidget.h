#pragma once

#include <QRegion>

#include "VxWidget.h"

class VxAppBarEx;

// A transparent frameless tool window laid over the membership window. It catches the mouse only
// on the page's draggable area and on a 2-pixel frame along its edge; a left press in the
// draggable area starts the system's window move. The membership window follows the overlay's
// position and size, and the overlay follows the host's maximise and restore events.
class Q_DECL_EXPORT VipOverlayWidget : public VxWidget {
  Q_OBJECT

 public:
  explicit VipOverlayWidget(QWidget* target);
  ~VipOverlayWidget() override;

 public slots:
  // Regions in page pixels, scaled here by the DPI factor.
  virtual void onDraggableRegionChanged(const QRegion& draggableRegion, const QRegion& nonDraggableRegion);
  void onMaxEvt();
  void onResumeEvt();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The window system passes the mouse through only outside the input region: it is the painted
  // area plus the frame.
  void updateInputRegion();

  QRegion dragRegion;
  QRegion noDragRegion;
  QRegion activeRegion;
  QWidget* target = nullptr;
  VxAppBarEx* appBar = nullptr;
};
