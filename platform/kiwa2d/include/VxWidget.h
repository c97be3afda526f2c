#pragma once

#include <QWidget>

#include "VxAppBarEx.h"

// A frameless top-level window, also when it has a parent.
class KIWA2D_EXPORT VxWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VxWidget(QWidget* parent = nullptr);
  ~VxWidget() override;

  // Places the window in the middle of the available area of its screen (the primary one when it
  // has none).
  void moveToCenter();
  // Installs the app bar; the window does not own it.
  void setAppbar(VxAppBarEx* appBar) { m_appBar = appBar; }
  VxAppBarEx* appbar() const { return m_appBar; }

 private:
  VxAppBarEx* m_appBar = nullptr;
};
