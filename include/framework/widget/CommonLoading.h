#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "framework/vxCommonGlobal.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSequentialAnimationGroup;

// A loading page: on a dark background (#181818) the brand text and the slogan, and below them a
// white and an orange triangle that glide past each other between x 42 and x 147 of a 210 x 125
// box, 1600 ms each way, each pointing the way it travels. Both loops run from construction on.
class VXCOMMON_EXPORT CommonLoading : public QWidget {
  Q_OBJECT

 public:
  explicit CommonLoading(QWidget* parent = nullptr);
  ~CommonLoading() override;

  // Restarts stopped loops from their start and shows the page.
  void start();
  // Stops running loops (a paused one is left alone) and hides the page.
  void stop();
  // Any style-sheet colour text in place of #181818.
  void setBackgroundColor(const QString& color);
  // Stores the texts; the labels keep the texts they were built with.
  void setTitleText(const QString& brand, const QString& slogan);

 private:
  struct AnimationParams {
    QPoint startPos;
    QPoint endPos;
    QPixmap pixmap;  // shown on the outward run
  };

  void initPublicParam();
  void initControls();
  void changeAnimStatus(QSequentialAnimationGroup* group, bool run);
  QSequentialAnimationGroup* initRoundtripAnimation(AnimationParams& params, QPushButton* button);

  QString brandText;
  QString sloganText;
  QPushButton* m_whiteButton = nullptr;
  QPushButton* m_orangeButton = nullptr;
  QLabel* m_sloganLabel = nullptr;
  QLabel* m_brandLabel = nullptr;
  QHBoxLayout* m_layout = nullptr;
  QWidget* m_centerWidget = nullptr;
  QWidget* backgroundWidget = nullptr;
  AnimationParams m_whiteParams;
  AnimationParams m_orangeParams;
  QPointer<QSequentialAnimationGroup> orangeGroup;
  QPointer<QSequentialAnimationGroup> whiteGroup;
};
