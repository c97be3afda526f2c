// vexoUpload: one job per start, chosen by --act; exit code 0 after every job, 1 for a rejected command line,
// 2 for a feedback job whose upload was lost.
#include <QApplication>

#include "Application.h"
#include "UploadCommandLine.h"
#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/NetworkMgr.h"
#include "framework/vexo/VexoAppProxy.h"
#include "vxplatform/display.h"

int main(int argc, char* argv[]) {
  if (const int code = readUploadCommandLine(argc, argv); code >= 0) return code;
  vxprocess::endOnStopSignals([]() { Application::getInstance()->exitProgram(); });
  vxplatform::useOffscreenWithoutDisplay();
  Log::getInstance().init("upload", L"logs/upload.dat");
  NetworkMgr::initialize();
  LOG_DEBUG("START");
  VexoAppProxy::applySettingsProxy();

  QApplication app(argc, argv);
  Application::getInstance()->exec();
  return app.exec();
}
