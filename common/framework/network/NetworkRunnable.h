#pragma once

#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <atomic>
#include <memory>
#include <mutex>

#include "framework/network/RequestTask.h"
#include "framework/vxCommonGlobal.h"

class NetworkMgr;
class NetworkMgrPrivate;

// One attempt of one request on the manager's pool: runs the request kind in an event loop of its own on a pool
// thread, enforces the time limit and hands the completed task back. Owned by the manager through a shared
// pointer (the pool does not delete it).
class VXCOMMON_EXPORT NetworkRunnable : public QObject,
                                        public QRunnable,
                                        public std::enable_shared_from_this<NetworkRunnable> {
  Q_OBJECT

 public:
  explicit NetworkRunnable(const RequestTask& task, QObject* parent = nullptr);
  ~NetworkRunnable() override;

  quint64 requsetId() const;
  quint64 batchId() const;
  RequestTask task() const;

  void run() override;
  // Ends this worker: nothing more reaches the manager, its loop is told to quit, and `self` is released on a
  // task thread at least 10 ms later. Called on the manager's thread.
  void quit(std::shared_ptr<NetworkRunnable> self);
  // Drops the reference held for a run that will not happen (the worker was taken back from the pool).
  void releasePending();
  // Releases every quit worker now, due or not, on the calling thread (the network layer's end).
  static void releaseQuitWorkersNow();

 signals:
  void requestFinished(const RequestTask& task);
  void exitEventLoop();

 private:
  // Task-thread side of quit: releases every quit worker once its 10 ms have passed, then ends when none is left.
  static void releaseQuitWorkers();

  RequestTask m_requestTask;
  QPointer<NetworkMgr> m_pManager;             // the manager that runs this worker
  std::atomic<bool> m_bQuitRequested{false};  // quit has been called (perhaps before run got going)
  // Held from the hand-over to the pool until run takes it, so that a quit racing with the pool's pick-up
  // cannot release the worker before its run holds it.
  std::mutex m_pendingMutex;
  std::shared_ptr<NetworkRunnable> m_pendingSelf;
  // Taken by the run as it begins, or by the manager when the pool lost the thread meant for it: one of them.
  std::atomic<bool> m_claimed{false};

  friend class NetworkMgrPrivate;
};
