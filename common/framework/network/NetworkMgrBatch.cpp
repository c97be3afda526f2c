// Batches of requests and the backup-host retry configuration of NetworkMgr.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QThreadPool>
#include <cmath>
#include <limits>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/CommonUtil.h"
#include "network/NetworkMgrPrivate.h"
#include "network/NetworkReq.h"
#include "network/RedirectRule.h"
#include "network/RetryConfig.h"

namespace {

// Incremented before use, so the first batch gets 1 and 0 is left to mean no batch; being atomic,
// it needs no m_mutex.
std::atomic<quint64> g_batchId{0};

// Integer rule of the configuration: a whole number within int, or a decimal string other than "0";
// anything else gives the default.
int readConfigInt(const QJsonObject& object, const char* key, int defaultValue) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isDouble()) {
    const double d = value.toDouble();
    // The range is tested before the cast because converting a double outside int is undefined.
    // Casting back then rejects fractions: 2.5 becomes 2, which differs from 2.5, so the default
    // is returned.
    if (std::isfinite(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max() &&
        d == static_cast<double>(static_cast<int>(d)))
      return static_cast<int>(d);
    return defaultValue;
  }
  if (value.isString()) {
    const int n = value.toString().toInt(nullptr, 10);
    return n != 0 ? n : defaultValue;
  }
  return defaultValue;
}

// Text rule: a string gives itself, a number its text with six significant digits, anything else nothing.
QString readConfigText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 6);
  return QString();
}

// The request URL moved onto the scheme and host of `target`: the target's port when it names one, its path
// (when it has one) ahead of the request's; user, path, query and fragment of the request stay as they are.
// A target without a host leaves the request's path, query and fragment alone.
QUrl moveOntoHost(const QUrl& request, const QUrl& target) {
  QUrl moved(request);
  if (target.host().isEmpty()) {
    moved.setScheme(QString());
    moved.setAuthority(QString());
    return moved;
  }
  moved.setScheme(target.scheme());
  moved.setHost(target.host(QUrl::FullyEncoded), QUrl::TolerantMode);
  if (target.port() != -1) moved.setPort(target.port());
  // Trailing slashes go because the request's path brings its own: "/api/" and "/v1/x" give
  // "/api/v1/x". Both parts stay percent-encoded, so an encoded slash doesn't turn into a
  // separator.
  QString prefix = target.path(QUrl::FullyEncoded);
  while (prefix.endsWith('/')) prefix.chop(1);
  if (!prefix.isEmpty()) moved.setPath(prefix + request.path(QUrl::FullyEncoded), QUrl::TolerantMode);
  return moved;
}

}  // namespace

// Merges one JSON text into the shared configuration. Hosts add up over several calls, but each
// parsed text sets the numeric settings anew, so a key left out returns to its default instead of
// keeping an earlier value.
void NetworkMgr::addRetryConfig(const QString& json) {
  NetworkMgrPrivate* d = d_func();
  QMutexLocker lock(&d->m_mutex);
  if (!d->m_pRetryConfig) d->m_pRetryConfig = QSharedPointer<RetryConfig>::create();

  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
  if (doc.isNull()) return;
  const QJsonObject root = doc.object();

  RetryConfig& config = *d->m_pRetryConfig;
  config.mainHostTimeout = readConfigInt(root, "mainHostTimeout", 2);
  config.chemestatus = readConfigInt(root, "chemestatus", 0);
  config.retryStatus = readConfigInt(root, "retryStatus", 0);
  config.retryInterval = readConfigInt(root, "retryInterval", 2);
  config.backupHostTimeout = readConfigInt(root, "backupHostTimeout", 2);
  config.masterStatus = readConfigInt(root, "masterStatus", 0);

  const QJsonValue hosts = root.value(QLatin1String("retryHosts"));
  if (!hosts.isArray()) return;
  for (const QJsonValue& element : hosts.toArray()) {
    const QJsonObject item = element.toObject();
    auto entry = QSharedPointer<RetryHost>::create();
    const QString host = readConfigText(item.value(QLatin1String("host")));
    entry->master = readConfigText(item.value(QLatin1String("master")));
    const QJsonValue backup = item.value(QLatin1String("backup"));
    if (backup.isArray()) {
      for (const QJsonValue& b : backup.toArray()) entry->backup.append(QUrl(readConfigText(b), QUrl::TolerantMode));
    }
    // The key is lower-cased here and in both lookups, which makes matching case-insensitive.
    // appendRetryUrls looks up what CommonUtil::extractSchemeAndHost returns, so "host" must be
    // written in that form to be found there. A repeated host resolves to its later entry.
    config.retryHosts.insert(host.toLower(), entry);
  }
}

