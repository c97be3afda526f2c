#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <functional>
#include <string>

struct RequestTask;

namespace reportquery {
// The query text as the caller wrote it, ready for a URL: its escapes ("%" and two hex digits) and the characters
// a query holds as they are stay; every other byte of its UTF-8 ("#", blanks, a lone "%", non-ASCII) is escaped.
QByteArray encodeQuery(const QString& query);
// The address with that encoded query, taken as it is.
QUrl withQuery(const QString& address, const QByteArray& encodedQuery);
}  // namespace reportquery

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
  static quint64 startWatched(RequestTask& task, bool logBody, std::function<void()> onSuccess,
                              std::function<void()> onFailure = nullptr);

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

// The queued player-error events of the "event" folder, sent to the log dispatcher in the query's "data" field:
// in one request when they fit, else in as many as needed, one after another. The files of a request the server
// accepted are removed; an event that fits no request alone is moved aside, out of the way of the others.
class ReportPlayerErrTask : public ReportTask {
  Q_OBJECT

 public:
  // The longest request line a request of the events may make (servers refuse longer ones; nginx's limit is 8 KB).
  static const int kMaxRequestLineBytes = 8000;
  // The folder beside "event" that holds the events too large to send.
  static constexpr const char* kSetAsideFolder = "event_toolarge";

  ReportPlayerErrTask();
  ~ReportPlayerErrTask() override;

  int upload(QString reportQuery);
  QByteArray readEventFiles(const std::string& folder);

 private:
  struct EventFile {
    QString name;
    QByteArray bytes;
  };
  struct Batch {
    QByteArray data;   // the percent-encoded events
    QList<int> files;  // indexes into m_events
  };
  void planBatches();
  void setAside(const QString& name, int encodedSize);
  void sendNextBatch();
  void removeDelivered(const QList<int>& files);

  QStringList m_readFiles;
  QList<EventFile> m_events;
  QString m_eventFolder;
  QString m_dispatcher;
  QByteArray m_prefix;  // the address with the report query and "&data=", encoded
  QList<Batch> m_batches;
  int m_nextBatch = 0;
};
