// vxvipHost: plays the player's part for the membership plug-in. It loads the plug-in, then runs
// the steps of its command line one after another, a quarter second apart, and prints every
// message of the plug-in and every state asked for as one JSON line on standard output.
//
//   vxvipHost <plug-in path> <step>...
//   steps: create=<json>  show=<json>  front  max  resume  closeWindow  destroy  query  state
//          close (the user closes the window)  loadstart  loadend (the main frame)
//          page=<module>|<argument json> (the page calls native code)  drag=<x>,<y>,<w>,<h>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "QCefViewWidget.h"
#include "VipHost.h"
#include "framework/base/Log.h"
#include "vxplatform/display.h"

namespace {

void print(const QJsonObject& line) {
  std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
}

// Runs one step; false (with a line saying why) when it cannot.
bool runStep(VipHost& host, const QString& step) {
  const QString name = step.section('=', 0, 0);
  const QString value = step.section('=', 1);
  QCefViewWidget* view = VipHost::view();
  if (name == "create") {
    host.create(value);
  } else if (name == "show") {
    host.showWindow(value);
  } else if (name == "front") {
    host.bringToFront();
  } else if (name == "max") {
    host.raiseMaximize();
  } else if (name == "resume") {
    host.raiseRestore();
  } else if (name == "closeWindow") {
    host.closeWindow();
  } else if (name == "destroy") {
    host.destroy();
  } else if (name == "query") {
    const QPair<int, QVariant> state = host.plugin()->queryState();
    print({{"query", QJsonObject{{"first", state.first}, {"valid", state.second.isValid()}}}});
  } else if (name == "state") {
    print({{"state", VipHost::state()}});
  } else if (name == "close" && VipHost::membershipWindow()) {
    VipHost::membershipWindow()->close();
  } else if (name == "loadstart" && view) {
    view->raiseLoadStart(1, true);
  } else if (name == "loadend" && view) {
    view->raiseLoadEnd(1, true);
  } else if (name == "page" && view) {
    const QJsonDocument arg = QJsonDocument::fromJson(value.section('|', 1).toUtf8());
    const bool handled = view->raisePageCall(value.section('|', 0, 0), {arg.object().toVariantMap()});
    print({{"page", QJsonObject{{"handled", handled}}}});
  } else if (name == "drag" && view) {
    const QStringList n = value.split(',');
    if (n.size() != 4) return false;
    view->raiseDraggableRegions(QRegion(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()), QRegion());
  } else {
    print({{"error", "cannot run " + step}});
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vxplatform::requireDisplay("vxvipHost")) return 1;
  QApplication app(argc, argv);
  // The host lives on when the plug-in deletes its windows.
  app.setQuitOnLastWindowClosed(false);
  Log::getInstance().init("vxvipHost", L"logs/vxvipHost.dat");
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: vxvipHost <plug-in path> <step>...\n");
    return 2;
  }
  VipHost host;
  QObject::connect(&host, &VipHost::messageReceived, [](const VXPluginMetaData& meta) { print({{"msg", toJson(meta)}}); });
  if (!host.load(args.takeFirst())) {
    print({{"error", host.errorString()}});
    return 1;
  }
  print({{"loaded", host.metaData()}});

  int exitCode = 0;
  QTimer timer;
  timer.setInterval(250);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (args.isEmpty()) {
      timer.stop();
      app.exit(exitCode);
      return;
    }
    if (!runStep(host, args.takeFirst())) exitCode = 1;
  });
  timer.start();
  const int code = app.exec();
  // The plug-in's object goes before the application; its window with it.
  delete host.instance();
  return code;
}
