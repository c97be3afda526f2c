#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ReportFeedbackTask;
class ReportPlayerErrTask;

// The upload program's one job per start: command line, act dispatch and the exit step.
class Application : public QObject {
  Q_OBJECT

 public:
  static Application* getInstance();
  ~Application() override;

  void exec();
  void parseCmd(const QStringList& arguments, bool isLaunch);
  void exitProgram();
  // The job's upload was lost: the program ends with kJobFailedExitCode (a line in the log says why).
  void jobFailed() { m_exitCode = kJobFailedExitCode; }
  static constexpr int kJobFailedExitCode = 2;

  int source() const { return m_source; }
  int act() const { return m_act; }
  QString parameter() const { return m_parameter; }

 public slots:
  void onExit();

 private:
  Application();

  QSharedPointer<ReportFeedbackTask> m_feedbackTask;
  QSharedPointer<ReportPlayerErrTask> m_playerErrTask;
  int m_source = 1;
  int m_act = 0;
  int m_exitCode = 0;
  QString m_parameter;
};
