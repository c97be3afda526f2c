#pragma once

#include <QWidget>

#include "framework/vxCommonGlobal.h"

class QHBoxLayout;
class QPushButton;

// The title bar of VxWinWindow: minimize ("minButton"), a checkable maximize/restore and a close
// button at its right end, which only emit signals. Installed as event filter on its window, it
// keeps the maximize button checked while the window is maximized. Outside its buttons it lets
// the mouse through to the window behind it (the window's caption).
class VXCOMMON_EXPORT VxWinTitlebar : public QWidget {
  Q_OBJECT

 public:
  explicit VxWinTitlebar(QWidget* parent = nullptr);
  ~VxWinTitlebar() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void ShowMinimized();
  void ShowMaximized();
  void ShowRestoreSize();
  void Close();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* m_minButton;
  QPushButton* m_maxButton;
  QPushButton* m_closeButton;
  QHBoxLayout* m_layout;
};
