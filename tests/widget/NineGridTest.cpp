/*
 * Pins down the shadow drawing from a single alpha value up to the painted widget. The first tests
 * fix the ramp of QyMakeAlpha, the next read pixels of the image VxMakeShadowImage builds, then
 * splitRect cuts a rectangle into nine pieces and drawBorder paints the outer eight. The last
 * tests grab a VxShadowWidget and compare its edges with the same ramp, so a change to the ramp
 * shows at several levels. An image measures twice the shadow width plus 10 pixels along each
 * side, and the successful setImage calls split it one pixel further in than the shadow width.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "WidgetTest.h"
#include "framework/widget/VxShadowWidget.h"
#include "framework/widget/VxSkin9GridImage.h"

namespace {

using widgettest::WidgetTest;

// GoogleTest builds a new fixture for each test, so an image set on grid in one test never reaches
// the next.
class NineGridTest : public WidgetTest {
 protected:
  VxSkin9GridImage grid;
};

TEST_F(NineGridTest, ShadowAlphaFollowsTheRamp) {
  struct Row {
    int width;
    int distance;
    int alpha;
  };
  // The ramp is neither linear nor steadily rising: at width 10 it goes 0, 5, 30 for distances 0,
  // 5, 9, and at width 20 it falls from 95 to 90 one step past the width. Expected values
  // therefore can't be interpolated from their neighbours.
  const Row rows[] = {{10, 0, 0},   {10, 5, 5},   {10, 9, 30},  {10, 10, 47}, {10, 11, 50},
                      {20, 19, 69}, {20, 20, 95}, {20, 21, 90}, {54, 54, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "width " << r.width << ", distance " << r.distance);
    EXPECT_EQ(grid.QyMakeAlpha(r.distance, 4.0, r.width), r.alpha);
  }
  // The factor is the caller's: doubled, the ramp doubles (before truncation).
  EXPECT_EQ(grid.QyMakeAlpha(19, 8.0, 20), 139);
}

TEST_F(NineGridTest, ShadowWidthBelowOneGivesNoShadow) {
  for (int width : {0, -1, -7}) {
    SCOPED_TRACE(width);
    for (int distance : {0, 1, 3}) EXPECT_EQ(grid.QyMakeAlpha(distance, 4.0, width), 0);
  }
  // Width 0 still yields an image, 2 * 0 + 10 pixels along each side, with an opaque black centre
  // and a transparent corner.
  const QImage image = grid.VxMakeShadowImage(0, false, 0);
  ASSERT_EQ(image.size(), QSize(10, 10));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
}

TEST_F(NineGridTest, ShadowImageBandsCornersAndCentre) {
  const QImage image = grid.VxMakeShadowImage(20, false, 0);
  ASSERT_EQ(image.size(), QSize(50, 50));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32);
  struct Pixel {
    int x, y, alpha;
  };
  // Distances on the left and top count from 0, on the right and bottom from the image size. So x
  // = 19 reads the ramp at 19 (69), while x = 29 reads it at 50 - 29 = 21 (90) and x = 30 at 20
  // (95).
  const Pixel pixels[] = {
      {0, 25, 0},
      {19, 25, 69},
      {29, 25, 90},
      {30, 25, 95},
      {25, 25, 255},  // left band, right band, centre
      {25, 0, 0},
      {25, 19, 69},
      {25, 29, 90},
      {25, 30, 95},
      {25, 49, 0},  // top and bottom bands
      // Corners go by the distance from a point 23 pixels inside: (0, 0) is 32 away, so
      // transparent; (22, 22) is 1 away (distance 22 in the ramp).
      {0, 0, 0},
      {22, 22, 101},
      {49, 49, 0},
  };
  for (const Pixel& p : pixels) {
    SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
    const QColor c = image.pixelColor(p.x, p.y);
    EXPECT_EQ(c.alpha(), p.alpha);
    // rgb() reports an opaque alpha byte whatever the pixel holds, so the mask leaves just the
    // colour, which must be black even where the shadow is transparent.
    EXPECT_EQ(c.rgb() & 0xffffff, 0u);
  }
}

TEST_F(NineGridTest, BorderLinesAroundTheCentre) {
  // With shadow width 10 the centre covers 10 to 19 on both axes. A border of 2 lies directly
  // outside it, on 8 and 9 before and on 20 and 21 after.
  const QImage image = grid.VxMakeShadowImage(10, true, 2);
  ASSERT_EQ(image.size(), QSize(30, 30));
  const QColor blue(68, 138, 255);
  for (int y = 9; y <= 20; ++y) {
    SCOPED_TRACE(y);
    for (int x : {8, 9, 20, 21}) EXPECT_EQ(image.pixelColor(x, y), blue) << "column " << x;
  }
  for (int x = 10; x <= 19; ++x) {
    SCOPED_TRACE(x);
    for (int y : {8, 9, 20, 21}) EXPECT_EQ(image.pixelColor(x, y), blue) << "row " << y;
  }
  // The second argument picks the line colour: blue when true, this grey when false. A border of 1
  // leaves just column 9 on the left.
  EXPECT_EQ(grid.VxMakeShadowImage(10, false, 1).pixelColor(9, 15), QColor(165, 165, 165));
}

TEST_F(NineGridTest, SplitRectPieces) {
  QRect out[9];
  ASSERT_TRUE(VxSkin9GridImage::splitRect(QRect(0, 0, 50, 50), QPoint(21, 21), out, 9));
  // The first pieces include the split point, so they run from 0 to 21. The last ones start at 50
  // - 21 + 1 = 30, which leaves 22 to 29 for the middle. Pieces are stored row by row, so index 4
  // is the centre.
  const QRect expected[9] = {
      QRect(QPoint(0, 0), QPoint(21, 21)),   QRect(QPoint(22, 0), QPoint(29, 21)),
      QRect(QPoint(30, 0), QPoint(50, 21)),  QRect(QPoint(0, 22), QPoint(21, 29)),
      QRect(QPoint(22, 22), QPoint(29, 29)), QRect(QPoint(30, 22), QPoint(50, 29)),
      QRect(QPoint(0, 30), QPoint(21, 50)),  QRect(QPoint(22, 30), QPoint(29, 50)),
      QRect(QPoint(30, 30), QPoint(50, 50)),
  };
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i], expected[i]);
  }

  // Offsets carry through; the last pieces end one beyond the rectangle.
  ASSERT_TRUE(VxSkin9GridImage::splitRect(QRect(100, 200, 300, 120), QPoint(10, 20), out, 0));
  EXPECT_EQ(out[0], QRect(QPoint(100, 200), QPoint(110, 220)));
  // The start of the last piece follows from the far end: 100 + 300 - 10 + 1 = 391 across and 200
  // + 120 - 20 + 1 = 301 down.
  EXPECT_EQ(out[8], QRect(QPoint(391, 301), QPoint(400, 320)));

  // Refused splits write nothing.
  const QRect marker(1, 2, 3, 4);
  for (QRect& r : out) r = marker;
  // A split needs a positive offset on both axes and room for a middle: 25 is half of 50 and is
  // refused on either axis, as are 0 and -1.
  for (const QPoint& at : {QPoint(25, 21), QPoint(21, 25), QPoint(0, 10), QPoint(10, 0), QPoint(-1, 5)}) {
    SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
    EXPECT_FALSE(VxSkin9GridImage::splitRect(QRect(0, 0, 50, 50), at, out, 9));
  }
  for (const QRect& r : out) EXPECT_EQ(r, marker);
}

// The eight border pieces land 1:1 in a target of the image's own size; the centre is left out.
TEST_F(NineGridTest, DrawBorderCopiesEverythingButTheCentre) {
  const QImage shadow = grid.VxMakeShadowImage(20, true, 1);
  ASSERT_TRUE(grid.setImage(shadow, QPoint(21, 21)));
  QImage target(50, 50, QImage::Format_ARGB32);
  target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    grid.drawBorder(&painter, target.rect());
  }
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 50; ++x) {
      // These bounds are piece 4 of the split at (21, 21); they must move along if the split point
      // or the image size changes.
      const bool centre = x >= 22 && x <= 29 && y >= 22 && y <= 29;
      const QRgb want = centre ? 0u : shadow.pixel(x, y);
      if (target.pixel(x, y) != want) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        // Stops at the first wrong pixel, since a misplaced piece would otherwise report hundreds
        // of failures.
        return;
      }
    }
  }

  // A target too small for the split, and an image that could not be split, draw nothing.
  target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    // Split offsets of 21 take 42 of the 43 pixels across, which is still refused although the
    // height of 50 would do.
    grid.drawBorder(&painter, QRect(0, 0, 43, 50));
    VxSkin9GridImage unsplit;
    EXPECT_FALSE(unsplit.setImage(shadow, QPoint(30, 30)));
    unsplit.drawBorder(&painter, target.rect());
  }
  EXPECT_EQ(target, [] {
    QImage empty(50, 50, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    return empty;
  }());
}

TEST_F(NineGridTest, CopiesKeepImageAndPieces) {
  ASSERT_TRUE(grid.setImage(grid.VxMakeShadowImage(10, false, 0), QPoint(11, 11)));
  VxSkin9GridImage copy(grid);
  // Going through a copy and then a move checks both constructors with one drawing: losing the
  // image or the pieces in either would make b differ from a.
  VxSkin9GridImage moved(std::move(copy));
  QImage a(80, 60, QImage::Format_ARGB32);
  QImage b(80, 60, QImage::Format_ARGB32);
  a.fill(Qt::transparent);
  b.fill(Qt::transparent);
  {
    QPainter pa(&a);
    grid.drawBorder(&pa, a.rect());
    QPainter pb(&b);
    moved.drawBorder(&pb, b.rect());
  }
  EXPECT_EQ(a, b);
  // Column 5 of a shadow 10 wide has alpha 5 in the ramp. Row 30 is halfway down, where the edge
  // piece is stretched in height but not in width.
  EXPECT_EQ(qAlpha(a.pixel(5, 30)), 5);  // the band is drawn, the centre is not
  EXPECT_EQ(qAlpha(a.pixel(40, 30)), 0);
}

// The painted widget: edges stretch along their length only, so across an edge the alpha ramp
// reads back exactly; the middle stays transparent.
TEST_F(NineGridTest, ShadowWidgetPaintsTheRampAroundItsArea) {
  VxShadowWidget widget(20, true, nullptr);
  widget.resize(200, 120);
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(200, 120));
  VxSkin9GridImage ramp;
  for (int x = 0; x < 20; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(qAlpha(image.pixel(x, 60)), ramp.QyMakeAlpha(x, 4.0, 20));             // left
    // The far edges read one step further along the ramp than the near ones, as in the image
    // itself: the last column has distance 1, not 0.
    EXPECT_EQ(qAlpha(image.pixel(199 - x, 60)), ramp.QyMakeAlpha(x + 1, 4.0, 20));   // right
    EXPECT_EQ(qAlpha(image.pixel(100, x)), ramp.QyMakeAlpha(x, 4.0, 20));            // top
    EXPECT_EQ(qAlpha(image.pixel(100, 119 - x)), ramp.QyMakeAlpha(x + 1, 4.0, 20));  // bottom
  }
  EXPECT_EQ(qAlpha(image.pixel(100, 60)), 0);
  EXPECT_TRUE(widget.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(widget.hasMouseTracking());
}

TEST_F(NineGridTest, ShadowWidgetTooSmallPaintsNothing) {
  // Reports whether a square widget of the given size paints at least one pixel that isn't fully
  // transparent.
  auto painted = [](int size) {
    VxShadowWidget widget(10, false, nullptr);
    widget.resize(size, size);
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) != 0) return true;
      }
    }
    return false;
  };
  // 23 and 24 straddle the limit for a shadow of 10: below it the nine pieces don't fit and
  // nothing at all is painted.
  EXPECT_FALSE(painted(23));
  EXPECT_TRUE(painted(24));
}

}  // namespace
