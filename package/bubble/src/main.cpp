#include <QApplication>
#include <QString>
#include <string>

#include "Application.h"
#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"
#include "framework/base/ProgramCommandLine.h"
#include "framework/network/UrlForLog.h"
#include "framework/vexo/VexoAppProxy.h"
#include "framework/utils/StringUtil.h"
#include "win/objbase.h"
#include "win/types.h"
#include "win/winmain.h"
#include "vxplatform/display.h"

namespace {

const char kUsage[] =
    "Usage: vxBubble [--verbose] '<notice message>'\n"
    "Shows one notice in a small window at the right edge of the screen; the player starts it once per notice.\n"
    "The message is one JSON object: {\"msg_type\": 88005 (push), 20002 (booked title airing), 21001 (video notice)\n"
    "or 85200 (live entry), \"data\": {...}}. A message that shows nothing ends with exit code 0.\n"
    "Its log is logs/bubbles.dat in the data folder.\n"
    "\n"
    "Options, before the message:\n"
    "  -h, --help  this text\n"
    "  --version   the version of the build\n"
    "  --verbose   every log line also on standard error (or VX_VERBOSE=1); otherwise warnings and errors only";

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  // The command line is one JSON message: it is kept exactly as handed over, after the options in front of it.
  std::string cmd = lpCmdLine ? lpCmdLine : "";
  if (const int code = vxstart::readOptionsBeforeText("vxBubble", cmd, {"vxBubble", kUsage, 0, {}}); code >= 0)
    return code;
  vxprocess::endOnStopSignals([]() { Application::instance()->exitProgram(); });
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
