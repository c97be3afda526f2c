#include <gtest/gtest.h>

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>

#include "WidgetTest.h"
#include "framework/widget/CommonLoading.h"
#include "support/LogCapture.h"
#include "widget/LoadingText.h"

namespace {

using namespace widgettest;

// Opaque pixels of the button's icon: their colour and on which side most of them lie (a
// triangle's base is on the side it points away from).
struct IconLook {
  bool orange = false;
  bool pointsRight = false;
};

IconLook lookOf(QPushButton* button) {
  const QImage image = button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
  long left = 0, right = 0, red = 0, green = 0, count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) < 128) continue;
      (x < image.width() / 2 ? left : right) += qAlpha(p);
      red += qRed(p);
      green += qGreen(p);
      ++count;
    }
  }
  IconLook look;
  look.orange = count > 0 && green < red * 3 / 4;
  look.pointsRight = left > right;
  return look;
}

class LoadingTest : public vxtest::LoggedTest {
 protected:
  void SetUp() override {
    vxtest::LoggedTest::SetUp();
    driver.install();
  }
  void TearDown() override {
    loading.reset();
    driver.uninstall();
    vxtest::LoggedTest::TearDown();
  }

  void make() {
    loading = std::make_unique<CommonLoading>();
    loading->resize(600, 400);
    loading->show();
    ASSERT_TRUE(vxtest::waitUntil([&] { return loading->isVisible(); }));
    for (QPushButton* b : loading->findChildren<QPushButton*>()) (lookOf(b).orange ? orange : white) = b;
    ASSERT_NE(white, nullptr);
    ASSERT_NE(orange, nullptr);
    ASSERT_NE(white, orange);
  }

  void advanceTo(qint64 ms) {
    QAbstractAnimation* loop = loopOf(loading.get(), white);
    ASSERT_NE(loop, nullptr);
    driver.advanceTo(loop, ms);
    ASSERT_EQ(loop->currentTime(), ms);
  }

  // Loops that were started join the clock once the events queued for it are handled.
  static void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }

  ManualAnimationDriver driver;
  std::unique_ptr<CommonLoading> loading;
  QPushButton* white = nullptr;
  QPushButton* orange = nullptr;
};

TEST_F(LoadingTest, TrianglesGlidePastEachOtherAndTurnAtBothEnds) {
  make();
  EXPECT_EQ(white->geometry(), QRect(147, 100, 21, 12));
  EXPECT_EQ(orange->geometry(), QRect(42, 100, 21, 12));
  EXPECT_EQ(white->iconSize(), QSize(21, 12));
  EXPECT_FALSE(lookOf(white).pointsRight);
  EXPECT_TRUE(lookOf(orange).pointsRight);

  // In-out quadratic, 1600 ms each way: a quarter of a run covers an eighth of the way (positions
  // rounded to whole pixels).
  const struct {
    qint64 at;
    int whiteX;
    int orangeX;
    bool whiteRight;  // the white one points right (the orange one always the other way)
  } frames[] = {
      {400, 134, 55, false},  {800, 95, 95, false},  {1200, 55, 134, false}, {1600, 42, 147, true},
      {2000, 55, 134, true},  {2400, 95, 95, true},  {3199, 147, 42, true},  {3200, 147, 42, false},
      {3600, 134, 55, false}, {4800, 42, 147, true}, {6400, 147, 42, false},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.at);
    advanceTo(f.at);
    EXPECT_EQ(white->pos(), QPoint(f.whiteX, 100));
    EXPECT_EQ(orange->pos(), QPoint(f.orangeX, 100));
    EXPECT_EQ(lookOf(white).pointsRight, f.whiteRight);
    EXPECT_EQ(lookOf(orange).pointsRight, !f.whiteRight);
    EXPECT_FALSE(lookOf(white).orange);
    EXPECT_TRUE(lookOf(orange).orange);
  }
}

