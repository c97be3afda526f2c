#include "network/NetworkRunnable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "network/NetworkReq.h"
#include "network/NetworkStatus.h"

namespace {

constexpr qint64 kMsPerSecond = 1000;
// A worker that has been quit is released on a task thread no sooner than this.
constexpr qint64 kQuitReleaseDelayMs = 10;

// Workers that have been quit, oldest first, each with the time at which it may go.
struct QuitWorker {
  std::shared_ptr<NetworkRunnable> runnable;
  quint64 id;
  QDeadlineTimer due;
};
std::mutex g_quitMutex;
std::deque<QuitWorker> g_quitWorkers;
bool g_releaseQueued = false;  // a task thread is (or will be) releasing g_quitWorkers

}  // namespace

NetworkRunnable::NetworkRunnable(const RequestTask& task, QObject* parent) : QObject(parent), m_requestTask(task) {
  setAutoDelete(false);
  LOG_INFO("struct , id = %llu", static_cast<unsigned long long>(m_requestTask.uiRequestId));
}

NetworkRunnable::~NetworkRunnable() {
  LOG_INFO("destruct , id = %llu", static_cast<unsigned long long>(m_requestTask.uiRequestId));
}

quint64 NetworkRunnable::requsetId() const { return m_requestTask.uiRequestId; }

quint64 NetworkRunnable::batchId() const { return m_requestTask.uiBatchId; }

RequestTask NetworkRunnable::task() const { return m_requestTask; }

void NetworkRunnable::run() {
  // The manager gave this worker up as never started: nothing is run.
  if (m_claimed.exchange(true)) return;
  // The manager may let go of this worker while it runs; it lives until the run is over.
  std::shared_ptr<NetworkRunnable> keepAlive;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    keepAlive = std::move(m_pendingSelf);
  }
  if (!keepAlive) keepAlive = weak_from_this().lock();

  RequestTask task = m_requestTask;
  QEventLoop loop;
  std::unique_ptr<NetworkReq> req;
  const quint64 id = task.uiRequestId;
  std::unique_ptr<QTimer> timer;
  bool resultSent = false;
  auto sendResult = [&]() {
    if (resultSent) return;
    resultSent = true;
    emit requestFinished(task);
  };

  connect(
      this, &NetworkRunnable::exitEventLoop, &loop,
      [&]() {
        loop.quit();
        if (req) {
          LOG_ERROR("quit loop, id = %llu", static_cast<unsigned long long>(id));
          req->disconnect();
        }
      },
      Qt::QueuedConnection);

  try {
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    const qint64 interval = qint64(task.nTimeoutSec) * kMsPerSecond;
    timer->setInterval(int(qBound<qint64>(std::numeric_limits<int>::min(), interval, std::numeric_limits<int>::max())));
    connect(
        timer.get(), &QTimer::timeout, &loop,
        [&]() {
          // A result that got in first stands; the manager ends this loop.
          if (resultSent) return;
          loop.quit();
          if (req) req->disconnect();
          task.httpStatusCode = NetworkStatus::kTimeLimit;
          task.bSuccess = false;
          task.strError = QString("timeout id = %1").arg(task.uiRequestId);
          sendResult();
        },
        Qt::QueuedConnection);
    timer->start();

    req = NetworkReq::createRequest(task.nType);
    if (req) {
      connect(
          req.get(), &NetworkReq::requestFinished, req.get(),
          [&](bool bSuccess, const QByteArray& content, const QString& error, int status,
              const QMap<QString, QString>& headers) {
            timer->stop();
            task.bSuccess = bSuccess;
            task.baContent = content;
            task.strError = error;
            task.httpStatusCode = status;
            task.headerMap = headers;
            sendResult();
          },
          Qt::DirectConnection);
      req->m_requestTask = task;
      req->start();
    } else {
      LOG_ERROR("Unsupported type %d, url : %s", task.nType, NetworkReq::urlForLog(task.url).constData());
      timer->stop();
      task.bSuccess = false;
      task.strError = QString("Unsupported type(%1)").arg(task.nType);
      sendResult();
    }

    // A quit that came before the loop was listening has still ended this worker.
    if (!m_bQuitRequested.load()) loop.exec();
  } catch (const std::exception& e) {
    LOG_ERROR("NetworkRunnable::run() exception: %s", e.what());
    if (!m_bQuitRequested.load()) {
      task.bSuccess = false;
      task.strError = QString("NetworkRunnable::run() exception: %1").arg(QString::fromLocal8Bit(e.what()));
      sendResult();
    }
  } catch (...) {
    LOG_ERROR("NetworkRunnable::run() unknown exception");
    if (!m_bQuitRequested.load()) {
      task.bSuccess = false;
      task.strError = QStringLiteral("NetworkRunnable::run() unknown exception");
      sendResult();
    }
  }

  if (req) {
    req->disconnect();
    req->abort();
    req.reset();
  }
  if (timer) {
    timer->stop();
    timer.reset();
  }
  // Replies and access managers released on this thread go now, not with some later run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void NetworkRunnable::quit(std::shared_ptr<NetworkRunnable> self) {
  const quint64 id = requsetId();
  LOG_ERROR("NetworkRunnable::quit(), id = %llu", static_cast<unsigned long long>(id));
  m_bQuitRequested.store(true);
  if (m_pManager) disconnect(this, &NetworkRunnable::requestFinished, m_pManager.data(), nullptr);
  emit exitEventLoop();

  // Once the application is gone (process exit) the task threads are too: the worker is let go here, and its
  // run, if any, keeps it until it ends.
  if (QCoreApplication::instance()) {
    bool startRelease = false;
    {
      std::lock_guard<std::mutex> lock(g_quitMutex);
      g_quitWorkers.push_back({self, id, QDeadlineTimer(kQuitReleaseDelayMs)});
      startRelease = !g_releaseQueued;
      g_releaseQueued = true;
    }
    // Queued without the lock held: a pool without threads runs the task here and now.
    if (startRelease && !MThreadManager::getInstance()->addBackgroundTask(&NetworkRunnable::releaseQuitWorkers)) {
      // The task threads have stopped (the application is ending): what waits is let go here.
      std::deque<QuitWorker> all;
      {
        std::lock_guard<std::mutex> lock(g_quitMutex);
        all.swap(g_quitWorkers);
        g_releaseQueued = false;
      }
    }
  }
  self.reset();
}

