#pragma once

#include <QList>
#include <QRegion>
#include <QString>
#include <QVariant>

#include "VxWidget.h"

class CommonLoading;
class QCefViewWidget;
class QStackedWidget;
class QVBoxLayout;

// The membership window: the browser view behind a loading page shown until the page has loaded.
// Its page's calls go to the page bridge under the key "vipCef".
class Q_DECL_EXPORT VipWindow : public VxWidget {
  Q_OBJECT

 public:
  explicit VipWindow(QWidget* parent = nullptr);
  ~VipWindow() override;

  // Builds the content on the first call (url and background colour from the JSON text); every
  // call sets the colour and scales the current size by the DPI factor. Text that is not JSON
  // changes nothing.
  void initWithParams(const QString& params);
  // Null before the first initWithParams.
  QCefViewWidget* getCefWidget();
  // The page zoom from the host's main-widget zoom.
  void resizePageZoomLevel();
  // Shows the window and brings it to the front without keeping it top-most.
  void showForeground();

 signals:
  void draggableRegionChanged(const QRegion& draggableRegion, const QRegion& nonDraggableRegion);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void onCefViewLoadEndEvt(int browserId, qint64 frameId, bool isMainFrame, int httpStatusCode);
  void onCefViewLoadStartEvt(int browserId, qint64 frameId, bool isMainFrame, int transitionType);
  void handleCefViewEvent(const QString& method, const QList<QVariant>& arguments, bool& bHandle);
  virtual void onDraggableRegionChanged(const QRegion& draggableRegion, const QRegion& nonDraggableRegion);

 private:
  QVBoxLayout* layout = nullptr;
  QCefViewWidget* cefWidget = nullptr;
  QStackedWidget* stack = nullptr;
  CommonLoading* loading = nullptr;
  QString url;
};
