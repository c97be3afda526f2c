#pragma once

#include <QJsonObject>
#include <QList>
#include <QRegion>
#include <QString>
#include <QWidget>

#include "QCefSetting.h"

// A browser view. Here it loads nothing: it paints a placeholder with its address, and what a page
// would do is raised by the test controls below.
class QCEFVIEW_EXPORT QCefView : public QWidget {
  Q_OBJECT

 public:
  struct Script {
    qint64 frameId;
    QString code;
    QString url;
  };
  struct PageEvent {
    QString event;
    QJsonObject body;
    bool flag;
  };

  QCefView(const QString& url, const QCefSetting* setting, QWidget* parent = nullptr);
  ~QCefView() override;

  // Runs a script in a frame; the answer is the one set with setExecuteResult (true by default).
  bool executeJavascript(qint64 frameId, const QString& code, const QString& url);

  // Test controls and what the view has seen.
  QString url() const { return m_url; }
  const QCefSetting& setting() const { return m_setting; }
  const QList<Script>& scripts() const { return m_scripts; }
  const QList<PageEvent>& pageEvents() const { return m_events; }
  void setExecuteResult(bool result) { m_executeResult = result; }
  // The page reports its draggable and non-draggable regions (page pixels).
  void raiseDraggableRegions(const QRegion& draggable, const QRegion& nonDraggable);
  // An event delivered to the page (QJs2NativeOperation::notifyH5).
  void deliverToPage(const QString& event, const QJsonObject& body, bool flag);

 signals:
  void draggableRegionChanged(const QRegion& draggableRegion, const QRegion& nonDraggableRegion);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_url;
  QCefSetting m_setting;
  QList<Script> m_scripts;
  QList<PageEvent> m_events;
  bool m_executeResult = true;
};
