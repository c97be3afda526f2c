#pragma once

#include <QDialog>
#include <QSize>
#include <QWidget>

#include "framework/vxCommonGlobal.h"

class QBoxLayout;
class QLayout;
class VxFramelessHelper;
class VxTitleBar;

// A top-level window without a system frame, over Base (QWidget or QDialog): a painted drop
// shadow of shadowWidth pixels around a title bar ("titleBar1") and a client area that callers
// fill. Dragging the title moves it, dragging near an edge resizes it.
template <class Base>
class VXCOMMON_EXPORT VxShadowWindow : public Base {
 public:
  VxShadowWindow(bool maximizable, int shadowWidth, QWidget* parent = nullptr);
  ~VxShadowWindow() override;

  // The widget that paints the shadow and holds everything else inside its margins.
  QWidget* rootWidget() const;
  QWidget* clientWidget() const;
  // The client widget's vertical layout; null once the client widget was replaced.
  QLayout* clientLayout() const;
  VxTitleBar* titleBar() const;

  // Puts widget in place of the client area below the title bar; the former client widget and
  // its layout are deleted on the next pass of the event loop. A null widget is ignored.
  void setClientWidget(QWidget* widget);

  void setMovable(bool movable);
  void setResizable(bool resizable);
  void setRubberBandOnMove(bool on);
  void setRubberBandOnResize(bool on);
  // Fixed height of the title bar, also given to the move zone (where 0 leaves the zone as it
  // was). A negative height is ignored.
  void setTitleBarHeight(int height);
  // The window's size before it was last maximized.
  QSize oldSize() const;

 private:
  int m_shadowWidth;
  QWidget* m_rootWidget = nullptr;
  QWidget* m_clientWidget = nullptr;
  QLayout* m_clientLayout = nullptr;
  QBoxLayout* m_frameLayout = nullptr;
  VxFramelessHelper* m_frameless = nullptr;
  VxTitleBar* m_titleBar = nullptr;
};

extern template class VxShadowWindow<QWidget>;
extern template class VxShadowWindow<QDialog>;

// A main-style shadowed window: maximizable, a 20-pixel shadow, 800 x 600; it takes its
// parent's title and icon.
class VXCOMMON_EXPORT VxCustomWindow : public VxShadowWindow<QWidget> {
 public:
  explicit VxCustomWindow(QWidget* parent = nullptr);
  ~VxCustomWindow() override;
};

// A small fixed dialog: a 10-pixel shadow, 400 x 300, titled "Custom Dialog", only a close
// button, not resizable by its edges, not modal; it takes its parent's icon.
class VXCOMMON_EXPORT QyCustomDialog : public VxShadowWindow<QDialog> {
 public:
  explicit QyCustomDialog(QWidget* parent = nullptr);
  ~QyCustomDialog() override;
};
