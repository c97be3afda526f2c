#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <memory>

#include "WidgetTest.h"
#include "support/WaitAlive.h"
#include "framework/widget/VxFramelessHelper.h"
#include "framework/widget/VxShadowWindow.h"
#include "framework/widget/VxTitleBar.h"

namespace {

using namespace widgettest;

// A VxCustomWindow (shadow 20) with its frame at (100, 100) and 800 x 600: the visible content
// spans (120, 120) to (879, 679).
const QRect kFrame(100, 100, 800, 600);

class FramelessHelperTest : public WidgetTest {
 protected:
  std::unique_ptr<VxCustomWindow> shownWindow(const QRect& frame = kFrame) {
    auto window = std::make_unique<VxCustomWindow>();
    window->resize(frame.size());
    EXPECT_TRUE(showAt(window.get(), frame.topLeft()));
    EXPECT_TRUE(waitForGeometry(window.get(), frame));
    return window;
  }
};

TEST_F(FramelessHelperTest, EdgeZonesAroundARectangle) {
  struct Row {
    QPoint point;
    bool left, right, top, bottom;
  };
  const QRect rect(100, 100, 400, 300);  // right side at 500, bottom at 400
  auto check = [&](const Row& r) {
    SCOPED_TRACE(testing::Message() << "(" << r.point.x() << ", " << r.point.y() << ")");
    VxEdgeHitState state;
    state.recalculate(r.point, rect);
    EXPECT_EQ(state.onLeftEdge(), r.left);
    EXPECT_EQ(state.onRightEdge(), r.right);
    EXPECT_EQ(state.onTopEdge(), r.top);
    EXPECT_EQ(state.onBottomEdge(), r.bottom);
    EXPECT_EQ(state.onTopLeftEdge(), r.top && r.left);
    EXPECT_EQ(state.onTopRightEdge(), r.top && r.right);
    EXPECT_EQ(state.onBottomLeftEdge(), r.bottom && r.left);
    EXPECT_EQ(state.onBottomRightEdge(), r.bottom && r.right);
    EXPECT_EQ(state.onEdges(), r.left || r.right || r.top || r.bottom);
    state.reset();
    EXPECT_FALSE(state.onEdges() || state.onLeftEdge() || state.onTopLeftEdge());
  };
  const Row atFive[] = {
      {{95, 250}, true, false, false, false},   {{105, 250}, true, false, false, false},
      {{94, 250}, false, false, false, false},  {{106, 250}, false, false, false, false},
      {{495, 250}, false, true, false, false},  {{505, 250}, false, true, false, false},
      {{494, 250}, false, false, false, false}, {{506, 250}, false, false, false, false},
      {{300, 95}, false, false, true, false},   {{300, 105}, false, false, true, false},
      {{300, 94}, false, false, false, false},  {{300, 106}, false, false, false, false},
      {{300, 395}, false, false, false, true},  {{300, 405}, false, false, false, true},
      {{300, 394}, false, false, false, false}, {{300, 406}, false, false, false, false},
      {{100, 100}, true, false, true, false},   {{500, 100}, false, true, true, false},
      {{100, 400}, true, false, false, true},   {{500, 400}, false, true, false, true},
      {{300, 250}, false, false, false, false},
  };
  for (const Row& r : atFive) check(r);

  // A wider border widens every zone but the top one's inner reach.
  VxFramelessHelper::setBorderWidth(10);
  const Row atTen[] = {
      {{90, 250}, true, false, false, false},   {{110, 250}, true, false, false, false},
      {{111, 250}, false, false, false, false}, {{490, 250}, false, true, false, false},
      {{300, 90}, false, false, true, false},   {{300, 105}, false, false, true, false},
      {{300, 106}, false, false, false, false}, {{300, 390}, false, false, false, true},
      {{300, 410}, false, false, false, true},  {{300, 411}, false, false, false, false},
  };
  for (const Row& r : atTen) check(r);
}

TEST_F(FramelessHelperTest, ProcessWideValuesIgnoreZero) {
  EXPECT_EQ(VxFramelessHelper::borderWidth(), 5u);
  EXPECT_EQ(VxFramelessHelper::titleHeight(), 30u);
  VxFramelessHelper::setBorderWidth(0);
  VxFramelessHelper::setTitleHeight(0);
  EXPECT_EQ(VxFramelessHelper::borderWidth(), 5u);
  EXPECT_EQ(VxFramelessHelper::titleHeight(), 30u);
}

// Where a press lands decides what a drag does: resize by an edge or corner, move by the title
// zone (shadow 20 + title 30 from the window's top), nothing elsewhere.
TEST_F(FramelessHelperTest, DragsMoveOrResizeByWhereTheyStart) {
  struct Row {
    const char* what;
    QPoint from, to;
    QRect frame;
  };
  const Row rows[] = {
      {"left edge, 3 outside", {117, 400}, {97, 400}, QRect(QPoint(77, 100), QPoint(899, 699))},
      {"6 outside the left edge", {114, 400}, {94, 400}, kFrame},
      {"right edge", {882, 400}, {922, 400}, QRect(QPoint(100, 100), QPoint(942, 699))},
      {"top edge", {500, 118}, {500, 98}, QRect(QPoint(100, 78), QPoint(899, 699))},
      {"bottom edge", {500, 684}, {500, 704}, QRect(QPoint(100, 100), QPoint(899, 724))},
      {"top-left corner", {121, 121}, {101, 111}, QRect(QPoint(81, 91), QPoint(899, 699))},
      {"top-right corner", {879, 121}, {899, 101}, QRect(QPoint(100, 81), QPoint(919, 699))},
      {"bottom-left corner", {121, 679}, {101, 699}, QRect(QPoint(81, 100), QPoint(899, 719))},
      {"bottom-right corner", {878, 678}, {900, 700}, QRect(QPoint(100, 100), QPoint(920, 720))},
      {"title, 6 below the top", {500, 126}, {500, 106}, kFrame.translated(0, -20)},
      {"title, last row", {500, 149}, {530, 189}, kFrame.translated(30, 40)},
      {"first row below the title", {500, 150}, {530, 190}, kFrame},
      {"client area", {500, 400}, {530, 430}, kFrame},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto window = shownWindow();
    drag(window.get(), r.from, r.to);
    EXPECT_TRUE(waitForGeometry(window.get(), r.frame))
        << "frame is " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
  }
}

TEST_F(FramelessHelperTest, MovableAndResizableSwitches) {
  auto window = shownWindow();
  window->setMovable(false);
  drag(window.get(), {500, 140}, {530, 170});
  window->setResizable(false);
  drag(window.get(), {882, 400}, {922, 400});
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(window->frameGeometry(), kFrame);

  // A non-resizable window still moves, also when grabbed at its top edge.
  window->setMovable(true);
  drag(window.get(), {500, 118}, {510, 128});
  EXPECT_TRUE(waitForGeometry(window.get(), kFrame.translated(10, 10)));
}

TEST_F(FramelessHelperTest, ResizeStopsAtTheMinimumSize) {
  auto window = shownWindow();
  window->setMinimumSize(600, 400);
  press(window.get(), {117, 400});
  moveTo(window.get(), {317, 400});
  ASSERT_TRUE(waitForGeometry(window.get(), QRect(QPoint(297, 100), QPoint(899, 699))));
  // Past the minimum width the dragged left side stays where the previous move put it.
  moveTo(window.get(), {340, 400});
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(window->frameGeometry(), QRect(QPoint(297, 100), QPoint(899, 699)));
  release(window.get(), {340, 400});

  // Same for the bottom side against the minimum height.
  press(window.get(), {500, 684});
  moveTo(window.get(), {500, 300});
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(window->frameGeometry(), QRect(QPoint(297, 100), QPoint(899, 699)));
  release(window.get(), {500, 300});
}

TEST_F(FramelessHelperTest, CursorShowsTheEdgeUnderTheMouse) {
  auto window = shownWindow();
  struct Row {
    QPoint at;
    Qt::CursorShape shape;
  };
  const Row rows[] = {
      {{117, 400}, Qt::SizeHorCursor},   {{882, 400}, Qt::SizeHorCursor},   {{500, 118}, Qt::SizeVerCursor},
      {{500, 684}, Qt::SizeVerCursor},   {{121, 121}, Qt::SizeFDiagCursor}, {{878, 678}, Qt::SizeFDiagCursor},
      {{879, 121}, Qt::SizeBDiagCursor}, {{121, 679}, Qt::SizeBDiagCursor},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "(" << r.at.x() << ", " << r.at.y() << ")");
    hover(window.get(), r.at);
    EXPECT_EQ(window->cursor().shape(), r.shape);
    // Away from the edges the window's own cursor comes back.
    hover(window.get(), {500, 400});
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
  }
  // Moves without a pressed button do the same as hover moves; leaving clears the cursor.
  moveTo(window.get(), {117, 400}, Qt::NoButton);
  EXPECT_EQ(window->cursor().shape(), Qt::SizeHorCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window.get(), &leave);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

