#include "VipOverlayWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cstdlib>

#include "VXPluginInterface.h"
#include "VxAppBarEx.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/utils/SystemUtil.h"
#include "vxplatform/display.h"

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

// A shape that leaves nothing of the window on the screen: an empty mask would mean no mask.
const QRegion kNothingShown(-1, -1, 1, 1);

}  // namespace

VipOverlayWidget::VipOverlayWidget(QWidget* target) : VxWidget(target), target(target) {
  setStyleSheet("background: transparent;");
  setAttribute(Qt::WA_TranslucentBackground, true);
  setMouseTracking(true);
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

  if (target) {
    connect(target, SIGNAL(draggableRegionChanged(QRegion, QRegion)), this,
            SLOT(onDraggableRegionChanged(QRegion, QRegion)));
    target->installEventFilter(this);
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
  composed = vxplatform::displayComposesWindows();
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

QRegion VipOverlayWidget::inputRegion() const { return input; }

void VipOverlayWidget::updateInputRegion() {
  const QRegion frame =
      QRegion(rect()).subtracted(QRegion(rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth)));
  input = frame.united(activeRegion);
  // Without composition every pixel of the window covers the page, transparent or not: the overlay
  // then shows nothing at all, and the window's own presses in the draggable area move it.
  setMask(composed ? input : kNothingShown);
}

void VipOverlayWidget::startMove() {
  emit systemMoveRequested();
  if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

bool VipOverlayWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    // The page keeps what lies in its non-draggable part.
    if (press->button() == Qt::LeftButton && activeRegion.contains(press->pos())) {
      startMove();
      return true;
    }
  }
  return VxWidget::eventFilter(watched, event);
}

void VipOverlayWidget::showEvent(QShowEvent* event) {
  VxWidget::showEvent(event);
  // A compositing manager may have started or ended since.
  const bool now = vxplatform::displayComposesWindows();
  if (now != composed) {
    composed = now;
    updateInputRegion();
  }
}

void VipOverlayWidget::mousePressEvent(QMouseEvent* event) {
  VxWidget::mousePressEvent(event);
  if ((event->buttons() & Qt::LeftButton) && dragRegion.contains(event->pos())) startMove();
}

// Nothing is painted: the window only catches the mouse where its input region lies.
void VipOverlayWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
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
