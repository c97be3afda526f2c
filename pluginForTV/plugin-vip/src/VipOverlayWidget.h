#pragma once

#include <QRegion>

#include "VxWidget.h"

class VxAppBarEx;

// A transparent frameless tool window laid over the membership window. It paints nothing; it
// catches the mouse only on the page's draggable area and on a 2-pixel frame along its edge, where
// a left press starts the system's window move. The membership window follows the overlay's
// position and size, and the overlay follows the host's maximise and restore events.
//
// A display that does not compose windows shows every pixel of a window, transparent ones too: there
// the overlay keeps nothing of itself on the screen, and left presses that the membership window
// gets in the draggable area start the move instead.
class Q_DECL_EXPORT VipOverlayWidget : public VxWidget {
  Q_OBJECT
  // Where the overlay catches the mouse: the frame and the draggable area.
  Q_PROPERTY(QRegion inputRegion READ inputRegion)

 public:
  explicit VipOverlayWidget(QWidget* target);
  ~VipOverlayWidget() override;

  QRegion inputRegion() const;

 signals:
  // A left press in the draggable area hands the window to the system's move.
  void systemMoveRequested();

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
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window system passes the mouse through outside the window's mask: the input region where
  // the display composes windows, nothing where it does not.
  void updateInputRegion();
  void startMove();

  QRegion dragRegion;
  QRegion noDragRegion;
  QRegion activeRegion;
  QRegion input;
  bool composed = true;
  QWidget* target = nullptr;
  VxAppBarEx* appBar = nullptr;
};
