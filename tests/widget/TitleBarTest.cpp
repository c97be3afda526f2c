/*
 * Drives the title bar through its buttons, double clicks and the events of the window it watches.
 * Most tests start from a window shown at kNormal, change its state and then compare frame, shadow
 * margins and the maximizeProperty value that style sheets use to pick the button's picture. State
 * changes go through the window system, so the tests wait for them before checking what depends on
 * them. The bar also filters the window's events, which CountingWindow makes visible by counting
 * those that still get through.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "WidgetTest.h"
#include "framework/widget/VxShadowWindow.h"
#include "framework/widget/VxTitleBar.h"

namespace {

using namespace widgettest;

// The frame that windows start with and that restoring has to bring back exactly.
const QRect kNormal(50, 60, 400, 300);

class TitleBarTest : public WidgetTest {
 protected:
  // Takes the window over and returns it once it has the normal frame. It uses EXPECT because
  // ASSERT needs a function returning void; after a failure the caller still gets its window.
  template <class Window>
  std::unique_ptr<Window> shown(std::unique_ptr<Window> window) {
    window->resize(kNormal.size());
    EXPECT_TRUE(showAt(window.get(), kNormal.topLeft()));
    EXPECT_TRUE(waitForGeometry(window.get(), kNormal));
    return window;
  }
  // The value is a dynamic property, so a bar that never set it yields an empty string.
  static QString maximizeProperty(VxTitleBar* bar) {
    return bar->maximizeButton()->property("maximizeProperty").toString();
  }
  // Sends a double click to the centre of target. Qt passes a mouse event that a child ignores on
  // to its parent, which is how a click on the label reaches the bar.
  static void doubleClick(QWidget* target) {
    const QPoint at(target->width() / 2, target->height() / 2);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
};

TEST_F(TitleBarTest, PartsAreNamedForStyleSheets) {
  VxCustomWindow window;
  VxTitleBar* bar = window.titleBar();
  EXPECT_EQ(bar->objectName(), "titleBar1");
  EXPECT_EQ(bar->height(), 30);
  EXPECT_EQ(bar->titleLabel()->objectName(), "titleLabel");
  struct Row {
    QPushButton* button;
    const char* name;
    const char* toolTip;
  };
  // These object names are what the #minimizeButton, #maximizeButton and #closeButton style rules
  // match, so renaming one silently drops its styling.
  const Row rows[] = {{bar->minimizeButton(), "minimizeButton", "Minimize"},
                      {bar->maximizeButton(), "maximizeButton", "Maximize"},
                      {bar->closeButton(), "closeButton", "Close"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.button->objectName(), r.name);
    EXPECT_EQ(r.button->toolTip(), r.toolTip);
    EXPECT_EQ(r.button->size(), QSize(27, 22));
    EXPECT_TRUE(r.button->isCheckable());
  }
  EXPECT_EQ(bar->customWidget()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  // No size has been remembered yet, and a default QSize is invalid.
  EXPECT_FALSE(bar->oldSize().isValid());
}

TEST_F(TitleBarTest, MaximizeButtonTogglesTheWindow) {
  auto window = shown(std::make_unique<VxCustomWindow>());
  VxTitleBar* bar = window->titleBar();
  ASSERT_TRUE(clickMaximizeButton(bar, window.get(), kNormal));
  EXPECT_EQ(window->frameGeometry(), window->screen()->availableGeometry());
  EXPECT_EQ(window->windowState(), Qt::WindowMaximized);
  // Maximizing drops the shadow band so that the content reaches the screen's edges.
  EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins());
  EXPECT_EQ(maximizeProperty(bar), "restore");
  EXPECT_EQ(bar->maximizeButton()->toolTip(), "Restore");
  EXPECT_EQ(window->oldSize(), kNormal.size());

  // The window is maximized now, so the helper waits for kNormal this time.
  ASSERT_TRUE(clickMaximizeButton(bar, window.get(), kNormal));
  EXPECT_EQ(window->windowState(), Qt::WindowNoState);
  // The button saved the margins when it maximized, so restoring brings back the original 20
  // instead of the fallback of 10.
  EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins(20, 20, 20, 20));
  EXPECT_EQ(maximizeProperty(bar), "maximize");
  EXPECT_EQ(bar->maximizeButton()->toolTip(), "Maximize");
}

TEST_F(TitleBarTest, DoubleClickTogglesMaximize) {
  auto window = shown(std::make_unique<VxCustomWindow>());
  doubleClick(window->titleBar());
  EXPECT_TRUE(vxtest::waitUntil([&] { return window->isMaximized(); }));
  EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins());
  // On the title label too: the bar takes what its children leave.
  doubleClick(window->titleBar()->titleLabel());
  EXPECT_TRUE(waitForGeometry(window.get(), kNormal));
  EXPECT_FALSE(window->isMaximized());
}

TEST_F(TitleBarTest, NotMaximizableIgnoresMaximizeAndDoubleClick) {
  // false makes the window not maximizable. The button can still be clicked from code, so the
  // refusal has to come from its handler.
  auto window = shown(std::make_unique<VxShadowWindow<QWidget>>(false, 10));
  window->titleBar()->maximizeButton()->click();
  doubleClick(window->titleBar());
  // Lets the full wait pass, as a maximize request might take effect only later.
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_FALSE(window->isMaximized());
  EXPECT_EQ(window->frameGeometry(), kNormal);
  EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins(10, 10, 10, 10));
}

TEST_F(TitleBarTest, RestoringWithoutSavedMarginsGivesTen) {
  auto window = shown(std::make_unique<VxCustomWindow>());
  // Maximizing from code bypasses the button and so saves no margins; the property still follows,
  // because the bar watches the window's state.
  window->showMaximized();
  ASSERT_TRUE(vxtest::waitUntil([&] { return window->isMaximized(); }));
  EXPECT_EQ(maximizeProperty(window->titleBar()), "restore");
  window->titleBar()->maximizeButton()->click();
  ASSERT_TRUE(waitForGeometry(window.get(), kNormal));
  EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins(10, 10, 10, 10));
}

TEST_F(TitleBarTest, MinimizeAndCloseButtons) {
  auto window = shown(std::make_unique<VxCustomWindow>());
  window->titleBar()->minimizeButton()->click();
  EXPECT_TRUE(vxtest::waitUntil([&] { return window->isMinimized(); }));
  // Brings the window back first, so that the close button is tried on a normal, visible window.
  window->showNormal();
  ASSERT_TRUE(vxtest::waitUntil([&] { return !window->isMinimized(); }));
  window->titleBar()->closeButton()->click();
  EXPECT_FALSE(window->isVisible());
}

// Counts the events that reach the window's own handlers. The overrides don't call the base class,
// and changeEvent counts just three types, because Qt sends others, such as activation changes,
// that aren't at issue here.
class CountingWindow : public VxCustomWindow {
 public:
  int own = 0;

 protected:
  void moveEvent(QMoveEvent*) override { ++own; }
  void resizeEvent(QResizeEvent*) override { ++own; }
  void changeEvent(QEvent* e) override {
    const auto type = e->type();
    if (type == QEvent::WindowStateChange || type == QEvent::WindowTitleChange || type == QEvent::WindowIconChange) {
      ++own;
    }
  }
};

TEST_F(TitleBarTest, FollowsTitleAndIconAndSwallowsTheWindowsEvents) {
  auto window = shown(std::make_unique<CountingWindow>());
  // Drops whatever was counted while the window was being built and shown.
  window->own = 0;
  window->setWindowTitle(QStringLiteral("播放记录 History"));
  EXPECT_EQ(window->titleBar()->titleLabel()->text(), QStringLiteral("播放记录 History"));

  const QIcon icon(QStringLiteral(":/images/logo.jpg"));
  ASSERT_FALSE(icon.isNull());
  window->setWindowIcon(icon);
  // The icon label is found as the bar's first direct QLabel child, so the order in which the bar
  // creates its labels matters here.
  auto* iconLabel = window->titleBar()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(iconLabel, nullptr);
  EXPECT_FALSE(iconLabel->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_EQ(iconLabel->size(), QSize(20, 20));

  window->move(70, 80);
  window->resize(420, 320);
  window->showMaximized();
  EXPECT_TRUE(vxtest::waitUntil([&] { return window->isMaximized(); }));
  // The title, icon, move, resize and state changes above would each have raised the count; 0
  // means the bar's filter consumed them after acting on them.
  EXPECT_EQ(window->own, 0);
}

TEST_F(TitleBarTest, ButtonVisibilityAndHeight) {
  VxCustomWindow window;
  VxTitleBar* bar = window.titleBar();
  bar->setMinimumVisible(false);
  EXPECT_FALSE(bar->minimizeButton()->isVisibleTo(bar));
  EXPECT_TRUE(bar->maximizeButton()->isVisibleTo(bar));
  bar->setMaximumVisible(false);
  // Showing one button again must leave the other hidden: the two settings are independent.
  bar->setMinimumVisible(true);
  EXPECT_TRUE(bar->minimizeButton()->isVisibleTo(bar));
  EXPECT_FALSE(bar->maximizeButton()->isVisibleTo(bar));

  QList<int> heights;
  QObject::connect(bar, &VxTitleBar::HeightChanged, [&](int height) { heights << height; });
  bar->setTitleHeight(-4);
  EXPECT_EQ(bar->height(), 0);
  bar->setTitleHeight(42);
  EXPECT_EQ(bar->height(), 42);
  // The signal carries the height after clamping, so -4 arrives as 0.
  EXPECT_EQ(heights, QList<int>({0, 42}));
  // The window passes the new height on to its move zone (a process-wide value).
  EXPECT_EQ(VxFramelessHelper::titleHeight(), 42u);
}

// A bar whose window or shadow container went away leaves them alone.
TEST_F(TitleBarTest, BarOfAGoneWindowDoesNothing) {
  QWidget top;
  auto* window = new QWidget;
  auto* container = new QWidget;
  // The bar is a child of top, which outlives the other two widgets and deletes the bar at the
  // end.
  auto* bar = new VxTitleBar(&top, window, container, true);
  window->installEventFilter(bar);
  // Both deletions come before the click, the double click and the event, so each of those paths
  // meets a window and container that no longer exist.
  delete window;
  delete container;
  bar->maximizeButton()->click();
  doubleClick(bar);
  QEvent change(QEvent::WindowStateChange);
  // The event is still reported as consumed, although there is nothing left to update.
  EXPECT_TRUE(bar->eventFilter(&top, &change));
  EXPECT_EQ(maximizeProperty(bar), QString());
}

}  // namespace