  window->setResizable(false);
  hover(window.get(), {117, 400});
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

// A maximized window dragged by its title comes back at its normal size with the grabbed point
// kept under the mouse: near the left by its offset, in the middle by its ratio, near the right
// by its distance to the right side.
TEST_F(FramelessHelperTest, DraggingAMaximizedWindowRestoresItUnderTheMouse) {
  const QRect normal(50, 60, 400, 300);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int inner = screen.width() - 2 * 20;  // the maximized window keeps its 20-pixel inset
  struct Row {
    int pressX;   // offset from the maximized frame's left side
    int offsetX;  // where the restored window is held
  };
  const Row rows[] = {{40, 40}, {inner / 2, 200}, {inner * 4 / 5, 400 - (inner - inner * 4 / 5)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pressX);
    auto window = shownWindow(normal);
    ASSERT_TRUE(clickMaximizeButton(window->titleBar(), window.get(), normal));
    EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins());

    const QPoint grab = screen.topLeft() + QPoint(r.pressX, 30);
    const QPoint to = grab + QPoint(10, 30);
    press(window.get(), grab);
    moveTo(window.get(), to);
    release(window.get(), to);
    // The press was 30 below the top; the shadow width comes on top of that.
    EXPECT_TRUE(waitForGeometry(window.get(), QRect(to - QPoint(r.offsetX, 50), normal.size())));
    EXPECT_EQ(window->windowState(), Qt::WindowNoState);
    EXPECT_EQ(window->rootWidget()->contentsMargins(), QMargins(20, 20, 20, 20));
  }
}

