#include <QImage>
#include <QPainter>

#include "VipTest.h"
#include "support/Screenshot.h"

using namespace viptest;

// The membership window on a real X server, loading and loaded (placeholder page), with the
// overlay's draggable area tinted so that it can be seen (the overlay itself paints it almost
// transparent).
TEST_F(VipTest, MembershipWindowScreenshots) {
  host->create(params("https://vip.example/membership", "#181818"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  // The overlay carries the window: sized through it.
  overlay()->resize(960, 600);
  ASSERT_TRUE(vxtest::waitUntil([&] { return w->isVisible() && w->size() == QSize(960, 600); }));
  vxtest::waitUntil([] { return false; }, 400);  // let the loading triangles move
  const QString loading = vxtest::saveScreenshot(w, "vip_window_loading");
  EXPECT_FALSE(loading.isEmpty());

  view()->raiseLoadStart(1, true);
  view()->raiseDraggableRegions(QRect(0, 0, 960, 48), QRect(880, 0, 80, 48));
  view()->raiseLoadEnd(1, true);
  ASSERT_EQ(page(), 1);
  QApplication::processEvents();

  QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QPainter painter(&shot);
  const QRegion input = overlay()->mask();
  for (const QRect& r : input) painter.fillRect(r, QColor(255, 80, 0, 110));
  painter.end();
  const QString loaded = vxtest::saveScreenshot(shot, "vip_window_loaded_drag_area");
  EXPECT_FALSE(loaded.isEmpty());
}
