/*
 * Provides a title bar with icon, title, a free area for custom content and three window buttons.
 * The buttons share one slot, onClicked, which tells them apart by sender(); a double click on the
 * bar is fed into the same path. Used as an event filter, the bar copies title and icon from the
 * watched widget and lets updateMaximize bring the maximize button in line with m_window.
 * m_savedMargins carries the shadow container's margins from maximizing to restoring.
 */
#include "framework/widget/VxTitleBar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

#include "framework/widget/VxFramelessHelper.h"

namespace {

constexpr int kIconSize = 20;
constexpr int kIconSpacing = 5;
constexpr int kSideMargin = 5;
const QSize kButtonSize(27, 22);
// Margins given back on restore when nothing was saved.
constexpr int kDefaultShadowMargin = 10;
const char kMaximizeProperty[] = "maximizeProperty";

// The object name lets a style sheet address each button by its id.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& toolTip) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setFixedSize(kButtonSize);
  button->setCheckable(true);
  button->setToolTip(toolTip);
  return button;
}

}  // namespace

VxTitleBar::VxTitleBar(QWidget* parent, QWidget* window, QWidget* shadowContainer, bool maximizable)
    : QWidget(parent),
      m_window(window),
      m_shadowContainer(shadowContainer),
      m_savedMargins(kDefaultShadowMargin, kDefaultShadowMargin, kDefaultShadowMargin, kDefaultShadowMargin),
      m_maximizable(maximizable) {
  setFixedHeight(static_cast<int>(VxFramelessHelper::titleHeight()));

  m_iconLabel = new QLabel(this);
  m_iconLabel->setFixedSize(kIconSize, kIconSize);
  m_iconLabel->setScaledContents(true);
  m_titleLabel = new QLabel(this);
  m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
  m_minimizeButton = makeButton(this, "minimizeButton", QStringLiteral("Minimize"));
  m_maximizeButton = makeButton(this, "maximizeButton", QStringLiteral("Maximize"));
  m_closeButton = makeButton(this, "closeButton", QStringLiteral("Close"));
  m_customWidget = new QWidget(this);
  // The expanding policy makes this widget take the spare width, which pushes the buttons to the
  // right end.
  m_customWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_iconLabel);
  layout->addSpacing(kIconSpacing);
  layout->addWidget(m_titleLabel);
  layout->addWidget(m_customWidget);
  layout->addWidget(m_minimizeButton);
  layout->addWidget(m_maximizeButton);
  layout->addWidget(m_closeButton);
  layout->setSpacing(0);
  layout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);

  for (QPushButton* button : {m_minimizeButton, m_maximizeButton, m_closeButton}) {
    connect(button, &QPushButton::clicked, this, &VxTitleBar::onClicked);
  }
}

VxTitleBar::~VxTitleBar() = default;

QLabel* VxTitleBar::titleLabel() const { return m_titleLabel; }
QPushButton* VxTitleBar::minimizeButton() const { return m_minimizeButton; }
QPushButton* VxTitleBar::maximizeButton() const { return m_maximizeButton; }
QPushButton* VxTitleBar::closeButton() const { return m_closeButton; }
QWidget* VxTitleBar::customWidget() const { return m_customWidget; }
// The size before the latest filtered resize that arrived while m_window was maximized; other
// resizes leave it alone.
QSize VxTitleBar::oldSize() const { return m_oldSize; }

void VxTitleBar::setMinimumVisible(bool visible) { m_minimizeButton->setVisible(visible); }
void VxTitleBar::setMaximumVisible(bool visible) { m_maximizeButton->setVisible(visible); }

// A negative height counts as 0, and the signal carries the corrected value: -3 emits
// HeightChanged(0). It is emitted even if the height stays the same.
void VxTitleBar::setTitleHeight(int height) {
  if (height < 0) height = 0;
  setFixedHeight(height);
  emit HeightChanged(height);
}

// Works only when invoked through a button's signal, because a direct call has no button as
// sender(). Minimize and close act on the top-level window around the bar, maximize on the
// m_window given at construction.
void VxTitleBar::onClicked() {
  auto* button = qobject_cast<QPushButton*>(sender());
  QWidget* top = window();
  if (!button || !top->isWindow()) return;
  if (button == m_minimizeButton) {
    top->showMinimized();
  } else if (button == m_maximizeButton) {
    if (!m_maximizable || !m_window) return;
    if (m_window->windowState() == Qt::WindowMaximized) {
      // The margins return before the window shrinks, so the shadow has its room again in the
      // normal state.
      if (m_shadowContainer) m_shadowContainer->setContentsMargins(m_savedMargins);
      m_window->showNormal();
    } else {
      if (m_shadowContainer) {
        // Saved before they are zeroed; in the other order a restore would bring back zeros. A
        // maximized window gives up its shadow margin to fill the screen.
        m_savedMargins = m_shadowContainer->contentsMargins();
        m_shadowContainer->setContentsMargins(0, 0, 0, 0);
      }
      m_window->showMaximized();
    }
  } else if (button == m_closeButton) {
    top->close();
  }
}

// Emitting the button's own signal makes it the sender() that onClicked expects. The m_maximizable
// check still applies, but hiding the button does not stop a double click from maximizing.
void VxTitleBar::mouseDoubleClickEvent(QMouseEvent*) { emit m_maximizeButton->clicked(false); }

// Returning true ends the event here, so the watched object does not process it itself. Types not
// listed go to the base class and continue on their way.
bool VxTitleBar::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (m_window && m_window->isMaximized()) m_oldSize = static_cast<QResizeEvent*>(event)->oldSize();
      updateMaximize();
      return true;
    case QEvent::Move:
    case QEvent::WindowStateChange: updateMaximize(); return true;
    case QEvent::WindowTitleChange:
      // The filter may also sit on an object that is not a widget, such as a QWindow; the cast to
      // QWidget is valid only after this check.
      if (watched->isWidgetType()) {
        m_titleLabel->setText(static_cast<QWidget*>(watched)->windowTitle());
      } else {
        updateMaximize();
      }
      return true;
    case QEvent::WindowIconChange:
      if (watched->isWidgetType()) {
        m_iconLabel->setPixmap(static_cast<QWidget*>(watched)->windowIcon().pixmap(m_iconLabel->size()));
      } else {
        updateMaximize();
      }
      return true;
    default: return QWidget::eventFilter(watched, event);
  }
}

// Reads the state from m_window instead of tracking clicks, so a change made by the system or
// other code shows up too. The property gives style sheets a value to choose the button's picture
// by.
void VxTitleBar::updateMaximize() {
  if (!m_window) return;
  if (m_window->isMaximized()) {
    m_maximizeButton->setToolTip(tr("Restore"));
    m_maximizeButton->setProperty(kMaximizeProperty, QStringLiteral("restore"));
  } else {
    m_maximizeButton->setProperty(kMaximizeProperty, QStringLiteral("maximize"));
    m_maximizeButton->setToolTip(tr("Maximize"));
  }
  // Style-sheet rules that select on the property apply anew.
  m_maximizeButton->setStyle(QApplication::style());
}

// A plain QWidget subclass does not paint its style-sheet background by itself; drawing PE_Widget
// does that.
void VxTitleBar::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
