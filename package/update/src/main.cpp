// vexoUpdate: runs beside the player, checks for client updates and reports to the player over its channel.
#include <QApplication>

#include "Application.h"
#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/NetworkMgr.h"
#include "framework/vexo/VexoAppProxy.h"
#include "vxplatform/display.h"
#include "win/error.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace {

const wchar_t kSingleInstanceMutex[] = L"vexoUpdate_74B72E63-5510-4AB8-9132-A680913755E0";

}  // namespace

int main(int argc, char* argv[]) {
  vxprocess::endOnStopSignals([]() { Application::getInstance()->exitProgram(); });
  vxplatform::useOffscreenWithoutDisplay();
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  NetworkMgr::initialize();
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

  Log::getInstance().init("update", L"logs/update.dat");
  LOG_DEBUG("START");

  VexoAppProxy::applySettingsProxy();

  QApplication app(argc, argv);

  SetLastError(ERROR_SUCCESS);
  HANDLE instanceMutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
  if (instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instanceMutex);
    NetworkMgr::unInitialize();
    return 0;
  }

  Application* application = Application::getInstance();
  application->start();
  const int code = app.exec();
  // Nothing that needs the application object outlives it.
  application->release();
  return code;
}
