#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cstdlib>


#include "VipTest.h"
#include "vxplatform/display.h"
#include "support/Screenshot.h"

using namespace viptest;

namespace {

// Takes the loaded window from the screen, overlay and all, with a draggable band and a
// non-draggable corner in it: the band must show the page as the window paints it, to the pixel.
void expectBandShowsThePage(QWidget* w, QWidget* overlay, QCefViewWidget* view, const QString& name) {
  view->raiseLoadStart(1, true);
  const QRect band(0, 0, w->width(), 48);
  view->raiseDraggableRegions(band, QRect(w->width() - 80, 0, 80, 48));
  view->raiseLoadEnd(1, true);
  ASSERT_TRUE(vxtest::waitUntil([&] {
    return w->windowHandle()->isExposed() && overlay->windowHandle() && overlay->windowHandle()->isExposed();
  }));
  vxtest::waitUntil([] { return false; }, 500);  // the last frames reach the screen

  const QRect on = w->geometry();
  const QImage screen =
      w->screen()->grabWindow(0, on.x(), on.y(), on.width(), on.height()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(screen.size(), own.size());
  int differing = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) differing += screen.pixel(x, y) != own.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(vxtest::saveScreenshot(screen, name).isEmpty());
}

}  // namespace

// The membership window on a real X server (no compositing manager), loading and loaded
// (placeholder page). The loaded window is taken from the screen itself, overlay and all: the
// overlay over the draggable band must not show. A second picture tints the area where the overlay
// takes the mouse, so that it can be seen.
TEST_F(VipTest, MembershipWindowScreenshots) {
  host->create(params("https://vip.example/membership", "#181818"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  // The overlay carries the window: sized through it.
  overlay()->resize(960, 600);
  ASSERT_TRUE(vxtest::waitWhileAlive(w, [&] { return w->isVisible() && w->size() == QSize(960, 600); }));
  vxtest::waitUntil([] { return false; }, 400);  // let the loading triangles move
  const QString loading = vxtest::saveScreenshot(w, "vip_window_loading");
  EXPECT_FALSE(loading.isEmpty());

  expectBandShowsThePage(w, overlay(), view(), "vip_window_loaded_screen");
  ASSERT_EQ(page(), 1);

  QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QPainter painter(&shot);
  const QRegion input = overlay()->property("inputRegion").value<QRegion>();
  for (const QRect& r : input) painter.fillRect(r, QColor(255, 80, 0, 110));
  painter.end();
  EXPECT_FALSE(vxtest::saveScreenshot(shot, "vip_window_loaded_drag_area").isEmpty());
}

// The same on a screen that a compositing manager composes: the overlay's window is there, with its
// input region as its shape, and still not seen.
TEST_F(VipTest, MembershipWindowOnAComposedScreen) {
  QProcess manager;
  manager.start("xcompmgr", {"-n"});
  ASSERT_TRUE(manager.waitForStarted(5000)) << "xcompmgr";
  ASSERT_TRUE(vxtest::waitUntil([] { return vxplatform::displayComposesWindows(); }, 10000));
  ASSERT_EQ(manager.state(), QProcess::Running);

  host->create(params("https://vip.example/membership", "#181818"));
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  overlay()->resize(960, 600);
  ASSERT_TRUE(vxtest::waitWhileAlive(w, [&] { return w->isVisible() && w->size() == QSize(960, 600); }));
  expectBandShowsThePage(w, overlay(), view(), "vip_window_loaded_composed_screen");
  EXPECT_EQ(overlay()->mask(), overlay()->property("inputRegion").value<QRegion>());

  manager.terminate();
  if (!manager.waitForFinished(5000)) {
    manager.kill();
    manager.waitForFinished(5000);
  }
  EXPECT_TRUE(vxtest::waitUntil([] { return !vxplatform::displayComposesWindows(); }));
}
