#pragma once
// Shared by the window widget tests: mouse input as the window system delivers it, and a fixture
// that puts the process-wide values back.

#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QWidget>
#include <QWindow>

#include "framework/widget/VxFramelessHelper.h"
#include "framework/widget/VxTitleBar.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/compositor.h"

namespace widgettest {

inline void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
  QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

inline void press(QWidget* target, const QPoint& global, Qt::MouseButton button = Qt::LeftButton) {
  sendMouse(target, QEvent::MouseButtonPress, global, button, button);
}
inline void moveTo(QWidget* target, const QPoint& global, Qt::MouseButtons held = Qt::LeftButton) {
  sendMouse(target, QEvent::MouseMove, global, Qt::NoButton, held);
}
inline void release(QWidget* target, const QPoint& global, Qt::MouseButton button = Qt::LeftButton) {
  sendMouse(target, QEvent::MouseButtonRelease, global, button, Qt::NoButton);
}
inline void hover(QWidget* target, const QPoint& global) {
  const QPoint local = target->mapFromGlobal(global);
  QHoverEvent event(QEvent::HoverMove, local, local);
  QApplication::sendEvent(target, &event);
}
// Press at from, one move to to, release there.
inline void drag(QWidget* target, const QPoint& from, const QPoint& to) {
  press(target, from);
  moveTo(target, to);
  release(target, to);
}

// Shows a top-level widget with its frame at topLeft and waits until the window system agrees.
inline bool showAt(QWidget* widget, const QPoint& topLeft) {
  widget->move(topLeft);
  widget->show();
  return vxtest::waitUntil([&] { return widget->isVisible() && widget->frameGeometry().topLeft() == topLeft; });
}

inline bool waitForGeometry(QWidget* widget, const QRect& frame) {
  return vxtest::waitUntil([&] { return widget->frameGeometry() == frame; });
}

// Clicks the title bar's maximize button and waits until the window has the frame it asks for
// (the screen's area when maximizing, the normal frame when restoring). Where no window manager
// acts on the request (Xvfb runs none), the helper does what one would, on the native window: a
// widget's own setGeometry would end the maximized state.
inline bool clickMaximizeButton(VxTitleBar* bar, QWidget* window, const QRect& normal) {
  const QRect want = window->isMaximized() ? normal : window->screen()->availableGeometry();
  bar->maximizeButton()->click();
  if (!vxtest::waitUntil([&] { return window->frameGeometry() == want; }, 1000)) {
    window->windowHandle()->setGeometry(want);
  }
  return waitForGeometry(window, want);
}

// The animation clock, moved by the test once installed.
class ManualAnimationDriver : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return m_now; }
  // The animations' clock counts from each start of the driver.
  void start() override {
    m_now = 0;
    QAnimationDriver::start();
  }
  void advanceBy(qint64 ms) {
    m_now += ms;
    advance();
  }
  // Moves the clock until loop has run ms since it (re)started. A loop that was just started joins
  // the clock once the events queued for it are handled, and then catches up with it.
  void advanceTo(QAbstractAnimation* loop, qint64 ms) {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    advanceBy(0);
    advanceBy(ms - loop->currentTime());
  }

 private:
  qint64 m_now = 0;
};

// The looping animation whose first run moves target.
inline QAbstractAnimation* loopOf(QWidget* owner, QObject* target) {
  for (auto* group : owner->findChildren<QSequentialAnimationGroup*>()) {
    auto* run = qobject_cast<QPropertyAnimation*>(group->animationAt(0));
    if (run && run->targetObject() == target) return group;
  }
  return nullptr;
}

class WidgetTest : public vxtest::PlatformRootTest {
 protected:
  void TearDown() override {
    VxFramelessHelper::setBorderWidth(5);
    VxFramelessHelper::setTitleHeight(30);
    vxplatform::setCompositionEnabled(true);
    vxtest::PlatformRootTest::TearDown();
  }
};

// What a host application's style sheet gives the title bar of the shadowed windows: a dark bar
// with drawn buttons. The screenshots are taken with it.
class HostStyledTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    qApp->setStyleSheet(QString::fromLatin1(R"(
#titleBar1 { background: #20242b; }
#titleLabel { color: #e6e6e6; font-size: 13px; padding-left: 2px; }
#minimizeButton, #maximizeButton, #closeButton { border: none; background: transparent; }
#minimizeButton { image: url(:/images/minimize.svg); }
#maximizeButton { image: url(:/images/maximize.svg); }
#maximizeButton[maximizeProperty="restore"] { image: url(:/images/restore.svg); }
#closeButton { image: url(:/images/close.svg); }
)"));
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    WidgetTest::TearDown();
  }
};

}  // namespace widgettest
