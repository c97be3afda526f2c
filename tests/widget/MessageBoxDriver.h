#pragma once
// Acting on a message box from inside the modal run of a static show operation.

#include <QApplication>
#include <QTimer>
#include <functional>

#include "framework/widget/QyCustomMessageBox.h"

namespace widgettest {

// The box a show operation has put up, or null. (A box given a parent is a child widget of it:
// its frameless flag replaces the dialog's window type.)
inline QyCustomMessageBox* shownBox() {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* box = qobject_cast<QyCustomMessageBox*>(w);
    if (box && box->isVisible()) return box;
  }
  return nullptr;
}

// Runs act on the box as soon as a show operation has put it up.
inline void whenShown(std::function<void(QyCustomMessageBox*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QyCustomMessageBox* box = shownBox()) {
      timer->stop();
      timer->deleteLater();
      act(box);
    }
  });
  timer->start();
}

}  // namespace widgettest
