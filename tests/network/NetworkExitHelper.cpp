// Starts a request that the server answers late, then leaves main (at once, or when a line arrives on the standard
// input, which the test sends once the server has the request): the network layer is released at process exit,
// after the application object and the task threads are gone.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <string>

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
    // The application ends after this many milliseconds (argument 2), or on a line of input ("input"), the
    // request still in flight.
    QSocketNotifier input(0, QSocketNotifier::Read);
    if (argc > 2 && std::string(argv[2]) == "input") {
      QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    } else {
      input.setEnabled(false);
      QTimer::singleShot(argc > 2 ? std::atoi(argv[2]) : 0, &app, &QCoreApplication::quit);
    }
    app.exec();
  }
  return 0;
}
