/*
 * Builds the two play-history requests and turns their answers into signals. sync posts a form
 * body and upload puts one record in a query string; both pass through send, which hands the task
 * to NetworkMgr and ties the reply to the matching signal. readOutcome decides success from the
 * transport result and the "code" of the JSON answer. The signals are emitted on the thread that
 * finishes the reply, so receivers must allow for that.
 */
#include "vexo/playerRecord/VexoPlayerRecordRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/network/UrlForLog.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"

namespace {

const char kSyncPath[] = "/playHistory/v3/syncRecords";
const char kHeartbeatPath[] = "/playHistory/v2/heartbeat";
const char kBaseUrlKey[] = "playHistoryHost";
const char kDefaultBaseUrl[] = "https://playhistory.vexo.tv";

// One value of a form body or query, percent-encoded.
QString enc(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString appVersion() { return QString::fromStdString(VexoAppUtil::getAppVersion()); }

}  // namespace

VexoPlayerRecordRequest::VexoPlayerRecordRequest() : QObject(nullptr) {}

VexoPlayerRecordRequest::~VexoPlayerRecordRequest() {
  const quint64 id = m_requestId.load();
  // isInstantiated is asked first so that destroying this object does not create the manager.
  if (id != 0 && NetworkMgr::isInstantiated()) NetworkMgr::getInstance()->stopRequest(id);
}

QString VexoPlayerRecordRequest::baseUrl() {
  // Slashes at the end are dropped because both paths start with one: "host//" becomes "host".
  QString url = VexoAppIniCfg::getInstance()->getSettingsValue(kBaseUrlKey, kDefaultBaseUrl).trimmed();
  while (url.endsWith('/')) url.chop(1);
  return url;
}

quint64 VexoPlayerRecordRequest::sync(const VexoPlayerRecordSyncReq& req) {
  VexoAppStorage* storage = VexoAppStorage::getInstance();
  // Text values are encoded because characters such as & would split the form: "a&b" is sent as
  // "a%26b". The play list is JSON text and needs this most.
  const QString body = "uid=" + enc(storage->getUuid()) + "&version=" + enc(appVersion()) +
                       "&from=" + QString::number(req.from) + "&ticket=" + enc(storage->getTicket()) +
                       "&playList=" + enc(req.playList);
  RequestTask task;
  task.url = QUrl(baseUrl() + kSyncPath);
  task.nType = Post;
  task.strRequestArg = body;
  return send(task, [this](bool ok, quint64 id) { emit syncComplete(ok, id); });
}

quint64 VexoPlayerRecordRequest::upload(const VexoPlayerRecordData& record) {
  VexoAppStorage* storage = VexoAppStorage::getInstance();
  const QString text = baseUrl() + kHeartbeatPath + "?uid=" + enc(storage->getUuid()) +
                       "&version=" + enc(appVersion()) + "&from=" + QString::number(record.from) +
                       "&ticket=" + enc(storage->getTicket()) + "&vid=" + QString::number(record.vid) +
                       "&pid=" + QString::number(record.pid) + "&cid=" + QString::number(record.cid) +
                       "&watchTime=" + QString::number(record.watchTime) + "&isEnd=" + (record.isEnd ? "1" : "0") +
                       "&duration=" + QString::number(record.duration) +
                       "&updateTime=" + QString::number(record.updateTime);
  RequestTask task;
  task.url = QUrl(text, QUrl::TolerantMode);
  task.nType = Get;
  // Copied because the record is only a reference and the answer may come after it is gone.
  const int vid = record.vid, cid = record.cid, pid = record.pid;
  return send(task, [this, vid, cid, pid](bool ok, quint64 id) { emit uploadComplete(ok, vid, cid, pid, id); });
}

quint64 VexoPlayerRecordRequest::send(RequestTask& task, std::function<void(bool, quint64)> done) {
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  if (!reply) return 0;
  // Read from the task after addRequest has taken it; the same id comes back in the result and
  // lets the receiver match the two.
  const quint64 id = task.uiRequestId;
  m_requestId = id;
  // This object is the context: the handler goes with it as well as with the reply.
  connect(
      reply, &NetworkReply::requestFinished, this,
      [done = std::move(done)](const RequestTask& result) {
        // A result that belongs to a batch is left out, and no signal follows for it.
        if (result.uiBatchId != 0) return;
        done(readOutcome(result), result.uiRequestId);
      },
      Qt::DirectConnection);
  return id;
}

bool VexoPlayerRecordRequest::readOutcome(const RequestTask& task) {
  if (!task.bSuccess) {
    LOG_ERROR("request failed, error = %d", task.httpStatusCode);
    return false;
  }
  LOG_INFO("request  onSuccess : %s", UrlForLog::answer(task.baContent).constData());
  const QJsonDocument doc = QJsonDocument::fromJson(task.baContent);
  // Covers text that does not parse. A JSON array passes this test but holds no object, so "code"
  // is missing, reads as 0 and fails below.
  if (doc.isNull()) return false;
  // Both the number 200 and the text "200" count as success.
  return readJsonInt(doc.object().value(QStringLiteral("code"))) == 200;
}
