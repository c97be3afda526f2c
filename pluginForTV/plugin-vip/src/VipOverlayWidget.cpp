#include "VipOverlayWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "VXPluginInterface.h"
#include "VxAppBarEx.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/utils/SystemUtil.h"

namespace {

const int kFrameWidth = 2;

// Each rectangle scaled with its products truncated; rectangles that come out empty are dropped.
QRegion scaled(const QRegion& region, float f) {
  QRegion out;
  for (const QRect& r : region) {
    const QRect s(int(r.x() * f), int(r.y() * f), int(r.width() * f), int(r.height() * f));
    if (!s.isEmpty()) out += s;
  }
  return out;
}

}  // namespace

VipOverlayWidget::VipOverlayWidget(QWidget* target) : VxWidget(target), target(target) {
  setStyleSheet("background: transparent;");
  setAttribute(Qt::WA_TranslucentBackground, true);
  setMouseTracking(true);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

  if (target) {
    connect(target, SIGNAL(draggableRegionChanged(QRegion, QRegion)), this,
            SLOT(onDraggableRegionChanged(QRegion, QRegion)));
  }
  GlobalObserver::getInstance()->registerListenner(VX_EVT_MAX_MAIN_WINDOW, this, "onMaxEvt");
  GlobalObserver::getInstance()->registerListenner(VX_EVT_RESUME_MAIN_WINDOW, this, "onResumeEvt");

  if (target) {
    resize(target->width(), target->height());
    move(target->pos());
  }

  appBar = new VxAppBarEx(this);
  appBar->setVxAppbarFlags(1);
  appBar->setAppBarHeight(100);
  setAppbar(appBar);
  updateInputRegion();
}

VipOverlayWidget::~VipOverlayWidget() {
  GlobalObserver::getInstance()->removeListenner(VX_EVT_MAX_MAIN_WINDOW, this);
  GlobalObserver::getInstance()->removeListenner(VX_EVT_RESUME_MAIN_WINDOW, this);
}

void VipOverlayWidget::onDraggableRegionChanged(const QRegion& draggableRegion, const QRegion& nonDraggableRegion) {
  const float f = float(SystemUtil::getDpiFixFactor());
  dragRegion = scaled(draggableRegion, f);
  noDragRegion = scaled(nonDraggableRegion, f);
  activeRegion = dragRegion.isEmpty() ? QRegion() : dragRegion.subtracted(noDragRegion);
  updateInputRegion();
  update();
}

void VipOverlayWidget::onMaxEvt() { showMaximized(); }

void VipOverlayWidget::onResumeEvt() { showNormal(); }

void VipOverlayWidget::updateInputRegion() {
  const QRegion frame = QRegion(rect()).subtracted(QRegion(rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth)));
  setMask(frame.united(activeRegion));
}

void VipOverlayWidget::mousePressEvent(QMouseEvent* event) {
  VxWidget::mousePressEvent(event);
  if ((event->buttons() & Qt::LeftButton) && dragRegion.contains(event->pos())) {
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  }
}

void VipOverlayWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  const QColor faint(1, 0, 0, 1);
  painter.setPen(QPen(faint, kFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(1, 1, -1, -1));

  if (!activeRegion.isEmpty()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    for (const QRect& r : activeRegion) painter.drawRect(r);
  }
}

void VipOverlayWidget::moveEvent(QMoveEvent* event) {
  if (target) target->move(pos());
  VxWidget::moveEvent(event);
}

void VipOverlayWidget::resizeEvent(QResizeEvent* event) {
  if (target) target->resize(size());
  VxWidget::resizeEvent(event);
  updateInputRegion();
  LOG_INFO("container resize, width = %d, height = %d", width(), height());
}