TEST_F(FramelessHelperTest, MaximizedWindowDoesNotResize) {
  const QRect normal(50, 60, 400, 300);
  auto window = shownWindow(normal);
  ASSERT_TRUE(clickMaximizeButton(window->titleBar(), window.get(), normal));
  const QRect maximized = window->frameGeometry();
  // On the right edge of the inner rectangle, below the title zone.
  drag(window.get(), {maximized.right() - 20, 300}, {maximized.right() - 120, 300});
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(window->frameGeometry(), maximized);
  EXPECT_TRUE(window->isMaximized());
}

QRubberBand* visibleRubberBand() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* band = qobject_cast<QRubberBand*>(w); band && band->isVisible()) return band;
  }
  return nullptr;
}

QRect grown(const QRect& r, int by) { return r.adjusted(-by, -by, by, by); }

TEST_F(FramelessHelperTest, RubberBandTakesTheDragUntilRelease) {
  auto window = shownWindow();
  window->setRubberBandOnResize(true);
  press(window.get(), {882, 400});
  // The helper owns the band: held guarded.
  QPointer<QRubberBand> band = visibleRubberBand();
  ASSERT_NE(band, nullptr);
  // The band starts on the visible content.
  EXPECT_EQ(band->geometry(), QRect(120, 120, 760, 560));
  moveTo(window.get(), {922, 400});
  // Its right side follows the mouse plus the shadow width; the window stays.
  ASSERT_TRUE(vxtest::waitWhileAlive(band, [&] { return band->geometry().right() == 942; }));
  vxtest::waitUntil([] { return false; }, 50);
  EXPECT_EQ(window->frameGeometry(), kFrame);
  ASSERT_TRUE(band);
  const QRect dropped = band->geometry();
  release(window.get(), {922, 400});
  EXPECT_FALSE(band && band->isVisible());
  // The window takes the band grown by the shadow width.
  EXPECT_TRUE(waitForGeometry(window.get(), grown(dropped, 20)));

  auto moved = shownWindow();
  moved->setRubberBandOnMove(true);
  press(moved.get(), {500, 140});
  band = visibleRubberBand();
  ASSERT_NE(band, nullptr);
  moveTo(moved.get(), {530, 170});
  // The band, the size of the content, is held by the window's own drag offset.
  ASSERT_TRUE(vxtest::waitWhileAlive(band, [&] { return band->geometry().topLeft() == QPoint(130, 130); }));
  EXPECT_EQ(moved->frameGeometry(), kFrame);
  const QRect target = band->geometry();
  release(moved.get(), {530, 170});
  EXPECT_TRUE(waitForGeometry(moved.get(), grown(target, 20)));
}

