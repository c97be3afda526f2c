#pragma once

#include <QWidget>

#include "framework/vxCommonGlobal.h"

class QVBoxLayout;
class VxFramelessHelper;
class VxTitleBar;

// A frameless window that leaves its shadow to the desktop compositor: while composition is on
// it takes the caption and thick-frame styles and extends the compositor's frame one pixel into
// its client area, and it answers the non-client size calculation itself so that no system
// frame is drawn. A title bar above a client area; moved and resized by mouse.
class VXCOMMON_EXPORT QyWinAeroShadowWindow : public QWidget {
  Q_OBJECT

 public:
  explicit QyWinAeroShadowWindow(QWidget* parent = nullptr);
  ~QyWinAeroShadowWindow() override;

  QWidget* clientWidget() const;
  // The client widget's layout; null once the client widget was replaced.
  QVBoxLayout* clientLayout() const;
  VxTitleBar* titleBar() const;
  // Puts widget in place of the client area; the former one is deleted on the next pass of the
  // event loop. A null widget is ignored.
  void setClientWidget(QWidget* widget);
  // A negative height is ignored.
  void setTitleBarHeight(int height);
  void setRubberBandOnMove(bool on);
  void setRubberBandOnResize(bool on);

 protected:
  // WM_NCCALCSIZE is answered with 0: the whole window is client area.
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

 private:
  QWidget* m_rootWidget;
  QVBoxLayout* m_rootLayout;
  VxTitleBar* m_titleBar;
  QWidget* m_clientWidget;
  QVBoxLayout* m_clientLayout;
  VxFramelessHelper* m_frameless;
};
