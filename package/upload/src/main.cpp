// vexoUpload: one job per start, chosen by --act; exit code 0 after every job, 1 for a rejected command line.
#include <QApplication>
#include <QNetworkProxy>

#include "Application.h"
#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/vexo/VexoAppIniCfg.h"

int main(int argc, char* argv[]) {
  Log::getInstance().init("upload", L"logs/upload.dat");
  NetworkMgr::initialize();
  LOG_DEBUG("START");
  if (VexoAppIniCfg::getInstance()->isEnableHttpAgent())
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 8888));
  else
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

  QApplication app(argc, argv);
  Application::getInstance()->exec();
  return app.exec();
}