// Appends a host's backup URLs as configured, whatever masterStatus and retryStatus say, and keeps
// what the list already holds. False means nothing was appended: no configuration, a null list, an
// unknown host or no backups.
bool NetworkMgr::getRetryDomains(const QString& host, QStringList* list) {
  NetworkMgrPrivate* d = d_func();
  QMutexLocker lock(&d->m_mutex);
  if (!d->m_pRetryConfig) return false;
  const QSharedPointer<RetryHost> entry = d->m_pRetryConfig->retryHosts.value(host.toLower());
  if (!list || !entry || entry->backup.isEmpty()) return false;
  for (const QUrl& url : entry->backup) list->append(url.toString());
  return true;
}

// Queues fallback URLs, the master ahead of the backups in their configured order. Each is built
// from task.url, not from the one queued before it, so path prefixes never pile up. A status other
// than 1 leaves its group out.
void NetworkMgrPrivate::appendRetryUrls(RequestTask& task) {
  QMutexLocker lock(&m_mutex);
  if (!m_pRetryConfig) return;
  const QString host = CommonUtil::extractSchemeAndHost(task.url.toString());
  const QSharedPointer<RetryHost> entry = m_pRetryConfig->retryHosts.value(host.toLower());
  if (!entry) return;
  // A request made over https never moves onto plain http, as no redirect does.
  auto append = [&task](const QUrl& moved) {
    if (RedirectRule::dropsTls(task.url, moved)) {
      LOG_ERROR("backup host refused (https to http), url: %s, backup : %s", NetworkReq::urlForLog(task.url).constData(),
                NetworkReq::urlForLog(moved).constData());
      return;
    }
    task.listPendingUrls.append(moved);
  };
  if (m_pRetryConfig->masterStatus == 1) append(moveOntoHost(task.url, QUrl(entry->master, QUrl::TolerantMode)));
  if (m_pRetryConfig->retryStatus == 1) {
    for (const QUrl& backup : entry->backup) append(moveOntoHost(task.url, backup));
  }
}

NetworkReply* NetworkMgr::addBatchRequest(QVector<RequestTask>& tasks, quint64& batchId) {
  if (!isInitialized()) {
    LOG_INFO("You must call NetworkMgr::initialize() before any request.");
    return nullptr;
  }
  NetworkMgrPrivate* d = d_func();
  batchId = 0;
  if (!d->threadPool()) {
    LOG_INFO("the application has ended, request refused");
    return nullptr;
  }
  if (d->m_bStopAll.load()) d->m_bStopAll.store(false);

  // An empty batch would have no last member to end it, so it gets neither a reply nor an id;
  // batchId is 0 here.
  if (tasks.isEmpty()) return nullptr;
  batchId = ++g_batchId;

  auto reply = std::make_shared<NetworkReply>(true);
  // moveToThread has to be called from the object's current thread, which holds here because the
  // reply was just created.
  if (reply->thread() != thread()) reply->moveToThread(thread());
  {
    QMutexLocker lock(&d->m_mutex);
    // Both entries must exist before a worker starts. A member finishing earlier would read a
    // total of 0 in takeBatchReply, which counts as the batch's end, and would find no reply.
    d->m_mapBatchTotal.insert(batchId, tasks.size());
    d->m_mapBatchReply.insert(batchId, reply);
  }
  for (RequestTask& task : tasks) {
    task.uiBatchId = batchId;
    task.uiRequestId = NetworkMgrPrivate::nextRequestId();
    d->startAsRunnable(task);
  }
  return reply.get();
}

// Counts one finished member and decides whether the batch is over. With three tasks, the first
// two make done 1 and 2 and share the reply; the third makes it 3 and takes the reply out. A
// failure with bAbortBatchOnFail ends the batch at once, even at 1 of 3.
std::shared_ptr<NetworkReply> NetworkMgrPrivate::takeBatchReply(const RequestTask& task, bool& batchEnds) {
  const quint64 b = task.uiBatchId;
  QMutexLocker lock(&m_mutex);
  const int total = m_mapBatchTotal.value(b, 0);
  int done = 0;
  if (total >= 1) {
    done = m_mapBatchFinished.value(b, 0) + 1;
    m_mapBatchFinished.insert(b, done);
    if (done == total) {
      m_mapBatchTotal.remove(b);
      m_mapBatchFinished.remove(b);
    }
  }
  // A batch already stopped or ended has total 0 and done 0, so a late member also sees an end,
  // and take yields null because the reply is gone.
  batchEnds = (!task.bSuccess && task.bAbortBatchOnFail) || done >= total;
  return batchEnds ? m_mapBatchReply.take(b) : m_mapBatchReply.value(b);
}