TEST_F(LoadingTest, StopHidesAndStartRestartsEachLoopAtItsStart) {
  make();
  advanceTo(2000);  // both on their way back
  loading->stop();
  EXPECT_FALSE(loading->isVisible());
  const QPoint stoppedAt = white->pos();
  settle();
  driver.advanceBy(400);
  EXPECT_EQ(white->pos(), stoppedAt);

  loading->start();
  EXPECT_TRUE(loading->isVisible());
  EXPECT_EQ(white->pos(), QPoint(147, 100));
  EXPECT_EQ(orange->pos(), QPoint(42, 100));
  // The outward run starts with the icon of the return run, until it ends.
  EXPECT_TRUE(lookOf(white).pointsRight);
  advanceTo(800);
  EXPECT_EQ(white->pos(), QPoint(95, 100));
  EXPECT_TRUE(lookOf(white).pointsRight);
  advanceTo(1600);
  EXPECT_EQ(white->pos(), QPoint(42, 100));
  EXPECT_TRUE(lookOf(white).pointsRight);
  advanceTo(3200);
  EXPECT_FALSE(lookOf(white).pointsRight);

  // A paused loop is left alone by stop; start does not restart a running one.
  auto groups = loading->findChildren<QSequentialAnimationGroup*>();
  ASSERT_EQ(groups.size(), 2);
  groups[0]->pause();
  loading->stop();
  EXPECT_EQ(groups[0]->state(), QAbstractAnimation::Paused);
  EXPECT_EQ(groups[1]->state(), QAbstractAnimation::Stopped);
  loading->start();
  EXPECT_EQ(groups[0]->state(), QAbstractAnimation::Paused);
  EXPECT_EQ(groups[1]->state(), QAbstractAnimation::Running);
}

TEST_F(LoadingTest, BackgroundTextsAndLayout) {
  make();
  EXPECT_TRUE(logText().contains("] alloc conmonloading"));
  QImage image = loading->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(0x18, 0x18, 0x18));
  loading->setBackgroundColor(QStringLiteral("#000000"));
  image = loading->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(0, 0, 0));

  QLabel* brand = nullptr;
  QLabel* slogan = nullptr;
  for (QLabel* label : loading->findChildren<QLabel*>()) {
    (label->property("id").toString() == "engtxtlab" ? brand : slogan) = label;
  }
  ASSERT_NE(brand, nullptr);
  ASSERT_NE(slogan, nullptr);
  EXPECT_EQ(brand->geometry(), QRect(0, 0, 210, 50));
  EXPECT_EQ(slogan->geometry(), QRect(0, 62, 210, 25));
  EXPECT_EQ(brand->parentWidget()->size(), QSize(210, 125));
  EXPECT_EQ(brand->font().pixelSize(), 36);
  EXPECT_TRUE(brand->font().bold());
  EXPECT_EQ(slogan->font().pixelSize(), 16);
  EXPECT_EQ(slogan->text().size(), 4);
  // The slogan's characters spread across its label (the spacing also follows the last one).
  const int spread =
      QFontMetrics(slogan->font()).horizontalAdvance(slogan->text()) - int(slogan->font().letterSpacing());
  EXPECT_GT(slogan->font().letterSpacing(), 0);
  EXPECT_GT(spread, 210 - 3);
  EXPECT_LE(spread, 210);

  const QString brandBefore = brand->text();
  loading->setTitleText(QStringLiteral("X"), QStringLiteral("Y"));
  EXPECT_EQ(brand->text(), brandBefore);

  loading.reset();
  EXPECT_TRUE(logText().contains("] release conmonloading"));
}

TEST_F(LoadingTest, ShortTextsGetNoLetterSpacing) {
  QFont font;
  font.setPixelSize(16);
  for (const QString& text : {QString(), QStringLiteral("悦")}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(vxwidget::spreadLetterSpacing(text, font, 210), 0);
  }
  const QString slogan = QStringLiteral("悦享精彩");
  EXPECT_EQ(vxwidget::spreadLetterSpacing(slogan, font, 210), (210 - QFontMetrics(font).horizontalAdvance(slogan)) / 3);
}

}  // namespace
