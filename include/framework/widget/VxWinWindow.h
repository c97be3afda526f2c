#pragma once

#include <QString>
#include <QWidget>

#include "framework/vxCommonGlobal.h"

class QVBoxLayout;

// A frameless top-level window that keeps the system's window behaviour: it answers the native
// size and hit-test messages itself (the whole window is client area; a 4-pixel band along its
// edges resizes it, the free part of its title bar moves it), under a VxWinTitlebar 50 pixels
// high on a #52baff background, above a white client area. It paints its icon and title into
// the title bar's area. At least 800 x 600.
class VXCOMMON_EXPORT VxWinWindow : public QWidget {
  Q_OBJECT

 public:
  explicit VxWinWindow(QWidget* parent = nullptr);
  ~VxWinWindow() override;

  // Maximized as the last WM_GETMINMAXINFO found it.
  bool isMaximized() const;
  QString iconFileName() const;
  // The icon painted and used as window icon, from an image file or resource path.
  void setWindowIcon(const QString& path);
  // The title painted and used as window title.
  void setWindowTitle(const QString& text);

 protected:
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The hit-test answer for a point in window coordinates from the 4-pixel frame alone.
  int calculateBorder(const QPoint& point) const;

  QString iconFile;
  QString title;
  QVBoxLayout* m_layout;
  QWidget* client;
  bool maximized = false;
};