void NetworkMgrPrivate::finishBatchMember(const RequestTask& task, bool delivered, bool batchEnds) {
  const quint64 b = task.uiBatchId;
  bool allSuccess = task.bSuccess;
  {
    QMutexLocker lock(&m_mutex);
    // A failure is remembered until the end, since the last member may itself succeed: one failure
    // followed by one success still reports allSuccess as false.
    if (!task.bSuccess) m_setBatchFailed.insert(b);
    if (batchEnds) {
      allSuccess = allSuccess && !m_setBatchFailed.contains(b);
      m_setBatchFailed.remove(b);
      m_mapBatchDownloadBytes.remove(b);
      m_mapBatchDownloadTotal.remove(b);
      m_mapBatchUploadBytes.remove(b);
      m_mapBatchUploadTotal.remove(b);
    }
  }
  if (delivered && batchEnds) {
    LOG_INFO("[Batch request finished! Id\xEF\xBC\x9A%llu", static_cast<unsigned long long>(b));
    emit q_ptr->batchRequestFinished(b, allSuccess);
  }
  // takeBatchReply has already taken the reply at this point, so stopBatchRequests sends no second
  // result; it only halts the remaining workers and clears the tables.
  if (!task.bSuccess && task.bAbortBatchOnFail) q_ptr->stopBatchRequests(b);
}

void NetworkMgr::stopBatchRequests(quint64 batchId) {
  NetworkMgrPrivate* d = d_func();
  std::shared_ptr<NetworkReply> reply;
  {
    QMutexLocker lock(&d->m_mutex);
    reply = d->m_mapBatchReply.take(batchId);
    for (auto it = d->m_mapRunnable.begin(); it != d->m_mapRunnable.end();) {
      const std::shared_ptr<NetworkRunnable> runnable = it.value();
      if (runnable && runnable->batchId() == batchId) {
        // tryTake succeeds only while the runnable is still queued, so it will not run and is
        // released here; otherwise it is told to quit. The local shared_ptr keeps it alive past
        // the erase.
        if (d->m_pThreadPool && d->m_pThreadPool->tryTake(runnable.get())) runnable->releasePending();
        else runnable->quit(runnable);
        it = d->m_mapRunnable.erase(it);
      } else {
        ++it;
      }
    }
    d->m_mapBatchTotal.remove(batchId);
    d->m_mapBatchFinished.remove(batchId);
    d->m_mapBatchDownloadBytes.remove(batchId);
    d->m_mapBatchDownloadTotal.remove(batchId);
    d->m_mapBatchUploadBytes.remove(batchId);
    d->m_mapBatchUploadTotal.remove(batchId);
    d->m_setBatchFailed.remove(batchId);
    // Null when the batch is unknown, has ended or was stopped before, so the cancellation is sent
    // at most once.
    if (reply) {
      RequestTask cancelled;
      cancelled.uiBatchId = batchId;
      cancelled.bBatchAborted = true;
      cancelled.bSuccess = false;
      cancelled.baContent = QString("Operation cancelled (Batch id: %1)").arg(batchId).toUtf8();
      reply->replyResult(cancelled, true);
    }
  }
  reply.reset();
}

// Turns a member's running count into the batch's sum by adding increments. Counts of 100 and 250
// add 100 and 150; a retry reporting 50 adds 0, then 300 adds 50, leaving 300 for that member.
void NetworkMgrPrivate::updateBatchProgress(quint64 uiRequestId, quint64 uiBatchId, qint64 iBytesDone, bool bDownload) {
  qint64 sum = 0;
  {
    QMutexLocker lock(&m_mutex);
    QMap<quint64, QMap<quint64, qint64>>& bytes = bDownload ? m_mapBatchDownloadBytes : m_mapBatchUploadBytes;
    QMap<quint64, qint64>& totals = bDownload ? m_mapBatchDownloadTotal : m_mapBatchUploadTotal;
    QMap<quint64, qint64>& members = bytes[uiBatchId];
    // A retried member starts again from 0: it adds only what goes beyond its best count so far.
    qint64 increment = iBytesDone;
    auto prev = members.constFind(uiRequestId);
    if (prev != members.constEnd()) increment = prev.value() < iBytesDone ? iBytesDone - prev.value() : 0;
    if (increment > 0) members.insert(uiRequestId, iBytesDone);
    sum = totals.value(uiBatchId, 0) + increment;
    totals.insert(uiBatchId, sum);
  }
  if (bDownload) emit q_ptr->batchDownloadProgress(uiBatchId, sum);
  else emit q_ptr->batchUploadProgress(uiBatchId, sum);
}
