/*
 * Checks the eight resize handles that a WindowBorderContainer lays over a window's edges and
 * corners: where they lie, how dragging them changes the window, how the minimum size limits that,
 * and who deletes them. The fixture shows a frameless window at a known place, and the drags are
 * given in screen coordinates derived from a handle's current position. Setting the border size
 * only stores it, and DarwBorder() lays the handles out with it; a new minimum size needs no such
 * call.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "WidgetTest.h"
#include "framework/widget/WindowBorderContainer.h"

namespace {

using namespace widgettest;
using Border = WindowBorderContainer::WindowBorder;

class BorderContainerTest : public WidgetTest {
 protected:
  // A frameless window at (300, 200), 400 x 300, with handles 5 thick, no margin, at least 200 x 150.
  void SetUp() override {
    WidgetTest::SetUp();
    target = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    target->resize(400, 300);
    // The minimum height comes before the minimum width here, while setMinWindowSize takes the
    // width first. The container is deleted along with the target, so the fixture never deletes
    // it.
    container = new WindowBorderContainer(target.get(), 0, 150, 200, 5);
    ASSERT_TRUE(showAt(target.get(), {300, 200}));
  }

  // Without a window frame this equals geometry(), so it can be compared with the rectangles
  // passed to setGeometry.
  QRect frame() const { return target->frameGeometry(); }

  // Drags the handle of a kind by delta from a point inside it.
  void dragHandle(int kind, const QPoint& delta) {
    Border* handle = container->border(kind);
    ASSERT_NE(handle, nullptr);
    // Taken from the handle's present place: the left handle of the starting window, 5 x 300, has
    // its centre at (2, 149), which is (302, 349) on the screen.
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    drag(handle, from, from + delta);
  }

  std::unique_ptr<QWidget> target;
  // A QPointer, because the target's end also ends the container; it then reads as null instead of
  // dangling.
  QPointer<WindowBorderContainer> container;
};

TEST_F(BorderContainerTest, HandlesLieAlongTheInsideOfTheEdgeWithTheirCursors) {
  container->setBorderSize(4);
  EXPECT_EQ(container->border(WindowBorderContainer::Left)->geometry(), QRect(0, 0, 5, 300));  // not yet
  // A second set of handles on the same window. As a local it is destroyed at the end of the test,
  // before the fixture lets go of the target.
  WindowBorderContainer inset(target.get(), 3, 150, 200, 4);
  const int W = 400, H = 300;
  // Strips are as thick as the border, corners one pixel more. With margin 3 and border 4 the
  // right strip starts at 400 - 3 - 4 = 393 (W - 7) and is 300 - 2 * 3 = 294 high, while the right
  // corners, 5 wide, start at 400 - 3 - 5 = 392 (W - 8).
  const struct {
    int kind;
    QRect atMargin0;  // border 5
    QRect atMargin3;  // border 4
    Qt::CursorShape cursor;
  } handles[] = {
      {WindowBorderContainer::Left, {0, 0, 5, H}, {3, 3, 4, H - 6}, Qt::SizeHorCursor},
      {WindowBorderContainer::Right, {W - 5, 0, 5, H}, {W - 7, 3, 4, H - 6}, Qt::SizeHorCursor},
      {WindowBorderContainer::Top, {0, 0, W, 5}, {3, 3, W - 6, 4}, Qt::SizeVerCursor},
      {WindowBorderContainer::Bottom, {0, H - 5, W, 5}, {3, H - 7, W - 6, 4}, Qt::SizeVerCursor},
      {WindowBorderContainer::LT, {0, 0, 6, 6}, {3, 3, 5, 5}, Qt::SizeFDiagCursor},
      {WindowBorderContainer::RT, {W - 6, 0, 6, 6}, {W - 8, 3, 5, 5}, Qt::SizeBDiagCursor},
      {WindowBorderContainer::LB, {0, H - 6, 6, 6}, {3, H - 8, 5, 5}, Qt::SizeBDiagCursor},
      {WindowBorderContainer::RB, {W - 6, H - 6, 6, 6}, {W - 8, H - 8, 5, 5}, Qt::SizeFDiagCursor},
  };
  for (const auto& h : handles) {
    SCOPED_TRACE(h.kind);
    Border* handle = inset.border(h.kind);
    ASSERT_NE(handle, nullptr);
    // The handles are children of the window and not of the container, so their geometry is in
    // window coordinates and childAt() can find them.
    EXPECT_EQ(handle->parentWidget(), target.get());
    EXPECT_EQ(handle->cursor().shape(), h.cursor);
    EXPECT_EQ(handle->geometry(), h.atMargin3);
    EXPECT_TRUE(handle->text().isEmpty());
  }
  // Only now does the size 4 set at the top of the test take effect.
  container->DarwBorder();
  EXPECT_EQ(container->border(WindowBorderContainer::Left)->geometry(), QRect(0, 0, 4, 300));
  container->setBorderSize(5);
  container->DarwBorder();
  for (const auto& h : handles) {
    SCOPED_TRACE(h.kind);
    EXPECT_EQ(container->border(h.kind)->geometry(), h.atMargin0);
  }
  // The corners lie over the strips' ends: at a corner point the corner handle is found.
  EXPECT_EQ(dynamic_cast<Border*>(target->childAt(1, 1)), container->border(WindowBorderContainer::LT));
  // Both points lie outside the inset container's handles, which keep 3 pixels away from the edge,
  // so only the first container's corners can be found there.
  EXPECT_EQ(dynamic_cast<Border*>(target->childAt(W - 1, H - 1)), container->border(WindowBorderContainer::RB));
}

// The side opposite the handle stays put. Dragging Left by -30 moves x from 300 to 270 and widens
// 400 to 430, so the right side remains at 700; Right by -30 just narrows to 370. A strip ignores
// the other axis: Left and Right drop the -20, Top and Bottom the -30. Corners use both.
TEST_F(BorderContainerTest, EachHandleResizesFromItsSideOrCorner) {
  const QRect start(300, 200, 400, 300);
  const QPoint d(-30, -20);  // the mouse moves left and up
  const struct {
    int kind;
    QRect want;
  } cases[] = {
      {WindowBorderContainer::Left, {270, 200, 430, 300}}, {WindowBorderContainer::Right, {300, 200, 370, 300}},
      {WindowBorderContainer::Top, {300, 180, 400, 320}},  {WindowBorderContainer::Bottom, {300, 200, 400, 280}},
      {WindowBorderContainer::LT, {270, 180, 430, 320}},   {WindowBorderContainer::LB, {270, 200, 430, 280}},
      {WindowBorderContainer::RT, {300, 180, 370, 320}},   {WindowBorderContainer::RB, {300, 200, 370, 280}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    target->setGeometry(start);
    ASSERT_TRUE(waitForGeometry(target.get(), start));
    // The window was resized from outside, so the handles are laid out anew and the drag starts on
    // a handle at the starting edge.
    container->DarwBorder();
    dragHandle(c.kind, d);
    EXPECT_TRUE(waitForGeometry(target.get(), c.want))
        << "got " << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
    // The handles follow the new size.
    EXPECT_EQ(container->border(WindowBorderContainer::RB)->geometry(),
              QRect(c.want.width() - 6, c.want.height() - 6, 6, 6));
  }
}

// The steps build on one another: each drag starts from the geometry the last accepted one left.
TEST_F(BorderContainerTest, MovesBelowTheMinimumAreDroppedWhole) {
  target->setGeometry(300, 200, 200, 300);  // exactly the minimum width
  ASSERT_TRUE(waitForGeometry(target.get(), QRect(300, 200, 200, 300)));
  container->DarwBorder();

  // One pixel to the right would leave a width of 199, below 200, so the window must not move
  // either.
  dragHandle(WindowBorderContainer::Left, {1, 0});
  EXPECT_EQ(frame(), QRect(300, 200, 200, 300));
  dragHandle(WindowBorderContainer::Left, {-10, 0});
  EXPECT_TRUE(waitForGeometry(target.get(), QRect(290, 200, 210, 300)));

  // A corner whose width would fall below the minimum does not grow in height either.
  dragHandle(WindowBorderContainer::RB, {-11, 40});
  // The width would be 210 - 11 = 199, so the 40 pixels of extra height are dropped with it.
  EXPECT_EQ(frame(), QRect(290, 200, 210, 300));
  // Reaching the minimum exactly is allowed.
  dragHandle(WindowBorderContainer::Top, {0, 150});
  // The height goes from 300 to 150, just the minimum, and the top from 200 to 350.
  EXPECT_TRUE(waitForGeometry(target.get(), QRect(290, 350, 210, 150)));

  // A refused movement still moves the reference: the edge no longer sits under the mouse.
  Border* right = container->border(WindowBorderContainer::Right);
  const QPoint p = right->mapToGlobal(right->rect().center());
  press(right, p);
  // 210 - 20 = 190 is below the minimum of 200.
  moveTo(right, p + QPoint(-20, 0));  // refused
  moveTo(right, p + QPoint(-10, 0));  // +10 from the last position
  release(right, p + QPoint(-10, 0));
  // 210 + 10 = 220. Measured from the press instead, the last move would be -10 and give a width
  // of 200, which is allowed, so the result tells the two ways apart.
  EXPECT_TRUE(waitForGeometry(target.get(), QRect(290, 350, 220, 150)));
}

TEST_F(BorderContainerTest, MinimumSizeAppliesToTheNextMovementAndOnlyTheLeftButtonDrags) {
  // The window is already 400 wide and is not resized by the call. The next drags meet the new
  // limit: 400 - 10 = 390 is refused, 400 - 5 = 395 is just allowed.
  container->setMinWindowSize(395, 100);
  dragHandle(WindowBorderContainer::Right, {-10, 0});
  EXPECT_EQ(frame().size(), QSize(400, 300));
  dragHandle(WindowBorderContainer::Right, {-5, 0});
  EXPECT_TRUE(waitForGeometry(target.get(), QRect(300, 200, 395, 300)));

  Border* bottom = container->border(WindowBorderContainer::Bottom);
  const QPoint p = bottom->mapToGlobal(bottom->rect().center());
  press(bottom, p, Qt::RightButton);
  // With the left button this would have made the window 350 high.
  moveTo(bottom, p + QPoint(0, 50), Qt::RightButton);
  release(bottom, p + QPoint(0, 50), Qt::RightButton);
  EXPECT_EQ(frame().size(), QSize(395, 300));
  // A move without a press resizes nothing either.
  moveTo(bottom, p + QPoint(0, 80), Qt::NoButton);
  EXPECT_EQ(frame().size(), QSize(395, 300));
}

TEST_F(BorderContainerTest, ContainerAndHandlesGoWithTheTarget) {
  // The handles belong to the window, so deleting the container alone has to remove them as well;
  // otherwise they would stay on the window without their container.
  QPointer<Border> left = container->border(WindowBorderContainer::Left);
  // Gone with the container, while the target lives on.
  delete container.data();
  EXPECT_TRUE(left.isNull());
  EXPECT_TRUE(target->findChildren<Border*>().isEmpty());

  // The same window can take a new container after the first is gone.
  container = new WindowBorderContainer(target.get(), 0, 150, 200, 5);
  left = container->border(WindowBorderContainer::Left);
  // Deletes the window while the container still exists; container and handles must go with it,
  // with no separate delete.
  target.reset();
  EXPECT_TRUE(container.isNull());
  EXPECT_TRUE(left.isNull());
}

}  // namespace
