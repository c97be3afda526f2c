/*
 * Shows a web page in a frameless, translucent window and joins it to the host's script bridge.
 * initWithParams builds the browser and the loading page, and from then on the browser's signals
 * drive the slots. Each load start injects the bridge script into the loading frame, and a load
 * end turns the stack to the page. Calls from the page go through handleCefViewEvent to the shared
 * delegate manager, where the constructor registers a delegate and the destructor removes it under
 * the same key.
 */
#include "VipWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "QCefViewWidget.h"
#include "VipCefWidgetDelegate.h"
#include "VipMessages.h"
#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/utils/SystemUtil.h"
#include "framework/utils/WndUtil.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/widget/CommonLoading.h"

namespace {
const char kDelegateKey[] = "vipCef";
}

VipWindow::VipWindow(QWidget* parent) : VxWidget(parent) {
  LOG_INFO("alloc");
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground, true);
  // Closing this window, even as the last one visible, must not end the host application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(PAGE_TITLE_VIP);
  setObjectName("vip");
  setWindowIcon(QIcon(":/res/vexo.ico"));

  auto* delegate = new VipCefWidgetDelegate(this, kDelegateKey);
  VXCefDelegateMgr* mgr = VXCefDelegateMgr::getInstance();
  mgr->addDelegate(kDelegateKey, delegate);
  // A delegate already registered under the key stays; ours was not taken.
  if (mgr->getContainerWidget(kDelegateKey) != this) delete delegate;
}

VipWindow::~VipWindow() {
  LOG_INFO("dealloc");
  VXCefDelegateMgr::getInstance()->removeDelegate(kDelegateKey);
}

void VipWindow::initWithParams(const QString& params) {
  // Text that parses to a JSON array is not null but gives an empty object, so the url is then
  // empty and the colour falls back to the default.
  const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8());
  if (doc.isNull()) return;
  const QJsonObject obj = doc.object();
  const QString pageUrl = obj.value("url").toString();
  QString color = JsonFieldRule::textField(obj, "backgroundColor");
  if (color.isEmpty()) color = "#181818";

  // The url is read only while the browser is being built; a later call with another url keeps the
  // page that is there.
  if (!cefWidget) {
    QCefSetting setting;
    setting.setWindowlessFrameRate(60);
    setting.setBackgroundColor(Qt::transparent);
    url = pageUrl;
    cefWidget = new QCefViewWidget(url, &setting, this);
    connect(cefWidget, &QCefViewWidget::onLoadEndEvt, this, &VipWindow::onCefViewLoadEndEvt);
    connect(cefWidget, &QCefViewWidget::onLoadStartEvt, this, &VipWindow::onCefViewLoadStartEvt);
    connect(cefWidget, &QCefViewWidget::onHandleCefViewEvt, this, &VipWindow::handleCefViewEvent);
    connect(cefWidget, &QCefView::draggableRegionChanged, this, &VipWindow::onDraggableRegionChanged);

    loading = new CommonLoading(this);
    loading->start();

    stack = new QStackedWidget(this);
    // The order fixes the indexes: 0 is the loading page, 1 the browser, and onCefViewLoadEndEvt
    // switches by number.
    stack->addWidget(loading);
    stack->addWidget(cefWidget);
    stack->setCurrentIndex(0);

    layout = new QVBoxLayout(this);
    layout->addWidget(stack);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
  }

  setStyleSheet(QString("background-color: %1;").arg(color));
  const double f = SystemUtil::getDpiFixFactor();
  // The cast cuts the fraction: a width of 801 at a factor of 1.25 becomes 1001.
  resize(int(width() * f), int(height() * f));
}

QCefViewWidget* VipWindow::getCefWidget() { return cefWidget; }

void VipWindow::resizePageZoomLevel() {
  if (!cefWidget) return;
  cefWidget->setPageZoom(SystemUtil::getZoomLevelFactor(SystemUtil::getMainWidgetZoom()));
}

void VipWindow::showForeground() {
  show();
  // Set and then cleared, in this order; the other way round the window would stay above all
  // others.
  WndUtil::setTopMost(windowTitle(), true, geometry());
  WndUtil::setTopMost(windowTitle(), false, geometry());
}

void VipWindow::closeEvent(QCloseEvent* event) {
  VxWidget::closeEvent(event);
  vipmsg::requestClose();
}

void VipWindow::onCefViewLoadEndEvt(int, qint64, bool, int) {
  // Frame and status code are not looked at, so a load that ends with an HTTP error also replaces
  // the loading page.
  stack->setCurrentIndex(1);
  loading->stop();
  layout->update();
}

void VipWindow::onCefViewLoadStartEvt(int, qint64 frameId, bool, int) {
  const QString path =
      QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(WEBRES_JSBRIDGE_MAC));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    LOG_INFO("%s not Exist!", path.toUtf8().constData());
    return;
  }
  const QString script = QString::fromUtf8(file.readAll());
  LOG_INFO("out size = %d", int(script.size()));
  // A new document starts with a fresh script context, so the bridge has to be run again at each
  // load start, in the frame that reported it.
  const bool ok = cefWidget->executeJavascript(frameId, script, QString());
  LOG_INFO("executeJavascript jsbridge_mac, suc = %d", ok ? 1 : 0);
}

void VipWindow::handleCefViewEvent(const QString& method, const QList<QVariant>& arguments, bool& bHandle) {
  VXCefDelegateMgr::getInstance()->exec(kDelegateKey, method, arguments, bHandle);
}

// Passes both regions on unchanged, so a listener needs only the window and not the browser
// widget.
void VipWindow::onDraggableRegionChanged(const QRegion& draggableRegion, const QRegion& nonDraggableRegion) {
  emit draggableRegionChanged(draggableRegion, nonDraggableRegion);
}
