/*
 * Shows minimize, maximize and close buttons and turns their clicks into signals, leaving the
 * window to act on them. In the other direction it filters the window's events: after each resize
 * the maximize button's checked state follows the window. Its mask leaves the space around the
 * buttons to the parent, which can paint and take the mouse there.
 */
#include "framework/widget/VxWinTitlebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegion>

#include "framework/widget/VxWinWindow.h"

namespace {

constexpr int kButtonSize = 35;

const char kMinimizeStyle[] =
    "QPushButton{border:none;padding:3px;image:url(:/images/winwindow/minimize.png);}"
    "QPushButton:hover{border:none;background-color:#4baeeb;}";
// The checked state stands for a maximized window and swaps in the restore picture.
const char kMaximizeStyle[] =
    "QPushButton{border:none;padding:8px;image:url(:/images/winwindow/maximize.png);}"
    "QPushButton:hover{border:none;background-color:#4baeeb;}"
    "QPushButton:checked{border:none;padding:8px;image:url(:/images/winwindow/restore.png);}"
    "QPushButton:checked:hover{background-color:#4baeeb;}";
const char kCloseStyle[] =
    "QPushButton{border:none;padding:8px;image:url(:/images/winwindow/close.png);}"
    "QPushButton:hover{border:none;background-color:#4baeeb;}";

QPushButton* makeButton(QWidget* parent, const char* style) {
  auto* button = new QPushButton(parent);
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setStyleSheet(QLatin1String(style));
  return button;
}

}  // namespace

VxWinTitlebar::VxWinTitlebar(QWidget* parent) : QWidget(parent) {
  m_minButton = makeButton(this, kMinimizeStyle);
  m_minButton->setObjectName(QStringLiteral("minButton"));
  m_maxButton = makeButton(this, kMaximizeStyle);
  m_maxButton->setCheckable(true);
  m_closeButton = makeButton(this, kCloseStyle);

  m_layout = new QHBoxLayout(this);
  m_layout->addStretch();
  m_layout->addWidget(m_minButton);
  m_layout->addWidget(m_maxButton);
  m_layout->addWidget(m_closeButton);

  connect(m_minButton, &QPushButton::clicked, this, &VxWinTitlebar::ShowMinimized);
  connect(m_closeButton, &QPushButton::clicked, this, &VxWinTitlebar::Close);
  // The button has already toggled when clicked arrives, so checked is the wanted new state: true
  // asks to maximize, false to restore.
  connect(m_maxButton, &QPushButton::clicked, this, [this](bool checked) {
    if (checked) {
      emit ShowMaximized();
    } else {
      emit ShowRestoreSize();
    }
  });
}

VxWinTitlebar::~VxWinTitlebar() = default;

bool VxWinTitlebar::eventFilter(QObject* watched, QEvent* event) {
  auto* window = qobject_cast<VxWinWindow*>(watched);
  // Objects of other classes are left alone, and their events pass through.
  if (!window) return false;
  if (event->type() == QEvent::Resize) {
    // setChecked does not emit clicked, so following the window cannot trigger another maximize or
    // restore. The state read is VxWinWindow's own flag, which must be up to date before the
    // resize arrives.
    m_maxButton->setChecked(window->isMaximized());
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void VxWinTitlebar::resizeEvent(QResizeEvent* event) {
  // For a child widget the frame and the inner geometry are equal, so their difference is empty
  // and only the children's area remains in the mask.
  setMask(QRegion(frameGeometry()) - QRegion(geometry()) + childrenRegion());
  QWidget::resizeEvent(event);
}
