#pragma once

#include <QMap>
#include <QSet>
#include <QRecursiveMutex>
#include <atomic>
#include <memory>

#include "framework/network/NetworkReply.h"
#include "framework/network/NetworkRunnable.h"

class NetworkMgr;
class QThreadPool;

// The manager's pool, lock and tables.
class NetworkMgrPrivate {
 public:
  explicit NetworkMgrPrivate(NetworkMgr* q);
  ~NetworkMgrPrivate();

  void initialize();
  void unInitialize();
  void stopRequest(quint64 id);
  void stopAllRequest();
  bool setMaxThreadCount(int count);
  // Takes the reply of a single request out of its table.
  std::shared_ptr<NetworkReply> getReply(quint64 id);
  // Takes the worker of a request out of its table and lets it go.
  void releaseRunnable(quint64 id);

  NetworkMgr* q_ptr;
  std::atomic<bool> m_bStopAll{false};
  QRecursiveMutex m_mutex;
  QThreadPool* m_pThreadPool;
  bool m_bUnInitialized = false;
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
