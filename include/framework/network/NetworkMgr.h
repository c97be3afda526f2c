#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <atomic>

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

  // Posts a progress event to the instance while it exists; the event is dropped otherwise.
  static void postProgressEvent(NetworkProgressEvent* e);

 private slots:
  void onRequestFinished(const RequestTask& result);

 private:
  NetworkMgrPrivate* d_ptr;
  QSharedPointer<RetryConfig> m_pRetryConfig;

  static NetworkMgr* ms_pInstance;
  static std::atomic<bool> ms_bIntialized;

  friend class NetworkMgrPrivate;
  friend class NetworkReq;
  friend class NetworkRunnable;
};
