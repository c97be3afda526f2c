#include "BubbleWidget.h"

#include <QTimer>
#include <climits>

namespace {
const int kLeaveCloseMs = 8000;
}

BubbleWidget::BubbleWidget() : QWidget(nullptr) {}

BubbleWidget::~BubbleWidget() {
  if (pCloseTimer && pCloseTimer->isActive()) pCloseTimer->stop();
}

void BubbleWidget::ensureTimer() {
  if (pCloseTimer) return;
  pCloseTimer = new QTimer(this);
  connect(pCloseTimer, &QTimer::timeout, this, &BubbleWidget::exitApp);
}

void BubbleWidget::startCloseTimer(int seconds) {
  ensureTimer();
  if (seconds < 0) {
    pCloseTimer->stop();
    return;
  }
  const int ms = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
  pCloseTimer->start(ms);
}

void BubbleWidget::onCloseTimeout() { emit exitApp(); }

void BubbleWidget::enterEvent(QEvent* event) {
  bPointerInside = true;
  if (pCloseTimer && pCloseTimer->isActive()) pCloseTimer->stop();
  QWidget::enterEvent(event);
}

void BubbleWidget::leaveEvent(QEvent* event) {
  // A leave without an enter before it (a window shown away from the pointer gets one) keeps the
  // countdown that runs: the pointer never rested on the window.
  if (bPointerInside) {
    bPointerInside = false;
    ensureTimer();
    pCloseTimer->start(kLeaveCloseMs);
  }
  QWidget::leaveEvent(event);
}
