/*
 * Paints a picture onto a larger gradient canvas and stores it as a PNG. The widget version only
 * grabs the widget and passes the image on, and an empty path stands for failure throughout.
 */
#include "support/Screenshot.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

namespace vxtest {

QString screenshotFolder() {
  const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
  return folder.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots")) : folder;
}

QString saveScreenshot(QWidget* widget, const QString& name, int margin) {
  if (!widget) return QString();
  return saveScreenshot(widget->grab().toImage(), name, margin);
}

QString saveScreenshot(const QImage& shot, const QString& name, int margin) {
  // A 200 x 100 picture with a margin of 40 gives a 280 x 180 canvas. The format has no alpha, so
  // transparent parts take on the backdrop.
  QImage canvas(shot.width() + 2 * margin, shot.height() + 2 * margin, QImage::Format_RGB32);
  QPainter painter(&canvas);
  QLinearGradient backdrop(0, 0, 0, canvas.height());
  backdrop.setColorAt(0, QColor(236, 240, 245));
  backdrop.setColorAt(1, QColor(206, 214, 224));
  painter.fillRect(canvas.rect(), backdrop);
  painter.drawImage(margin, margin, shot);
  painter.end();

  const QString folder = screenshotFolder();
  if (!QDir().mkpath(folder)) return QString();
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  // The data goes to a temporary file that replaces the target at commit(), so a failed write
  // leaves an earlier picture intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !canvas.save(&file, "PNG") || !file.commit()) return QString();
  return path;
}

}  // namespace vxtest
