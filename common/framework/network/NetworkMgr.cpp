#include "framework/network/NetworkMgr.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <exception>
#include <mutex>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/base/ProcessEnd.h"
#include "network/NetworkMgrPrivate.h"
#include "network/NetworkProgressEvent.h"
#include "network/NetworkReq.h"
#include "network/NetworkStatus.h"
#include "vxplatform/process_life.h"

namespace {

// Pool threads when the system does not tell how many cores it has, and the most that setMaxThreadCount takes.
constexpr int kDefaultThreadCount = 5;
constexpr int kMaxThreadCount = 16;
// How long unInitialize waits for the workers still running.
constexpr int kPoolDrainWaitMs = 1000;
// How long a worker the pool took to start at once may take to begin before its thread counts as lost.
constexpr int kWorkerStartWaitMs = 5000;

// A failed attempt with one of these statuses is delivered although URLs are pending; any other is retried.
constexpr bool isDeliveredAtOnce(int status) {
  return (status >= NetworkStatus::kOk && status <= NetworkStatus::kFirstClientError) ||
         status == NetworkStatus::kNoRetry;
}

std::atomic<quint64> g_requestId{0};

// The instance, null while there is none. It changes only under g_instanceMutex, which a worker also holds while
// it posts to the instance, so that a post never reaches a manager that is being destroyed.
std::atomic<NetworkMgr*> g_instance{nullptr};
QMutex g_instanceMutex;

// Whether initialize has run since the last unInitialize.
std::atomic<bool> g_initialized{false};
// Held by initialize, unInitialize and deleteInstance, so that one of them runs at a time.
QMutex g_lifecycleMutex;
// The stop of the workers at the application object's end is registered (under g_lifecycleMutex).
bool g_endRegistered = false;
// Pools of released managers whose workers had not ended yet, deleted later (under g_lifecycleMutex).
QList<QPointer<QThreadPool>> g_laterPools;

void setInstance(NetworkMgr* value) {
  QMutexLocker lock(&g_instanceMutex);
  g_instance.store(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// NetworkMgrPrivate

NetworkMgrPrivate::NetworkMgrPrivate(NetworkMgr* q) : q_ptr(q), m_pThreadPool(new QThreadPool) {}

NetworkMgrPrivate::~NetworkMgrPrivate() {
  LOG_INFO("Runnable size: %d", static_cast<int>(m_mapRunnable.size()));
  unInitialize();
  if (m_pThreadPool) {
    // Deleting the pool joins its threads. One whose workers have not ended yet goes later: with the event loop,
    // or at the application object's end, when no event loop may come any more. One that lost a thread would
    // wait for it for ever: it is left.
    if (m_lostThreads.load() > 0) {
      LOG_ERROR("ThreadPool lost %d threads, left to the process's end", m_lostThreads.load());
    } else if (m_bDrained || !QCoreApplication::instance()) {
      delete m_pThreadPool;
    } else {
      m_pThreadPool->deleteLater();
      g_laterPools.append(m_pThreadPool);
    }
    m_pThreadPool = nullptr;
  }
}

void NetworkMgrPrivate::initialize() {
  const int n = QThread::idealThreadCount();
  QThreadPool* pool = threadPool();
  if (pool) pool->setMaxThreadCount(n == -1 ? kDefaultThreadCount : n);
  LOG_INFO("idealThreadCount: %d", n);
  LOG_INFO("maxThreadCount: %d", pool ? pool->maxThreadCount() : -1);
}

void NetworkMgrPrivate::unInitialize() {
  if (m_bUnInitialized) return;
  drainWorkers(kPoolDrainWaitMs);
  m_bUnInitialized = true;
}

void NetworkMgrPrivate::drainWorkers(int waitMs) {
  stopAllRequest();
  clearTables();
  QThreadPool* pool = threadPool();
  if (!pool) return;
  pool->clear();
  m_bDrained = pool->waitForDone(waitMs);
  if (!m_bDrained) LOG_INFO("ThreadPool waitForDone failed!");
}

void NetworkMgrPrivate::stopPool() {
  // A pool that lost a thread waits for it for ever: it is drained as far as it goes and left.
  const bool lost = m_lostThreads.load() > 0;
  drainWorkers(lost ? kPoolDrainWaitMs : -1);
  // Quit workers wait for the task threads, which stop with the application too.
  NetworkRunnable::releaseQuitWorkersNow();
  QThreadPool* pool = nullptr;
  {
    QMutexLocker lock(&m_mutex);
    std::swap(pool, m_pThreadPool);
  }
  if (lost) {
    LOG_ERROR("ThreadPool lost %d threads, left to the process's end", m_lostThreads.load());
    return;
  }
  // Joins the pool's idle threads.
  delete pool;
}

QThreadPool* NetworkMgrPrivate::threadPool() {
  QMutexLocker lock(&m_mutex);
  return m_pThreadPool;
}

void NetworkMgrPrivate::stopRequest(quint64 id) {
  std::shared_ptr<NetworkReply> reply;
  {
    QMutexLocker lock(&m_mutex);
    reply = m_mapReply.take(id);
    std::shared_ptr<NetworkRunnable> runnable = m_mapRunnable.take(id);
    if (runnable) {
      LOG_ERROR("NetworkMgrPrivate::stopRequest , id = %llu", static_cast<unsigned long long>(id));
      if (m_pThreadPool && m_pThreadPool->tryTake(runnable.get())) runnable->releasePending();
      else runnable->quit(runnable);
    }
  }
  reply.reset();
}

void NetworkMgrPrivate::stopAllRequest() {
  if (m_bStopAll.load()) return;
  m_bStopAll.store(true);
  {
    QMutexLocker lock(&m_mutex);
    for (auto it = m_mapRunnable.begin(); it != m_mapRunnable.end(); ++it) {
      const std::shared_ptr<NetworkRunnable> runnable = it.value();
      if (!runnable) continue;
      if (m_pThreadPool && m_pThreadPool->tryTake(runnable.get())) runnable->releasePending();
      else runnable->quit(runnable);
    }
    m_mapRunnable.clear();
  }
  clearTables();
}

bool NetworkMgrPrivate::setMaxThreadCount(int count) {
  QThreadPool* pool = threadPool();
  if (count < 1 || count > kMaxThreadCount || !pool) return false;
  LOG_INFO("ThreadPool maxThreadCount: %d", count);
  qDebug().nospace() << "[QMultiThreadNetwork] ThreadPool maxThreadCount: " << count;
  pool->setMaxThreadCount(count);
  return true;
}

std::shared_ptr<NetworkReply> NetworkMgrPrivate::getReply(quint64 id) {
  std::shared_ptr<NetworkReply> reply;
  {
    QMutexLocker lock(&m_mutex);
    reply = m_mapReply.take(id);
  }
  if (!reply) LOG_ERROR(" failed! Id: %llu", static_cast<unsigned long long>(id));
  return reply;
}

void NetworkMgrPrivate::releaseRunnable(quint64 id) {
  QMutexLocker lock(&m_mutex);
  std::shared_ptr<NetworkRunnable> runnable = m_mapRunnable.take(id);
  if (runnable) runnable->quit(runnable);
}

void NetworkMgrPrivate::clearTables() {
  QMap<quint64, std::shared_ptr<NetworkReply>> replies;
  QMap<quint64, std::shared_ptr<NetworkReply>> batchReplies;
  {
    QMutexLocker lock(&m_mutex);
    replies.swap(m_mapReply);
    batchReplies.swap(m_mapBatchReply);
    m_mapBatchTotal.clear();
    m_mapBatchFinished.clear();
    m_mapBatchDownloadBytes.clear();
    m_mapBatchDownloadTotal.clear();
    m_mapBatchUploadBytes.clear();
    m_mapBatchUploadTotal.clear();
    m_setBatchFailed.clear();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// NetworkMgr

NetworkMgr::NetworkMgr(QObject* parent) : QObject(parent), d_ptr(new NetworkMgrPrivate(this)) {}

NetworkMgr::~NetworkMgr() {
  {
    QMutexLocker lock(&g_instanceMutex);
    if (g_instance.load() == this) g_instance.store(nullptr);
  }
  delete d_ptr;
  d_ptr = nullptr;
}

NetworkMgr* NetworkMgr::getInstance() {
  if (NetworkMgr* instance = g_instance.load()) return instance;
  // The first caller makes it; a caller that comes at the same time gets the same one.
  QMutexLocker lock(&g_instanceMutex);
  NetworkMgr* instance = g_instance.load();
  if (!instance) {
    instance = new NetworkMgr();
    g_instance.store(instance);
  }
  return instance;
}

void NetworkMgr::initialize() {
  QMutexLocker lock(&g_lifecycleMutex);
  if (g_initialized.load()) return;
  getInstance()->d_func()->initialize();
  g_initialized.store(true);
  // The workers use Qt's network classes, which need the application object: when it goes, the requests stop,
  // the workers end and the pool's threads are joined (a worker that starts later would build its access
  // manager without one). Requests made after that are refused.
  if (!g_endRegistered) {
    g_endRegistered = true;
    vxprocess::atApplicationEnd([] {
      QMutexLocker lifecycle(&g_lifecycleMutex);
      g_endRegistered = false;
      if (NetworkMgr* instance = g_instance.load()) instance->d_func()->stopPool();
      for (const QPointer<QThreadPool>& pool : qAsConst(g_laterPools)) delete pool.data();
      g_laterPools.clear();
    });
  }
}

void NetworkMgr::unInitialize() {
  QMutexLocker lock(&g_lifecycleMutex);
  if (!g_initialized.load()) return;
  if (NetworkMgr* instance = g_instance.load()) {
    instance->d_func()->unInitialize();
    delete instance;
    setInstance(nullptr);
  }
  g_initialized.store(false);
}

void NetworkMgr::deleteInstance() {
  QMutexLocker lock(&g_lifecycleMutex);
  if (NetworkMgr* instance = g_instance.load()) {
    delete instance;
    setInstance(nullptr);
  }
}

bool NetworkMgr::isInitialized() { return g_initialized.load(); }

bool NetworkMgr::isInstantiated() { return g_instance.load() != nullptr; }

NetworkReply* NetworkMgr::addRequest(RequestTask& task) {
  if (!isInitialized()) {
    LOG_INFO("You must call NetworkMgr::initialize() before any request.");
    return nullptr;
  }
  NetworkMgrPrivate* d = d_func();
  if (!d->threadPool()) {
    LOG_INFO("the application has ended, request refused");
    return nullptr;
  }
  if (d->m_bStopAll.load()) d->m_bStopAll.store(false);

  if (task.bUseBackupHosts) d->appendRetryUrls(task);
  if (task.listPendingUrls.isEmpty() || !task.listPendingUrls.contains(task.url)) task.listPendingUrls.append(task.url);
  task.url = task.listPendingUrls.takeFirst();

  std::shared_ptr<NetworkReply> reply;
  if (task.url.isValid()) {
    task.uiRequestId = NetworkMgrPrivate::nextRequestId();
    reply = std::make_shared<NetworkReply>(false);
    // A caller on another thread gets a reply that lives and emits where the manager does.
    if (reply->thread() != thread()) reply->moveToThread(thread());
    QMutexLocker lock(&d->m_mutex);
    d->m_mapReply.insert(task.uiRequestId, reply);
  }
  LOG_INFO("add request, id = %llu, url = %s", static_cast<unsigned long long>(task.uiRequestId),
           NetworkReq::urlForLog(task.url).constData());
  if (!reply) return nullptr;
  d->startAsRunnable(task);
  return reply.get();
}

void NetworkMgr::stopRequest(quint64 id) { d_func()->stopRequest(id); }

void NetworkMgr::stopAllRequest() { d_func()->stopAllRequest(); }

bool NetworkMgr::setMaxThreadCount(int count) { return d_func()->setMaxThreadCount(count); }

int NetworkMgr::maxThreadCount() const {
  QThreadPool* pool = const_cast<NetworkMgr*>(this)->d_func()->threadPool();
  return pool ? pool->maxThreadCount() : -1;
}

void NetworkMgr::onRequestFinished(const RequestTask& result) {
  NetworkMgrPrivate* d = d_func();
  if (d->m_bStopAll.load()) return;
  RequestTask task = result;
  bool released = false;
  try {
    bool finished = true;
    if (!task.bSuccess) {
      task.listFailedUrls.append(task.url);
      const int status = task.httpStatusCode;
      if (!task.listPendingUrls.isEmpty() && !isDeliveredAtOnce(status)) finished = false;
    }

    if (finished) {
      std::shared_ptr<NetworkReply> reply;
      bool batchEnds = false;
      if (task.uiBatchId == 0)
        reply = d->getReply(task.uiRequestId);
      else
        reply = d->takeBatchReply(task, batchEnds);
      if (reply) {
        task.bFinished = true;
        task.bBatchAborted = task.uiBatchId != 0 && !task.bSuccess && task.bAbortBatchOnFail;
        reply->replyResult(task, true);
      }
      if (task.uiBatchId != 0) d->finishBatchMember(task, reply != nullptr, batchEnds);
      reply.reset();
    }

    released = true;
    d->releaseRunnable(task.uiRequestId);

    if (!finished) {
      task.url = task.listPendingUrls.takeFirst();
      d->startAsRunnable(task);
    }
  } catch (const std::exception& e) {
    LOG_ERROR("NetworkMgr::onRequestFinished() exception: %s", e.what());
  } catch (...) {
    LOG_ERROR("NetworkMgr::onRequestFinished() unknown exception");
  }
  // A handler that threw must not leave the worker's loop turning for ever.
  if (!released) d->releaseRunnable(task.uiRequestId);
}

bool NetworkMgr::event(QEvent* e) {
  if (e->type() == NetworkProgressEventType) {
    auto* progress = static_cast<NetworkProgressEvent*>(e);
    NetworkMgrPrivate* d = d_func();
    if (!d->m_bStopAll.load())
      d->updateProgress(progress->uiRequestId, progress->uiBatchId, progress->iBytesDone, progress->iBytesTotal,
                        progress->bDownload);
    return true;
  }
  return QObject::event(e);
}

// ---------------------------------------------------------------------------------------------------------------
// NetworkMgrPrivate: workers and progress

quint64 NetworkMgrPrivate::nextRequestId() { return ++g_requestId; }

bool NetworkMgrPrivate::startAsRunnable(const RequestTask& task) {
  NetworkMgr* q = q_ptr;
  auto runnable = std::make_shared<NetworkRunnable>(task);
  runnable->m_pManager = q;
  if (runnable->thread() != q->thread()) runnable->moveToThread(q->thread());
  qRegisterMetaType<RequestTask>("RequestTask");
  QObject::connect(runnable.get(), &NetworkRunnable::requestFinished, q, &NetworkMgr::onRequestFinished,
                   Qt::AutoConnection);
  QMutexLocker lock(&m_mutex);
  // The pool is gone once the application has ended: the attempt is dropped.
  if (!m_pThreadPool) return false;
  // Qt's pool loses a worker whose thread it cannot start: a request that cannot have one fails now.
  if (m_pThreadPool->activeThreadCount() < m_pThreadPool->maxThreadCount() && !vxplatform::threadCanStart()) {
    LOG_ERROR("no thread can be started for request %llu", static_cast<unsigned long long>(task.uiRequestId));
    RequestTask failed = task;
    failed.bSuccess = false;
    failed.httpStatusCode = NetworkStatus::kNoRetry;
    failed.strError = QStringLiteral("no thread can be started for the request");
    QMetaObject::invokeMethod(q, [q, failed]() { q->onRequestFinished(failed); }, Qt::QueuedConnection);
    return false;
  }
  m_mapRunnable.insert(runnable->requsetId(), runnable);
  {
    std::lock_guard<std::mutex> pending(runnable->m_pendingMutex);
    runnable->m_pendingSelf = runnable;
  }
  // Qt's pool does not tell when it cannot start a thread: a worker it took at once is watched, and a
  // request whose thread never starts fails while the program goes on.
  bool took = false;
  {
    vxplatform::ThreadStartWatch watched;
    took = m_pThreadPool->tryStart(runnable.get());
  }
  if (took) watchStart(runnable, task);
  else m_pThreadPool->start(runnable.get(), 0);
  return true;
}

void NetworkMgrPrivate::watchStart(const std::shared_ptr<NetworkRunnable>& runnable, const RequestTask& task) {
  NetworkMgr* q = q_ptr;
  const std::weak_ptr<NetworkRunnable> watched = runnable;
  auto check = [this, q, watched, task]() {
    const std::shared_ptr<NetworkRunnable> worker = watched.lock();
    if (!worker || worker->m_claimed.exchange(true)) return;
    LOG_ERROR("request %llu got no thread, failed", static_cast<unsigned long long>(task.uiRequestId));
    {
      QMutexLocker lock(&m_mutex);
      ++m_lostThreads;
      // The pool counts the lost thread as running: one more makes up for it.
      if (m_pThreadPool) m_pThreadPool->setMaxThreadCount(m_pThreadPool->maxThreadCount() + 1);
      if (m_mapRunnable.value(task.uiRequestId) == worker) m_mapRunnable.remove(task.uiRequestId);
    }
    worker->releasePending();
    RequestTask failed = task;
    failed.bSuccess = false;
    failed.httpStatusCode = NetworkStatus::kNoRetry;
    failed.strError = QStringLiteral("no thread could be started for the request");
    q->onRequestFinished(failed);
  };
  // A timer made on the manager's thread belongs to that thread's event dispatcher, which frees it when it ends.
  auto arm = [q, check]() { QTimer::singleShot(kWorkerStartWaitMs, q, check); };
  if (QThread::currentThread() == q->thread()) arm();
  else QMetaObject::invokeMethod(q, arm, Qt::QueuedConnection);
}

void NetworkMgrPrivate::updateProgress(quint64 uiRequestId, quint64 uiBatchId, qint64 iBytesDone, qint64 iBytesTotal,
                                       bool bDownload) {
  if (uiRequestId == 0 || iBytesDone == 0 || iBytesTotal == 0) return;
  if (bDownload) emit q_ptr->downloadProgress(uiRequestId, iBytesDone, iBytesTotal);
  else emit q_ptr->uploadProgress(uiRequestId, iBytesDone, iBytesTotal);
  if (uiBatchId != 0) updateBatchProgress(uiRequestId, uiBatchId, iBytesDone, bDownload);
}

void NetworkMgrPrivate::postProgressEvent(NetworkProgressEvent* e) {
  QMutexLocker lock(&g_instanceMutex);
  NetworkMgr* instance = g_instance.load();
  if (!instance) {
    delete e;
    return;
  }
  QCoreApplication::postEvent(instance, e, Qt::NormalEventPriority);
}
