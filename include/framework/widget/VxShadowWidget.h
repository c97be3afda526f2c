#pragma once

#include <QWidget>

#include "framework/vxCommonGlobal.h"

class VxSkin9GridImage;

// Paints a drop shadow of the given width along its four sides, as a nine-grid of a shadow
// image made once at construction. Used as the root widget of the shadowed windows, with
// contents margins of the shadow width so that their content covers the middle.
class VXCOMMON_EXPORT VxShadowWidget : public QWidget {
  Q_OBJECT

 public:
  // flag has no effect (the windows pass whether they can be maximized).
  VxShadowWidget(int shadowWidth, bool flag, QWidget* parent);
  ~VxShadowWidget() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VxSkin9GridImage* m_image;
  int m_shadowWidth;
};