void NetworkRunnable::releaseQuitWorkersNow() {
  std::deque<QuitWorker> all;
  {
    std::lock_guard<std::mutex> lock(g_quitMutex);
    all.swap(g_quitWorkers);
  }
  for (QuitWorker& w : all) {
    LOG_ERROR("NetworkRunnable::quit(); end, id = %llu", static_cast<unsigned long long>(w.id));
    w.runnable.reset();
  }
}

void NetworkRunnable::releasePending() {
  std::shared_ptr<NetworkRunnable> pending;
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    pending = std::move(m_pendingSelf);
  }
}

void NetworkRunnable::releaseQuitWorkers() {
  // One task releases them all, so that a high request rate neither queues a sleeping task per worker nor keeps
  // the task threads busy.
  for (;;) {
    std::vector<QuitWorker> due;
    qint64 waitMs = 0;
    {
      std::lock_guard<std::mutex> lock(g_quitMutex);
      while (!g_quitWorkers.empty() && g_quitWorkers.front().due.hasExpired()) {
        due.push_back(std::move(g_quitWorkers.front()));
        g_quitWorkers.pop_front();
      }
      if (due.empty()) {
        if (g_quitWorkers.empty()) {
          g_releaseQueued = false;
          return;
        }
        waitMs = qMax<qint64>(1, g_quitWorkers.front().due.remainingTime());
      }
    }
    for (QuitWorker& w : due) {
      LOG_ERROR("NetworkRunnable::quit(); end, id = %llu", static_cast<unsigned long long>(w.id));
      w.runnable.reset();
    }
    if (waitMs > 0) QThread::msleep(static_cast<unsigned long>(waitMs));
  }
}
