/*
 * Stands between the callers and the local favourites store, and posts the local list to the
 * server. One flag steers it, set from the login state at init and from the user record at each
 * change. While it is set, updates go into the store and a sync is refused; once it is clear,
 * updates are not stored and a sync sends what the store still holds. An accepted sync then takes
 * the sent favourites out of the store.
 */
#include "framework/vexo/collect/VexoPlayerCollectEntry.h"

#include <QUrl>
#include <vector>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppStorage.h"
#include "vexo/playerRecord/VexoPlayerRecordRequest.h"
#include "framework/base/ProcessEnd.h"

namespace {

const char kSyncPath[] = "/collect/syncList";
// The favourites service's "scheme://host", a client setting.
const char kBaseUrlKey[] = "collectHost";
const char kDefaultBaseUrl[] = "https://collect.vexo.tv";

// The sync's address; invalid when the setting is empty, so the request is refused.
QUrl syncUrl() {
  // Trailing slashes are cut because the path brings its own; a setting of blanks alone counts as
  // empty.
  QString base = VexoAppIniCfg::getInstance()->getSettingsValue(kBaseUrlKey, kDefaultBaseUrl).trimmed();
  while (base.endsWith('/')) base.chop(1);
  return base.isEmpty() ? QUrl() : QUrl(base + kSyncPath);
}

QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace

VexoPlayerCollectEntry* VexoPlayerCollectEntry::getInstance() {
  static VexoPlayerCollectEntry instance;
  // Built after the instance, so it is destroyed before it when the process ends.
  static vxprocess::SingletonEnd end;
  return &instance;
}

VexoPlayerCollectEntry::VexoPlayerCollectEntry() = default;

VexoPlayerCollectEntry::~VexoPlayerCollectEntry() {
  // Zero means that no sync has been handed to the network manager, so there is nothing to stop.
  const quint64 id = m_requestId.load();
  if (id != 0 && NetworkMgr::isInitialized()) NetworkMgr::getInstance()->stopRequest(id);
}

void VexoPlayerCollectEntry::init() {
  m_bCollectInLocal = !VexoAppStorage::getInstance()->isLogined();
  m_collectStorage.init();
}

void VexoPlayerCollectEntry::onUserInfoChange(const QString& userInfo) {
  // An empty record means logged out. The flag must change before the sync, which reads it: a
  // login uploads the local list, a logout returns at once.
  m_bCollectInLocal = userInfo.isEmpty();
  sync();
}

void VexoPlayerCollectEntry::update(VexoPlayerCollectData data, bool) {
  if (m_bCollectInLocal) m_collectStorage.updateValue(data);
}

void VexoPlayerCollectEntry::clearAll() { m_collectStorage.clearAll(); }

void VexoPlayerCollectEntry::clearOne(int vid, int pid) { m_collectStorage.clearOne(vid, pid); }

bool VexoPlayerCollectEntry::isContainsCollect(int vid, int pid) {
  return m_collectStorage.isContainsCollect(vid, pid);
}

QString VexoPlayerCollectEntry::getAllCollectInLocal() { return m_collectStorage.getPull2ServerData(); }

void VexoPlayerCollectEntry::addSyncParams(QString collectData, QString& out) {
  // Each value is percent-encoded, so an "&" inside the JSON becomes "%26" and cannot begin a new
  // field.
  out = QStringLiteral("uuid=") + encoded(VexoAppStorage::getInstance()->getUuid()) + QStringLiteral("&ticket=") +
        encoded(VexoAppStorage::getInstance()->getTicket()) + QStringLiteral("&did=") +
        encoded(QString::fromStdString(SystemUtil::getDid())) + QStringLiteral("&collectData=") + encoded(collectData);
}

bool VexoPlayerCollectEntry::sync() {
  if (m_bCollectInLocal) return false;

  // The revisions of what is sent: only favourites unchanged since then leave on acceptance.
  std::vector<quint64> sent;
  // Text and revisions come from one call under one lock, so both describe the same list.
  const QString collectData = m_collectStorage.getPull2ServerData(sent);
  QString body;
  addSyncParams(collectData, body);

  RequestTask task;
  task.nType = Post;
  task.url = syncUrl();
  task.strRequestArg = body;
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  LOG_INFO("sync");
  if (!reply) return false;

  m_requestId = task.uiRequestId;
  // This object is the context as well as the reply: the handler goes with either.
  connect(
      reply, &NetworkReply::requestFinished, this,
      [this, sent](const RequestTask& result) {
        if (result.uiBatchId != 0) return;
        // Runs on the thread that emits the signal, so it relies on the store's lock. If the
        // outcome is not a success, the favourites stay for a later sync.
        if (VexoPlayerRecordRequest::readOutcome(result)) m_collectStorage.clearSent(sent);
      },
      Qt::DirectConnection);
  return true;
}
