#include "framework/vexo/VexoAppProxy.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include "framework/vexo/VexoAppIniCfg.h"

void VexoAppProxy::applySettingsProxy() {
  if (VexoAppIniCfg::getInstance()->isEnableHttpAgent()) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 8888));
    return;
  }
  // Otherwise the system's proxy, as the platform reads it (on Linux http_proxy, https_proxy and no_proxy).
  QNetworkProxyFactory::setUseSystemConfiguration(true);
}
