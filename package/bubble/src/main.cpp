#include <QApplication>
#include <QString>
#include <string>

#include "Application.h"
#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/UrlForLog.h"
#include "framework/vexo/VexoAppProxy.h"
#include "framework/utils/StringUtil.h"
#include "win/objbase.h"
#include "win/types.h"
#include "win/winmain.h"
#include "vxplatform/display.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  // The command line is one JSON message: it is kept exactly as handed over.
  vxprocess::endOnStopSignals([]() { Application::instance()->exitProgram(); });
  const std::string cmd = lpCmdLine ? lpCmdLine : "";
  Log::getInstance().init("bubbles", L"logs/bubbles.dat");
  LOG_INFO("winmain enter, cmd = %s", UrlForLog::text(QString::fromStdString(cmd)).toUtf8().constData());
  VexoAppProxy::applySettingsProxy();
  const std::wstring message = StringUtil::stringToWstring(cmd);
  if (FAILED(CoInitialize(nullptr))) return 0;
  if (!vxplatform::requireDisplay("vxBubble")) {
    LOG_ERROR("no display to show the notice on, exit");
    return 1;
  }

  // A fixed argument list keeps the notice text away from Qt's own option parsing.
  int argc = 1;
  char arg0[] = "bubbles.exe";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  Application* bubble = Application::instance();
  bubble->exec(QString::fromStdWString(message));
  if (bubble->exitRequested()) {
    // Ended before the loop (live entry): the window that was being built goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
  }
  return app.exec();
}
