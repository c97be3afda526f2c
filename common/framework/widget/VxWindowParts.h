#pragma once
// Steps shared by the frameless windows.

#include <QBoxLayout>
#include <QWidget>

#include "framework/widget/VxFramelessHelper.h"
#include "framework/widget/VxTitleBar.h"

namespace vxwidget {

// Puts widget in place of the client widget in layout. The former client widget and its layout
// are released on the next pass of the event loop; clientLayout becomes null. A null widget is
// ignored.
template <class Layout>
void replaceClientWidget(QBoxLayout* layout, QWidget*& clientWidget, Layout*& clientLayout, QWidget* widget) {
  if (!widget) return;
  layout->removeWidget(clientWidget);
  clientWidget->deleteLater();
  if (clientLayout) clientLayout->deleteLater();
  clientWidget = widget;
  clientLayout = nullptr;
  layout->addWidget(widget);
}

// Gives the title bar a fixed height and the move zone the same height (the helper keeps its
// height for 0). A negative height is ignored.
inline void setTitleBarHeight(VxTitleBar* titleBar, VxFramelessHelper* frameless, int height) {
  if (height < 0) return;
  titleBar->setFixedHeight(height);
  frameless->setTitleHeight(static_cast<unsigned>(height));
}

}  // namespace vxwidget
