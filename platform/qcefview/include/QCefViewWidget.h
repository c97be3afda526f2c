#pragma once

#include <QList>
#include <QVariant>

#include "QCefView.h"

// The client's browser view: the browser's load events and page calls as signals.
class QCEFVIEW_EXPORT QCefViewWidget : public QCefView {
  Q_OBJECT

 public:
  QCefViewWidget(const QString& url, const QCefSetting* setting, QWidget* parent = nullptr);
  ~QCefViewWidget() override;

  void setPageZoom(double level) { m_zoom = level; }
  double pageZoom() const { return m_zoom; }

  // Test controls: a frame starts or ends loading; the page calls native code (answers the handled
  // flag, which starts false, as the listeners left it).
  void raiseLoadStart(qint64 frameId, bool isMainFrame, int transitionType = 0);
  void raiseLoadEnd(qint64 frameId, bool isMainFrame, int httpStatusCode = 200);
  bool raisePageCall(const QString& method, const QList<QVariant>& arguments);

 signals:
  void onLoadStartEvt(int browserId, qint64 frameId, bool isMainFrame, int transitionType);
  void onLoadEndEvt(int browserId, qint64 frameId, bool isMainFrame, int httpStatusCode);
  void onHandleCefViewEvt(const QString& method, const QList<QVariant>& arguments, bool& bHandle);

 private:
  double m_zoom = 0.0;
  int m_browserId;
};
