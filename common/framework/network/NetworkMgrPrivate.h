#pragma once

#include <QMap>
#include <QRecursiveMutex>
#include <QSet>
#include <QSharedPointer>
#include <atomic>
#include <memory>

#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "network/NetworkRunnable.h"

class NetworkMgr;
class NetworkProgressEvent;
class QThreadPool;
struct RetryConfig;

// The manager's pool, lock and tables, and the work behind its public operations.
class NetworkMgrPrivate {
 public:
  explicit NetworkMgrPrivate(NetworkMgr* q);
  ~NetworkMgrPrivate();

  void initialize();
  void unInitialize();
  void stopRequest(quint64 id);
  void stopAllRequest();
  // Stops every request and waits for the workers to end, at most waitMs (-1: as long as they take).
  void drainWorkers(int waitMs);
  // The application's end: drains the workers and destroys the pool, joining its threads.
  void stopPool();
  // The pool, null once stopPool has run.
  QThreadPool* threadPool();
  bool setMaxThreadCount(int count);
  // Takes the reply of a single request out of its table.
  std::shared_ptr<NetworkReply> getReply(quint64 id);
  // Takes the worker of a request out of its table and lets it go.
  void releaseRunnable(quint64 id);

  // Hands `task` to a new worker on the pool.
  bool startAsRunnable(const RequestTask& task);
  // Fails the request of a worker that the pool took to start at once and that has not begun a while later:
  // the pool lost its thread.
  void watchStart(const std::shared_ptr<NetworkRunnable>& runnable, const RequestTask& task);
  void updateProgress(quint64 uiRequestId, quint64 uiBatchId, qint64 iBytesDone, qint64 iBytesTotal, bool bDownload);
  static quint64 nextRequestId();
  // Puts the master and backup URLs of the request's host into its pending URLs.
  void appendRetryUrls(RequestTask& task);
  // The reply of the batch that `task` belongs to, and whether its result ends the batch.
  std::shared_ptr<NetworkReply> takeBatchReply(const RequestTask& task, bool& batchEnds);
  // What follows a batch member's result: the batch's end and the stop of the rest.
  void finishBatchMember(const RequestTask& task, bool delivered, bool batchEnds);
  void updateBatchProgress(quint64 uiRequestId, quint64 uiBatchId, qint64 iBytesDone, bool bDownload);

  // Posts a progress event to the instance while it exists; the event is dropped otherwise. Any thread.
  static void postProgressEvent(NetworkProgressEvent* e);

  NetworkMgr* q_ptr;
  std::atomic<bool> m_bStopAll{false};
  QRecursiveMutex m_mutex;
  QThreadPool* m_pThreadPool;
  bool m_bUnInitialized = false;
  bool m_bDrained = false;  // the last drain saw every worker end
  // Threads Qt's pool could not start: it counts each as running for ever, so it is never waited for to the end.
  std::atomic<int> m_lostThreads{0};
  QSharedPointer<RetryConfig> m_pRetryConfig;  // under m_mutex; null until the first addRetryConfig
  QMap<quint64, std::shared_ptr<NetworkRunnable>> m_mapRunnable;
  QMap<quint64, std::shared_ptr<NetworkReply>> m_mapReply;
  QMap<quint64, std::shared_ptr<NetworkReply>> m_mapBatchReply;
  QMap<quint64, int> m_mapBatchTotal;
  QMap<quint64, int> m_mapBatchFinished;
  QMap<quint64, QMap<quint64, qint64>> m_mapBatchDownloadBytes;
  QMap<quint64, qint64> m_mapBatchDownloadTotal;
  QMap<quint64, QMap<quint64, qint64>> m_mapBatchUploadBytes;
  QMap<quint64, qint64> m_mapBatchUploadTotal;
  QSet<quint64> m_setBatchFailed;  // batches of which a member has failed

 private:
  // Empties every table; the replies are destroyed after the lock is left.
  void clearTables();
};
