#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/vxCommonGlobal.h"

class NetworkMgrPrivate;

// The process's request manager: ids, replies, a pool of workers, retries on pending URLs, stops and progress.
//
// The replies that addRequest and addBatchRequest return belong to the manager: never delete one. A reply lives
// on the manager's thread (the thread on which getInstance made the instance) and emits requestFinished there,
// always from the manager's event loop, never inside the call that returned it. So a caller on the manager's thread
// connects to requestFinished right after the call, and uses the reply only in that handler, or holds it in a
// QPointer (it is gone once the QPointer is null):
//  - the reply of addRequest emits once, with the final result (after any retries on the pending URLs), and is
//    destroyed as soon as that emission has returned;
//  - the reply of addBatchRequest emits once per member, and is destroyed as soon as the emission that ends
//    the batch has returned (the last member, or a failed member that aborts the batch); stopBatchRequests
//    emits one cancellation record on it and then destroys it;
//  - stopRequest (with its id), stopAllRequest, unInitialize and deleteInstance destroy replies that have not
//    emitted their result, without emitting.
// A handler connected with a queued connection still gets the record, but the reply may be gone by then. A
// caller on another thread must not touch the returned pointer after the call, since the reply may already be
// gone: requests whose result matters are made on the manager's thread.
class VXCOMMON_EXPORT NetworkMgr : public QObject {
  Q_OBJECT

 public:
  static NetworkMgr* getInstance();
  static void initialize();
  static void unInitialize();
  static void deleteInstance();
  static bool isInitialized();
  static bool isInstantiated();

  // Starts a request; fills in the record's id and URL list. Null when refused (before initialize, or without a
  // valid URL). How long the reply lives: see above.
  NetworkReply* addRequest(RequestTask& task);
  void stopRequest(quint64 id);
  void stopAllRequest();
  bool setMaxThreadCount(int count);
  int maxThreadCount() const;

  // Starts every record as a member of a new batch sharing one reply; sets batchId (0 when nothing started).
  // Null before initialize and for an empty list.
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

  bool event(QEvent* e) override;

 private slots:
  void onRequestFinished(const RequestTask& result);

 private:
  NetworkMgrPrivate* d_ptr;

  friend class NetworkMgrPrivate;
};
