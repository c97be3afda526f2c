/*
 * Shows a loading panel with a brand text, a slogan and two triangles that run back and forth in
 * opposite directions below them. The constructor first builds the background and the centre
 * widget, then places the controls inside, so that order has to stay. Each triangle has its own
 * endless animation group, which already runs once it is built. start and stop switch both groups
 * together with the panel's visibility. A triangle whose picture cannot be read gets no group, and
 * the later calls skip it.
 */
#include "framework/widget/CommonLoading.h"

#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

#include "LoadingText.h"
#include "framework/base/Log.h"

namespace {

const char kStyleSheet[] = ":/framework/widget/loading/css/commonLoading.css";
const char kWhiteTriangle[] = ":/framework/widget/loading/img/triangle_white.svg";
const char kOrangeTriangle[] = ":/framework/widget/loading/img/triangle_orange.svg";

// The brand's web address and its slogan.
const char kBrandText[] = "PELU.TV";
const char16_t kSloganText[] = u"悦享精彩";

constexpr int kBoxWidth = 210;
constexpr int kBoxHeight = 125;
constexpr int kBrandPixelSize = 36;
constexpr int kSloganPixelSize = 16;
constexpr int kRunMs = 1600;
// Qt takes a loop count of -1 as endless, so a group runs until it is stopped.
constexpr int kEndless = -1;

// Cuts off the fraction: half of 125 is 62, and a tenth of it is 12.
int share(int length, double fraction) { return static_cast<int>(length * fraction); }

// Flips left and right only, which turns a triangle round for the way back.
QPixmap mirrored(const QPixmap& pixmap) { return QPixmap::fromImage(pixmap.toImage().mirrored(true, false)); }

void setButtonPicture(QPushButton* button, const QPixmap& pixmap) {
  QIcon icon;
  icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
  button->setIcon(icon);
  // Taken from the button's present size, so its geometry has to be set before its picture.
  button->setIconSize(button->size());
}

// The picture drawn at its own proportions within the button's size; null when it cannot be read.
QPixmap picture(const char* path, const QSize& size) {
  const QIcon icon{QString::fromLatin1(path)};
  return icon.pixmap(icon.actualSize(size));
}

}  // namespace

namespace vxwidget {

// Spreads the space left in the width over the gaps between letters. Four letters that take 64
// pixels in a width of 210 leave 146 for three gaps, which gives 48 each and drops the remainder.
// A text wider than the width gives a negative value and moves the letters closer together.
int spreadLetterSpacing(const QString& text, const QFont& font, int width) {
  const int gaps = text.size() - 1;
  // With one letter or none there is no gap, and the division below would be by zero or by a
  // negative count.
  if (gaps < 1) return 0;
  return (width - QFontMetrics(font).horizontalAdvance(text)) / gaps;
}

}  // namespace vxwidget

CommonLoading::CommonLoading(QWidget* parent)
    : QWidget(parent), brandText(QLatin1String(kBrandText)), sloganText(QString::fromUtf16(kSloganText)) {
  LOG_INFO("alloc conmonloading");
  initPublicParam();
  initControls();
}

CommonLoading::~CommonLoading() {
  // The groups go before the buttons they move, which Qt deletes later as children. A group that
  // was never built is null here, and deleting null does nothing.
  delete whiteGroup.data();
  delete orangeGroup.data();
  LOG_INFO("release conmonloading");
}

void CommonLoading::start() {
  // The groups run from construction on, so the first start only shows the panel; after a stop the
  // groups are started again.
  changeAnimStatus(orangeGroup, true);
  changeAnimStatus(whiteGroup, true);
  show();
}

void CommonLoading::stop() {
  changeAnimStatus(orangeGroup, false);
  changeAnimStatus(whiteGroup, false);
  hide();
}

void CommonLoading::setBackgroundColor(const QString& color) {
  // The selector finds the background by the "id" property that initPublicParam sets, so the two
  // names must agree.
  backgroundWidget->setStyleSheet(QStringLiteral("QWidget[id = \"widgetbk\"]{ background-color: %1; }").arg(color));
  repaint();
}

void CommonLoading::setTitleText(const QString& brand, const QString& slogan) {
  brandText = brand;
  sloganText = slogan;
}

void CommonLoading::changeAnimStatus(QSequentialAnimationGroup* group, bool run) {
  if (!group) return;
  // Acts only on a change: a running group is not started again, which would throw the triangles
  // back to their first positions, and a paused one is left alone.
  if (run && group->state() == QAbstractAnimation::Stopped) {
    group->start();
  } else if (!run && group->state() == QAbstractAnimation::Running) {
    group->stop();
  }
}

void CommonLoading::initPublicParam() {
  setAttribute(Qt::WA_TranslucentBackground);
  QFile file{QString::fromLatin1(kStyleSheet)};
  // If the style sheet cannot be opened, the panel is still built, only without these styles.
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QByteArray text = file.readAll();
    // The text ends at the first NUL, so neither that byte nor anything behind it reaches the
    // style parser.
    const int nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    setStyleSheet(QString::fromUtf8(text));
    file.close();
  }

  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  backgroundWidget = new QWidget(this);
  backgroundWidget->setProperty("id", QStringLiteral("widgetbk"));
  m_layout->addWidget(backgroundWidget);

  auto* backgroundLayout = new QHBoxLayout(backgroundWidget);
  m_centerWidget = new QWidget(backgroundWidget);
  // Equal stretches on both sides centre the widget horizontally; initControls does the same
  // vertically for the box.
  backgroundLayout->addStretch();
  backgroundLayout->addWidget(m_centerWidget);
  backgroundLayout->addStretch();
}

