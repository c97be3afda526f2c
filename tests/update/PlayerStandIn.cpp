// The player's side of vexoUpdate's channel, for tests and the demo: hosts the LPCInterface source on the
// player's node, prints every message it receives and sends every line it reads from its standard input.
//
// Standard output, one line each, flushed at once:
//   listening <node url>    the source is up
//   received <message>      a message from vexoUpdate
//   sent <message>          a line of the standard input sent to vexoUpdate
// A line "quit" ends the program; empty lines are skipped.
#include <QCoreApplication>
#include <QMetaObject>
#include <QRemoteObjectHost>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "rep_LPCInterface_source.h"
#include "vxplatform/local_channel.h"

namespace {

// The player listens under its user's own name of the channel.
QString nodeUrl() {
  return QStringLiteral("local:") + QString::fromStdString(vxplatform::userLocalSocketName("vexo_interfaces_v8"));
}

void printLine(const char* kind, const QString& text) {
  std::printf("%s %s\n", kind, text.toUtf8().constData());
  std::fflush(stdout);
}

class PlayerSource : public LPCInterfaceSimpleSource {
 public:
  void onMessage(QString msg) override { printLine("received", msg); }

  void send(const QString& msg) {
    printLine("sent", msg);
    emit sigMessage(msg);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  PlayerSource source;
  QRemoteObjectHost host;
  const QString url = nodeUrl();
  if (!host.setHostUrl(QUrl(url)) || !host.enableRemoting(&source)) {
    std::fprintf(stderr, "cannot host %s\n", url.toUtf8().constData());
    return 1;
  }
  printLine("listening", url);

  // Lines are read on a thread of their own and sent from the main thread.
  std::thread reader([&app, &source] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const QString text = QString::fromStdString(line).trimmed();
      if (text.isEmpty()) continue;
      if (text == QLatin1String("quit")) {
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
      }
      QMetaObject::invokeMethod(&source, [&source, text] { source.send(text); }, Qt::QueuedConnection);
    }
  });
  reader.detach();
  return app.exec();
}
