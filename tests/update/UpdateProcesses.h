#pragma once
// The programs of the update tests as processes: the environment they share and the stand-in player.
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "support/TestEnv.h"

namespace updatetest {

// Both programs find the player's node in this folder (the local socket's folder is the temporary folder).
inline QProcessEnvironment programEnvironment(const QString& socketFolder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The channel's socket is named per user in the temporary folder, one per test, not in a runtime folder.
  env.insert("TMPDIR", socketFolder);
  env.remove("XDG_RUNTIME_DIR");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// The stand-in player as a process: its output lines are collected, lines written to it are sent.
class Player {
 public:
  explicit Player(const QString& socketFolder) {
    m_process.setProcessEnvironment(programEnvironment(socketFolder));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
      while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    });
  }
  ~Player() {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
  bool start() {
    m_process.start(VX_PLAYER, QStringList());
    const QString url = "listening local:vexo_interfaces_v8-" + QString::number(::geteuid());
    return vxtest::waitUntil([this, url] { return m_lines.contains(url); }, 20000);
  }
  void send(const QString& message) {
    m_process.write(message.toUtf8() + "\n");
    m_process.waitForBytesWritten(5000);
  }
  // The messages received from vexoUpdate so far.
  QStringList received() const {
    QStringList out;
    for (const QString& line : m_lines)
      if (line.startsWith("received ")) out << line.mid(9);
    return out;
  }
  // Received messages of that act, as objects.
  QList<QJsonObject> receivedOf(const QString& act) const {
    QList<QJsonObject> out;
    for (const QString& text : received()) {
      const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
      if (message.value("act").toString() == act) out << message;
    }
    return out;
  }

 private:
  QProcess m_process;
  QStringList m_lines;
};

}  // namespace updatetest
