#pragma once

#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "framework/vxCommonGlobal.h"

class QLabel;
class QPushButton;

// The title bar of a frameless window: icon, title, an area for the caller's own controls, and
// minimize, maximize and close buttons. Installed as event filter on the window it controls, it
// follows that window's title, icon and state (and swallows the window's move, resize, state,
// title and icon events). Maximizing through it zeroes the contents margins of the widget that
// carries the shadow band; restoring gives them back. Its look comes from style sheets: the
// parts are named "titleLabel", "minimizeButton", "maximizeButton" and "closeButton", and the
// maximize button's dynamic property "maximizeProperty" is "maximize" or "restore".
class VXCOMMON_EXPORT VxTitleBar : public QWidget {
  Q_OBJECT

 public:
  VxTitleBar(QWidget* parent, QWidget* window, QWidget* shadowContainer, bool maximizable);
  ~VxTitleBar() override;

  QLabel* titleLabel() const;
  QPushButton* minimizeButton() const;
  QPushButton* maximizeButton() const;
  QPushButton* closeButton() const;
  // An empty, expanding widget between the title and the buttons.
  QWidget* customWidget() const;
  // The size the window had before the last resize while it was maximized.
  QSize oldSize() const;

  void setMinimumVisible(bool visible);
  void setMaximumVisible(bool visible);
  // Takes a fixed height (negative counts as 0) and emits HeightChanged.
  void setTitleHeight(int height);

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // Declared for callers; the bar emits neither.
  void ShowMaximized();
  void ShowNormal();
  void HeightChanged(int height);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void onClicked();

 private:
  void updateMaximize();

  QLabel* m_iconLabel;
  QLabel* m_titleLabel;
  QPushButton* m_minimizeButton;
  QPushButton* m_maximizeButton;
  QPushButton* m_closeButton;
  QWidget* m_customWidget;
  // Watched: a window or container that is gone is left alone.
  QPointer<QWidget> m_window;
  QPointer<QWidget> m_shadowContainer;
  QMargins m_savedMargins;
  bool m_maximizable;
  QSize m_oldSize;
};
