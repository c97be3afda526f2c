#pragma once

#include <QString>

class QImage;
class QWidget;

namespace vxtest {

// Folder the screenshots go to: $VX_SCREENSHOT_DIR (ctest sets it to build/screenshots), else
// "screenshots" in the current folder.
QString screenshotFolder();

// Draws the widget as it paints itself (transparent parts included) over a plain desktop-like
// backdrop that reaches margin pixels beyond it, and writes "<folder>/<name>.png". Returns the
// file's path, or empty text when it could not be written.
QString saveScreenshot(QWidget* widget, const QString& name, int margin = 40);
// The same for a picture already taken.
QString saveScreenshot(const QImage& shot, const QString& name, int margin = 40);

}  // namespace vxtest
