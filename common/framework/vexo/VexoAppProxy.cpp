#include "framework/vexo/VexoAppProxy.h"

#include <QNetworkProxy>

#include "framework/vexo/VexoAppIniCfg.h"

void VexoAppProxy::applySettingsProxy() {
  if (VexoAppIniCfg::getInstance()->isEnableHttpAgent())
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 8888));
  else
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}