void CommonLoading::initControls() {
  auto* centerLayout = new QVBoxLayout(m_centerWidget);
  auto* box = new QWidget(m_centerWidget);
  box->setFixedSize(kBoxWidth, kBoxHeight);
  centerLayout->addStretch();
  centerLayout->addWidget(box);
  centerLayout->addStretch();

  // The labels and buttons sit at fixed places in the 210 by 125 box, without a layout. The brand
  // takes the top 50 pixels, the slogan runs from 62 to 87, and the triangles move at 100.
  m_brandLabel = new QLabel(brandText, box);
  m_brandLabel->setGeometry(0, 0, kBoxWidth, share(kBoxHeight, 0.4));
  QFont brandFont = m_brandLabel->font();
  brandFont.setPixelSize(kBrandPixelSize);
  brandFont.setBold(true);
  m_brandLabel->setFont(brandFont);
  m_brandLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_brandLabel->setProperty("id", QStringLiteral("engtxtlab"));
  m_brandLabel->show();

  m_sloganLabel = new QLabel(sloganText, box);
  m_sloganLabel->setGeometry(0, share(kBoxHeight, 0.5), kBoxWidth, share(kBoxHeight, 0.2));
  QFont sloganFont = m_sloganLabel->font();
  sloganFont.setPixelSize(kSloganPixelSize);
  sloganFont.setBold(false);
  // Measured after the pixel size is set and before any spacing is, because both change the width
  // of the text. The label's width is known only because its geometry was set above.
  sloganFont.setLetterSpacing(QFont::AbsoluteSpacing,
                              vxwidget::spreadLetterSpacing(sloganText, sloganFont, m_sloganLabel->width()));
  m_sloganLabel->setFont(sloganFont);
  // The first letter starts at the left edge and the spacing carries the last one towards the
  // right edge; centring would shift the whole row.
  m_sloganLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_sloganLabel->setProperty("id", QStringLiteral("chinesetxtlab"));
  m_sloganLabel->show();

  const QPoint farRight(share(kBoxWidth, 0.7), share(kBoxHeight, 0.8));
  const QPoint farLeft(share(kBoxWidth, 0.2), share(kBoxHeight, 0.8));
  const QSize triangleSize(share(kBoxWidth, 0.1), share(kBoxHeight, 0.1));

  m_whiteButton = new QPushButton(box);
  m_whiteButton->setGeometry(QRect(farRight, triangleSize));
  const QPixmap white = picture(kWhiteTriangle, m_whiteButton->size());
  // This triangle starts on the right and runs left, so its picture is flipped first. The orange
  // one starts on the left and uses its picture as read.
  const QPixmap whiteLeft = white.isNull() ? QPixmap() : mirrored(white);
  if (!whiteLeft.isNull()) setButtonPicture(m_whiteButton, whiteLeft);
  m_whiteButton->show();
  // The flipped picture is the one for the outward run, so the animation flips it back for the
  // return.
  m_whiteParams = AnimationParams{farRight, farLeft, whiteLeft};
  if (!whiteGroup) whiteGroup = initRoundtripAnimation(m_whiteParams, m_whiteButton);

  m_orangeButton = new QPushButton(box);
  m_orangeButton->setGeometry(QRect(farLeft, triangleSize));
  const QPixmap orange = picture(kOrangeTriangle, m_orangeButton->size());
  if (!orange.isNull()) setButtonPicture(m_orangeButton, orange);
  m_orangeButton->show();
  m_orangeParams = AnimationParams{farLeft, farRight, orange};
  if (!orangeGroup) orangeGroup = initRoundtripAnimation(m_orangeParams, m_orangeButton);
}

QSequentialAnimationGroup* CommonLoading::initRoundtripAnimation(AnimationParams& params, QPushButton* button) {
  // Without a picture there is nothing to animate; the caller's group stays null and the button
  // stays where it is.
  if (!button || params.pixmap.isNull()) return nullptr;
  auto* group = new QSequentialAnimationGroup(this);

  // The icon turns at each end, as long as the button and the loop are there.
  const QPointer<QPushButton> target(button);
  const QPointer<QSequentialAnimationGroup> loop(group);
  // Builds a handler that holds its own copy of the picture and guarded pointers, so it does not
  // depend on params after this method returns.
  auto turnTo = [target, loop](const QPixmap& pixmap) {
    return [target, loop, pixmap] {
      if (target && loop && !pixmap.isNull()) setButtonPicture(target, pixmap);
    };
  };

  auto* outward = new QPropertyAnimation(button, "pos");
  outward->setStartValue(params.startPos);
  outward->setEndValue(params.endPos);
  outward->setDuration(kRunMs);
  outward->setEasingCurve(QEasingCurve::InOutQuad);
  // At the far end the icon is turned for the way back, and the end of the return run restores it,
  // so it is right again when the next loop begins.
  connect(outward, &QPropertyAnimation::finished, this, turnTo(mirrored(params.pixmap)));

  auto* back = new QPropertyAnimation(button, "pos");
  back->setStartValue(params.endPos);
  back->setEndValue(params.startPos);
  back->setDuration(kRunMs);
  back->setEasingCurve(QEasingCurve::InOutQuad);
  connect(back, &QPropertyAnimation::finished, this, turnTo(params.pixmap));

  // The group takes ownership of both runs, so deleting it frees them too. One loop lasts 3200 ms
  // and ends where it began, so the repeat shows no jump.
  group->addAnimation(outward);
  group->addAnimation(back);
  group->setLoopCount(kEndless);
  group->start();
  return group;
}
