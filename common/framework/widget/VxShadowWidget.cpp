/*
 * Paints a window's shadow: the picture is made once from the shadow width, and each paint draws
 * it as a border along the widget's edges.
 */
#include "framework/widget/VxShadowWidget.h"

#include <QPainter>

#include "framework/widget/VxSkin9GridImage.h"

VxShadowWidget::VxShadowWidget(int shadowWidth, bool /*flag*/, QWidget* parent)
    : QWidget(parent), m_image(new VxSkin9GridImage), m_shadowWidth(shadowWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setMouseTracking(true);
  // The point lies one pixel past the shadow: width 20 gives (21, 21).
  m_image->setImage(m_image->VxMakeShadowImage(m_shadowWidth, false, 0), QPoint(m_shadowWidth + 1, m_shadowWidth + 1));
}

VxShadowWidget::~VxShadowWidget() { delete m_image; }

void VxShadowWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  m_image->drawBorder(&painter, rect());
}
