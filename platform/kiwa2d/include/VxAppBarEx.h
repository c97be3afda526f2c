#pragma once

#include <QWidget>

#define KIWA2D_EXPORT __attribute__((visibility("default")))

// The app bar of a VxWidget: flags and a height that the window keeps for its bar.
class KIWA2D_EXPORT VxAppBarEx : public QWidget {
  Q_OBJECT

 public:
  explicit VxAppBarEx(QWidget* parent = nullptr);
  ~VxAppBarEx() override;

  void setVxAppbarFlags(int flags) { m_flags = flags; }
  int vxAppbarFlags() const { return m_flags; }
  void setAppBarHeight(int height) { m_height = height; }
  int appBarHeight() const { return m_height; }

 private:
  int m_flags = 0;
  int m_height = 0;
};
