// vexoUpdate: runs beside the player, checks for client updates and reports to the player over its channel.
#include <QApplication>

#include "Application.h"
#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"
#include "framework/base/ProgramCommandLine.h"
#include "framework/network/NetworkMgr.h"
#include "framework/vexo/VexoAppProxy.h"
#include "vxplatform/display.h"
#include "win/error.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace {

const wchar_t kSingleInstanceMutex[] = L"vexoUpdate_74B72E63-5510-4AB8-9132-A680913755E0";

const char kUsage[] =
    "Usage: vexoUpdate [--verbose]\n"
    "Runs beside the player: checks for client updates and installs hot updates, polls the desktop-pet\n"
    "configuration, and tells the player over its channel. Ends when the player sends its exit message.\n"
    "One instance runs at a time. Its log is logs/update.dat in the data folder.\n"
    "\n"
    "Options:\n"
    "  -h, --help  this text\n"
    "  --version   the version of the build\n"
    "  --verbose   every log line also on standard error (or VX_VERBOSE=1); otherwise warnings and errors only";

}  // namespace

int main(int argc, char* argv[]) {
  if (const int code = vxstart::readCommandLine(argc, argv, {"vexoUpdate", kUsage}); code >= 0) return code;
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
