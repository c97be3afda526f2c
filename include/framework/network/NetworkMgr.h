#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/vxCommonGlobal.h"

class NetworkMgrPrivate;
class NetworkProgressEvent;
struct RetryConfig;

// The process's request manager: ids, replies, a pool of workers, retries on pending URLs, stops and progress.
class VXCOMMON_EXPORT NetworkMgr : public QObject {
  Q_OBJECT

 public:
  static NetworkMgr* getInstance();
  static void initialize();
  static void unInitialize();
  static void deleteInstance();
  static bool isInitialized();
  static bool isInstantiated();

  // Starts a request; fills in the record's id and URL list. Null when refused.
  NetworkReply* addRequest(RequestTask& task);
  void stopRequest(quint64 id);
  void stopAllRequest();
  bool setMaxThreadCount(int count);
  int maxThreadCount() const;

  // Starts every record as a member of a new batch sharing one reply; sets batchId (0 when nothing started).
  NetworkReply* addBatchRequest(QVector<RequestTask>& tasks, quint64& batchId);
  // Cancels a batch: its members stop and its reply emits one cancellation record.
  void stopBatchRequests(quint64 batchId);
  // Creates or updates the master and backup hosts that addRequest tries (JSON text).
  void addRetryConfig(const QString& json);
  // Appends the backup URLs of `host` ("scheme://host") to `list`; false when it has none.
  bool getRetryDomains(const QString& host, QStringList* list);

 signals:
  void errorMessage(const QString& error);
  void downloadProgress(quint64 uiRequestId, qint64 iBytesDownload, qint64 iBytesTotal);
  void uploadProgress(quint64 uiRequestId, qint64 iBytesUpload, qint64 iBytesTotal);
  void batchRequestFinished(quint64 uiBatchId, bool bAllSuccess);
  void batchDownloadProgress(quint64 uiBatchId, qint64 iBytesDownload);
  void batchUploadProgress(quint64 uiBatchId, qint64 iBytesUpload);

 private:
  explicit NetworkMgr(QObject* parent = nullptr);
  ~NetworkMgr() override;
  NetworkMgr(const NetworkMgr&) = delete;
  NetworkMgr& operator=(const NetworkMgr&) = delete;

  NetworkMgrPrivate* d_func() { return d_ptr; }
  const NetworkMgrPrivate* d_func() const { return d_ptr; }

  void init();
  void fini();
  bool startAsRunnable(const RequestTask& task);
  void updateProgress(quint64 uiRequestId, quint64 uiBatchId, qint64 iBytesDone, qint64 iBytesTotal,
                      bool bDownload);
  bool event(QEvent* e) override;

  static quint64 nextRequestId();
  // Puts the master and backup URLs of the request's host into its pending URLs.
  void appendRetryUrls(RequestTask& task);
  // The reply of the batch that `task` belongs to, and whether its result ends the batch.
  std::shared_ptr<NetworkReply> takeBatchReply(const RequestTask& task, bool& batchEnds);
  // What follows a batch member's result: the batch's end and the stop of the rest.
  void finishBatchMember(const RequestTask& task, bool delivered, bool batchEnds);
  void updateBatchProgress(quint64 uiRequestId, quint64 uiBatchId, qint64 iBytesDone, bool bDownload);

  // Posts a progress event to the instance while it exists; the event is dropped otherwise.
  static void postProgressEvent(NetworkProgressEvent* e);

 private slots:
  void onRequestFinished(const RequestTask& result);

 private:
  NetworkMgrPrivate* d_ptr;
  QSharedPointer<RetryConfig> m_pRetryConfig;

  friend class NetworkMgrPrivate;
  friend class NetworkReq;
  friend class NetworkRunnable;
};
