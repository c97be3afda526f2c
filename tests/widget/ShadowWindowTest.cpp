/*
 * Checks how the shadowed windows put together their shadow container, title bar and client area,
 * and how they react to the mouse. Layout numbers follow from the shadow margin and the bar
 * height, and the drags are given in screen coordinates worked out from the window's position.
 * Title height lives in VxFramelessHelper for the whole process, so the base fixture resets it
 * after each test. Geometry is read after the window is shown, when the layout has placed the
 * children.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "WidgetTest.h"
#include "framework/widget/VxShadowWidget.h"
#include "framework/widget/VxShadowWindow.h"
#include "framework/widget/VxTitleBar.h"

namespace {

using namespace widgettest;

class ShadowWindowTest : public WidgetTest {};

TEST_F(ShadowWindowTest, CustomWindowLayout) {
  VxCustomWindow window;
  EXPECT_EQ(window.size(), QSize(800, 600));
  EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
  EXPECT_EQ(window.contentsMargins(), QMargins());
  ASSERT_NE(qobject_cast<VxShadowWidget*>(window.rootWidget()), nullptr);
  EXPECT_EQ(window.rootWidget()->contentsMargins(), QMargins(20, 20, 20, 20));
  EXPECT_TRUE(window.rootWidget()->autoFillBackground());
  EXPECT_NE(window.clientLayout(), nullptr);
  EXPECT_EQ(window.clientWidget()->layout(), window.clientLayout());
  EXPECT_TRUE(window.windowTitle().isEmpty());

  ASSERT_TRUE(showAt(&window, {10, 10}));
  // Title bar on top of the client area, both inside the shadow band.
  const QRect bar(window.titleBar()->mapTo(&window, QPoint()), window.titleBar()->size());
  const QRect client(window.clientWidget()->mapTo(&window, QPoint()), window.clientWidget()->size());
  EXPECT_EQ(bar, QRect(20, 20, 760, 30));
  // With a margin of 20 and a bar of 30, the client starts at y = 50 and gets 600 - 20 - 30 - 20 =
  // 530 pixels of height.
  EXPECT_EQ(client, QRect(20, 50, 760, 530));
}

TEST_F(ShadowWindowTest, TakesTitleAndIconFromItsParent) {
  QWidget parent;
  parent.setWindowTitle(QStringLiteral("PeluTV 播放器"));
  parent.setWindowIcon(QIcon(QStringLiteral(":/images/logo.jpg")));
  // Without a usable icon on the parent, the icon checks below would say nothing about inheriting
  // it.
  ASSERT_FALSE(parent.windowIcon().isNull());

  // Both windows are children of parent yet live on the stack. Declared after it, they are
  // destroyed first and detach themselves; in the opposite order parent would delete them.
  VxCustomWindow window(&parent);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("PeluTV 播放器"));
  EXPECT_FALSE(window.windowIcon().isNull());

  QyCustomDialog dialog(&parent);
  // The dialog has a title of its own, so it takes just the icon from its parent.
  EXPECT_EQ(dialog.windowTitle(), "Custom Dialog");
  EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST_F(ShadowWindowTest, CustomDialogIsSmallFixedAndModeless) {
  QyCustomDialog dialog;
  EXPECT_EQ(dialog.size(), QSize(400, 300));
  EXPECT_EQ(dialog.windowTitle(), "Custom Dialog");
  EXPECT_EQ(dialog.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
  EXPECT_EQ(dialog.rootWidget()->contentsMargins(), QMargins(10, 10, 10, 10));
  EXPECT_FALSE(dialog.isModal());
  VxTitleBar* bar = dialog.titleBar();
  // isVisibleTo asks whether the button would show if the bar did, so it works before the dialog
  // is on screen.
  EXPECT_FALSE(bar->minimizeButton()->isVisibleTo(bar));
  EXPECT_FALSE(bar->maximizeButton()->isVisibleTo(bar));
  EXPECT_TRUE(bar->closeButton()->isVisibleTo(bar));

  const QRect frame(100, 100, 400, 300);
  ASSERT_TRUE(showAt(&dialog, frame.topLeft()));
  EXPECT_FALSE(dialog.isModal());
  // The right edge of its content (x = 100 + 400 - 10) does not resize; the title still moves.
  drag(&dialog, {490, 250}, {540, 250});
  // The condition never holds, so this waits out its full limit and gives a late resize the chance
  // to show up.
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(dialog.frameGeometry(), frame);
  // y = 125 is 25 below the dialog's top, inside the move zone of 10 + 30, so the frame shifts by
  // the drag's (20, 10).
  drag(&dialog, {300, 125}, {320, 135});
  EXPECT_TRUE(waitForGeometry(&dialog, frame.translated(20, 10)));
}

TEST_F(ShadowWindowTest, ClientWidgetCanBeReplaced) {
  VxCustomWindow window;
  // QPointer turns null once its object is destroyed, which lets the test observe the deferred
  // deletion without touching a dead widget.
  QPointer<QWidget> former = window.clientWidget();
  QPointer<QLayout> formerLayout = window.clientLayout();
  // A null widget is ignored and the current client stays.
  window.setClientWidget(nullptr);
  EXPECT_EQ(window.clientWidget(), former.data());

  auto* replacement = new QLabel(QStringLiteral("新的内容"));
  window.setClientWidget(replacement);
  EXPECT_EQ(window.clientWidget(), replacement);
  // clientLayout() follows the current client widget, and a plain label has no layout.
  EXPECT_EQ(window.clientLayout(), nullptr);
  // The former widget goes on the next pass of the event loop.
  EXPECT_FALSE(former.isNull());
  // Deferred deletions wait for an event loop that this test never enters, so they are delivered
  // by hand. The former layout belongs to the former widget and goes with it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(former.isNull());
  EXPECT_TRUE(formerLayout.isNull());

  ASSERT_TRUE(showAt(&window, {0, 0}));
  EXPECT_EQ(replacement->mapTo(&window, QPoint()), QPoint(20, 50));  // right below the title bar
  EXPECT_EQ(replacement->size(), QSize(760, 530));

  // A second replacement, now while the window is visible. The test deletes none of the widgets it
  // hands over, since the window owns them.
  auto* another = new QWidget;
  window.setClientWidget(another);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.clientWidget(), another);
}

TEST_F(ShadowWindowTest, TitleBarHeight) {
  VxCustomWindow window;
  // A negative height is ignored here, whereas VxTitleBar::setTitleHeight turns one into 0.
  window.setTitleBarHeight(-1);
  EXPECT_EQ(window.titleBar()->height(), 30);
  // 0 hides the bar but leaves the move zone as it was.
  window.setTitleBarHeight(0);
  EXPECT_EQ(window.titleBar()->height(), 0);
  EXPECT_EQ(VxFramelessHelper::titleHeight(), 30u);

  ASSERT_TRUE(showAt(&window, {100, 100}));
  // y = 149 is 49 below the top, just inside the old zone of 20 + 30, so the window still moves
  // although the bar has no height.
  drag(&window, {500, 149}, {510, 159});
  EXPECT_TRUE(waitForGeometry(&window, QRect(110, 110, 800, 600)));

  window.setTitleBarHeight(40);
  EXPECT_EQ(window.titleBar()->height(), 40);
  EXPECT_EQ(VxFramelessHelper::titleHeight(), 40u);
  drag(&window, {500, 169}, {510, 179});  // 59 below the window's top: inside 20 + 40
  EXPECT_TRUE(waitForGeometry(&window, QRect(120, 120, 800, 600)));
}

TEST_F(ShadowWindowTest, DialogInstanceOverQDialog) {
  // The first argument allows maximizing and the second is the shadow margin, here on a real
  // QDialog base.
  VxShadowWindow<QDialog> dialog(true, 15);
  EXPECT_NE(qobject_cast<QDialog*>(&dialog), nullptr);
  EXPECT_EQ(dialog.rootWidget()->contentsMargins(), QMargins(15, 15, 15, 15));
  EXPECT_TRUE(dialog.titleBar()->maximizeButton()->isVisibleTo(dialog.titleBar()));
  ASSERT_TRUE(showAt(&dialog, {0, 0}));
  dialog.titleBar()->closeButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  // Closing a visible QDialog rejects it. The result is read after the close, so the button may
  // hide the dialog but not delete it.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
