#pragma once

#include <QWidget>

class QTimer;

// The notice window. Its close timer ends the program unless the pointer rests on the window;
// once the pointer has been on it and leaves, the program ends 8 s later.
class BubbleWidget : public QWidget {
  Q_OBJECT

 public:
  BubbleWidget();
  ~BubbleWidget() override;

  // Starts the close timer again from zero with that many seconds. A negative time starts no
  // countdown; a time whose milliseconds do not fit an int is clamped.
  void startCloseTimer(int seconds);

  QTimer* pCloseTimer = nullptr;

 signals:
  void exitApp();

 public slots:
  void onCloseTimeout();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void ensureTimer();

  // Set by an enter, cleared by the leave that follows it.
  bool bPointerInside = false;
};
