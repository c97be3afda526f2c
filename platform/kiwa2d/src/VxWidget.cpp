/*
 * Builds the bar and the frameless window, and centres the window on its screen without resizing
 * it.
 */
#include <QGuiApplication>
#include <QScreen>

#include "VxWidget.h"

VxAppBarEx::VxAppBarEx(QWidget* parent) : QWidget(parent) {}

VxAppBarEx::~VxAppBarEx() = default;

VxWidget::VxWidget(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}

VxWidget::~VxWidget() = default;

void VxWidget::moveToCenter() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // With no screen at all the window stays where it is.
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}
