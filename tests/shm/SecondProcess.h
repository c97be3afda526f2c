#pragma once
// Runs the helper program of these tests as a second process.

#include <QProcess>
#include <QStringList>

namespace shmtest {

class SecondProcess {
 public:
  explicit SecondProcess(const QStringList& args) {
    m_process.setProgram(QStringLiteral(SHM_HELPER_PATH));
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (m_process.waitForStarted(20000)) m_pid = m_process.processId();
  }
  ~SecondProcess() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }
  // Waits for the helper's "ready" line.
  bool waitReady() {
    while (!m_process.canReadLine()) {
      if (!m_process.waitForReadyRead(20000)) return false;
    }
    return m_process.readLine().trimmed() == "ready";
  }
  // The exit code once the helper ended normally, -1 otherwise.
  int finish() {
    if (!m_process.waitForFinished(20000)) return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
  }
  qint64 pid() const { return m_pid; }

 private:
  QProcess m_process;
  qint64 m_pid = 0;
};

}  // namespace shmtest
