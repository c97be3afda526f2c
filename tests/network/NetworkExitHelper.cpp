// Starts a request that the server answers late, then leaves main (at once, or once it has been sent): the network layer is released at process
// exit, after the application object and the task threads are gone.
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::atexit([] { NetworkMgr::unInitialize(); });
  NetworkMgr::initialize();
  {
    QCoreApplication app(argc, argv);
    MThreadManager::getInstance();
    RequestTask task;
    task.nType = Get;
    task.url = QUrl(QString::fromLocal8Bit(argv[1]));
    task.nTimeoutSec = 30;
    if (!NetworkMgr::getInstance()->addRequest(task)) return 3;
    // The application ends after this many milliseconds (argument 2), the request still in flight.
    const int quitAfterMs = argc > 2 ? std::atoi(argv[2]) : 500;
    QTimer::singleShot(quitAfterMs, &app, &QCoreApplication::quit);
    app.exec();
  }
  return 0;
}
