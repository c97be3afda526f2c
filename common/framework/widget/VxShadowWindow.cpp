/*
 * Provides a frameless window with a painted shadow as a template over QWidget and QDialog, and a
 * ready window and dialog built on it. The constructor nests a shadow widget, a frame, and inside
 * it the title bar above the client area, then leaves dragging to a VxFramelessHelper. One shadow
 * width serves the painting, the margins and the helper's edge test, and these must agree. Derived
 * constructors run later and override base settings such as resizing.
 */
#include "framework/widget/VxShadowWindow.h"

#include <QIcon>
#include <QVBoxLayout>

#include "VxWindowParts.h"
#include "framework/widget/VxFramelessHelper.h"
#include "framework/widget/VxShadowWidget.h"
#include "framework/widget/VxTitleBar.h"

namespace {

constexpr int kWindowShadow = 20;
const QSize kWindowSize(800, 600);
constexpr int kDialogShadow = 10;
const QSize kDialogSize(400, 300);

QVBoxLayout* tightLayout(QWidget* widget) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

template <class Base>
VxShadowWindow<Base>::VxShadowWindow(bool maximizable, int shadowWidth, QWidget* parent)
    : Base(parent), m_shadowWidth(shadowWidth) {
  this->setAttribute(Qt::WA_TranslucentBackground);
  this->setWindowFlags(Qt::FramelessWindowHint);
  this->setContentsMargins(0, 0, 0, 0);

  QVBoxLayout* windowLayout = tightLayout(this);
  m_rootWidget = new VxShadowWidget(shadowWidth, maximizable, this);
  // Keeps the frame off the outer ring, so the shadow painted there stays visible. Smaller margins
  // would let the frame cover part of it.
  m_rootWidget->setContentsMargins(shadowWidth, shadowWidth, shadowWidth, shadowWidth);
  m_rootWidget->setAutoFillBackground(true);
  windowLayout->addWidget(m_rootWidget);
  QVBoxLayout* rootLayout = tightLayout(m_rootWidget);
  auto* frame = new QWidget(m_rootWidget);
  frame->setAutoFillBackground(true);
  rootLayout->addWidget(frame);
  m_frameLayout = tightLayout(frame);

  m_titleBar = new VxTitleBar(frame, this, m_rootWidget, maximizable);
  // Installed before the helper's filter, which Qt therefore asks first. The mouse events that the
  // helper consumes do not come through to the title bar here.
  this->installEventFilter(m_titleBar);
  m_frameLayout->addWidget(m_titleBar);
  m_titleBar->setObjectName(QStringLiteral("titleBar1"));

  m_clientWidget = new QWidget(frame);
  m_frameLayout->addWidget(m_clientWidget);
  m_clientLayout = new QVBoxLayout;
  m_clientWidget->setLayout(m_clientLayout);

  m_frameless = new VxFramelessHelper(this);
  m_frameless->setShadowWidth(shadowWidth);
  m_frameless->activateOn(this, m_rootWidget);
  m_frameless->setTitleHeight(static_cast<unsigned>(m_titleBar->height()));
  m_frameless->setWidgetResizable(true);
  m_frameless->setWidgetMovable(true);
  m_frameless->setRubberBandOnMove(false);
  m_frameless->setRubberBandOnResize(false);

  // The helper is both captured and the connection's context, so the connection ends with it. It
  // keeps the draggable title zone in step with the bar when its height changes.
  VxFramelessHelper* frameless = m_frameless;
  QObject::connect(m_titleBar, &VxTitleBar::HeightChanged, frameless,
                   [frameless](int height) { frameless->setTitleHeight(static_cast<unsigned>(height)); });
}

template <class Base>
VxShadowWindow<Base>::~VxShadowWindow() = default;

template <class Base>
QWidget* VxShadowWindow<Base>::rootWidget() const {
  return m_rootWidget;
}

template <class Base>
QWidget* VxShadowWindow<Base>::clientWidget() const {
  return m_clientWidget;
}

template <class Base>
QLayout* VxShadowWindow<Base>::clientLayout() const {
  return m_clientLayout;
}

template <class Base>
VxTitleBar* VxShadowWindow<Base>::titleBar() const {
  return m_titleBar;
}

template <class Base>
void VxShadowWindow<Base>::setClientWidget(QWidget* widget) {
  vxwidget::replaceClientWidget(m_frameLayout, m_clientWidget, m_clientLayout, widget);
}

template <class Base>
void VxShadowWindow<Base>::setMovable(bool movable) {
  m_frameless->setWidgetMovable(movable);
}

template <class Base>
void VxShadowWindow<Base>::setResizable(bool resizable) {
  m_frameless->setWidgetResizable(resizable);
}

template <class Base>
void VxShadowWindow<Base>::setRubberBandOnMove(bool on) {
  m_frameless->setRubberBandOnMove(on);
}

template <class Base>
void VxShadowWindow<Base>::setRubberBandOnResize(bool on) {
  m_frameless->setRubberBandOnResize(on);
}

template <class Base>
void VxShadowWindow<Base>::setTitleBarHeight(int height) {
  vxwidget::setTitleBarHeight(m_titleBar, m_frameless, height);
}

template <class Base>
QSize VxShadowWindow<Base>::oldSize() const {
  return m_titleBar->oldSize();
}

// The member functions are defined in this file, so other source files can link only against the
// bases instantiated here. A further base needs its own line.
template class VxShadowWindow<QWidget>;
template class VxShadowWindow<QDialog>;

VxCustomWindow::VxCustomWindow(QWidget* parent) : VxShadowWindow<QWidget>(true, kWindowShadow, parent) {
  if (parent) {
    setWindowTitle(parent->windowTitle());
    setWindowIcon(parent->windowIcon());
  }
  // The size includes the shadow: 800 by 600 with 20 on each side leaves 760 by 560 for title bar
  // and client area.
  resize(kWindowSize);
}

VxCustomWindow::~VxCustomWindow() = default;

QyCustomDialog::QyCustomDialog(QWidget* parent) : VxShadowWindow<QDialog>(false, kDialogShadow, parent) {
  if (parent) setWindowIcon(parent->windowIcon());
  setWindowTitle(QStringLiteral("Custom Dialog"));
  resize(kDialogSize);
  // Has to come after the base constructor, which turns resizing on.
  setResizable(false);
  titleBar()->setMinimumVisible(false);
  titleBar()->setMaximumVisible(false);
  // show() leaves the other windows usable, while exec() still runs the dialog as modal.
  setModal(false);
}

QyCustomDialog::~QyCustomDialog() = default;
