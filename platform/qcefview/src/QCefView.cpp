/*
 * Records what native code sends to a page and raises page behaviour as signals. Scripts and page
 * events are appended to lists that callers read back, while the raise methods emit straight to
 * the connected slots.
 */
#include <QPainter>

#include "QCefViewWidget.h"
#include "QJs2NativeOperation.h"

QCefView::QCefView(const QString& url, const QCefSetting* setting, QWidget* parent) : QWidget(parent), m_url(url) {
  // Without a setting the defaults of QCefSetting stay in force.
  if (setting) m_setting = *setting;
}

QCefView::~QCefView() = default;

bool QCefView::executeJavascript(qint64 frameId, const QString& code, const QString& url) {
  m_scripts.append({frameId, code, url});
  return m_executeResult;
}

void QCefView::raiseDraggableRegions(const QRegion& draggable, const QRegion& nonDraggable) {
  emit draggableRegionChanged(draggable, nonDraggable);
}

void QCefView::deliverToPage(const QString& event, const QJsonObject& body, bool flag) {
  m_events.append({event, body, flag});
}

void QCefView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x26, 0x2a, 0x33));
  painter.setPen(QColor(0x9a, 0xa4, 0xb5));
  // The outline is one pixel larger than its rectangle: at width 100 it covers 8 to 91, leaving 8
  // on both sides.
  painter.drawRect(rect().adjusted(8, 8, -9, -9));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("page\n") + m_url);
}

namespace {
int nextBrowserId() {
  static int id = 0;
  // Ids start at 1 and are not reused when a view goes.
  return ++id;
}
}  // namespace

QCefViewWidget::QCefViewWidget(const QString& url, const QCefSetting* setting, QWidget* parent)
    : QCefView(url, setting, parent), m_browserId(nextBrowserId()) {}

QCefViewWidget::~QCefViewWidget() = default;

void QCefViewWidget::raiseLoadStart(qint64 frameId, bool isMainFrame, int transitionType) {
  emit onLoadStartEvt(m_browserId, frameId, isMainFrame, transitionType);
}

void QCefViewWidget::raiseLoadEnd(qint64 frameId, bool isMainFrame, int httpStatusCode) {
  emit onLoadEndEvt(m_browserId, frameId, isMainFrame, httpStatusCode);
}

bool QCefViewWidget::raisePageCall(const QString& method, const QList<QVariant>& arguments) {
  bool handled = false;
  // Listeners write through the reference, so they must run before emit returns, as direct
  // connections do.
  emit onHandleCefViewEvt(method, arguments, handled);
  return handled;
}

bool QJs2NativeOperation::notifyH5(const QString& event, const QJsonObject& body, QCefViewWidget* view, bool flag) {
  if (!view) return false;
  view->deliverToPage(event, body, flag);
  return true;
}
