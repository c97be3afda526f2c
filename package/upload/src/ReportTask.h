#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

struct RequestTask;

// One HTTP request built from an address, a query and a request kind; the job ends with the
// bus event "EvtAppExit" once the request has ended or could not be started.
class ReportTask : public QObject {
  Q_OBJECT

 public:
  ReportTask();
  ~ReportTask() override;

  void upload(QString address, QString query, int requestType);

  // The data folder of the running job's source, with a trailing separator.
  static QString dataFolder();
  static void raiseAppExit();

 protected:
  // upload with a step that runs after a successful answer.
  void sendRequest(const QString& address, const QString& query, int requestType, std::function<void()> onSuccess);
  // Starts the request and returns its id. Its result is logged, onSuccess runs after a successful
  // single request, and then, in every case, "EvtAppExit" is raised; at once (id 0) when it cannot start.
  static quint64 startWatched(RequestTask& task, bool logBody, std::function<void()> onSuccess);

  quint64 m_requestId = 0;
};

// The feedback package: logs (and crash reports) packed by vexoTools and uploaded as a form.
class ReportFeedbackTask : public ReportTask {
  Q_OBJECT

 public:
  ReportFeedbackTask();
  ~ReportFeedbackTask() override;

  void uploadFeedback(QString reportQuery, bool withCrashReports);
  bool makeZip(QString packagePath, QString rootFolder, QString inputFolder);

 private:
  quint64 m_uploadId = 0;
};

// The queued player-error events of the "event" folder, joined and sent to the log dispatcher.
class ReportPlayerErrTask : public ReportTask {
  Q_OBJECT

 public:
  ReportPlayerErrTask();
  ~ReportPlayerErrTask() override;

  int upload(QString reportQuery);
  QByteArray readEventFiles(const std::string& folder);

 private:
  QStringList m_readFiles;
};