class CountingWidget : public QWidget {
 public:
  int mouseEvents = 0;

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::Leave:
      case QEvent::HoverMove: ++mouseEvents; break;
      default: break;
    }
    return QWidget::event(e);
  }
};

TEST_F(FramelessHelperTest, WidgetSeesNoMouseEventsItsChildrenDo) {
  CountingWidget widget;
  widget.setWindowFlags(Qt::FramelessWindowHint);
  auto* button = new QPushButton(QStringLiteral("OK"), &widget);
  button->setGeometry(200, 200, 80, 30);
  widget.resize(400, 300);
  ASSERT_TRUE(showAt(&widget, {100, 100}));
  VxFramelessHelper helper;
  helper.activateOn(&widget, nullptr);
  EXPECT_TRUE(widget.hasMouseTracking());
  EXPECT_TRUE(widget.testAttribute(Qt::WA_Hover));

  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  press(button, {340, 315});
  release(button, {340, 315});
  EXPECT_EQ(clicks, 1);

  drag(&widget, {300, 380}, {310, 390});
  hover(&widget, {101, 200});
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&widget, &leave);
  EXPECT_EQ(widget.mouseEvents, 0);

  helper.removeFrom(&widget);
  press(&widget, {300, 380});
  EXPECT_EQ(widget.mouseEvents, 1);
}

TEST_F(FramelessHelperTest, RemoveFromGivesBackWhatActivationChanged) {
  QWidget widget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  const Qt::WindowFlags recorded = widget.windowFlags();
  VxFramelessHelper helper;
  helper.removeFrom(&widget);  // never activated: nothing
  EXPECT_FALSE(widget.hasMouseTracking());

  helper.activateOn(&widget, nullptr);
  widget.setWindowFlags(Qt::Tool);
  helper.removeFrom(&widget);
  EXPECT_EQ(widget.windowFlags(), recorded);
  EXPECT_FALSE(widget.hasMouseTracking());
  EXPECT_FALSE(widget.testAttribute(Qt::WA_Hover));

  // Destroying the helper restores the widgets it still serves.
  {
    VxFramelessHelper scoped;
    scoped.activateOn(&widget, nullptr);
    scoped.setRubberBandOnMove(true);
    widget.setWindowFlags(Qt::Tool);
  }
  EXPECT_EQ(widget.windowFlags(), recorded);
  EXPECT_FALSE(widget.hasMouseTracking());
}

// A helper that outlives a widget it served forgets the widget and keeps working.
TEST_F(FramelessHelperTest, HelperForgetsAWidgetThatIsGone) {
  VxFramelessHelper helper;
  QWidget container;
  auto* gone = new QWidget;
  helper.activateOn(gone, &container);
  delete gone;
  helper.setShadowWidth(3);
  helper.setRubberBandOnMove(true);
  helper.setRubberBandOnResize(false);

  QWidget other(nullptr, Qt::FramelessWindowHint);
  other.resize(300, 200);
  ASSERT_TRUE(showAt(&other, {40, 40}));
  helper.activateOn(&other, &container);
  // A title drag: the rubber band (the content, 3 inside the frame) follows, and the window
  // lands around it on release.
  drag(&other, {200, 60}, {230, 90});
  EXPECT_TRUE(waitForGeometry(&other, QRect(67, 67, 300, 200)));
}

}  // namespace
