/*
 * Joins the local play history with the play-history service. A watch report is stamped with the
 * time, saved in both storages and then, where asked, sent as a single heartbeat or with the
 * unsynced list. m_sent remembers under each request id which record revisions went out; a
 * successful answer clears just those, so a record that changed meanwhile stays. init sets the
 * local-only flag from the login state and initialises both storages.
 */
#include "framework/vexo/playerRecord/VexoPlayerRecordEntry.h"

#include <QDateTime>

#include "framework/base/Log.h"
#include "framework/vexo/VexoAppStorage.h"
#include "vexo/playerRecord/VexoPlayerRecordRequest.h"
#include "framework/base/ProcessEnd.h"

namespace {

// Seconds since 1970, cut to the low 32 bits.
int nowSeconds() { return static_cast<int>(static_cast<quint32>(QDateTime::currentSecsSinceEpoch())); }

}  // namespace

VexoPlayerRecordEntry* VexoPlayerRecordEntry::getInstance() {
  static VexoPlayerRecordEntry instance;
  // Constructed after the instance, so it is destroyed before it at exit.
  static vxprocess::SingletonEnd end;
  return &instance;
}

// Fetching the storages here completes their construction before this object's, so they are
// destroyed after it and the references stay valid.
VexoPlayerRecordEntry::VexoPlayerRecordEntry()
    : QObject(nullptr),
      m_recordStorage(*VexoPlayerRecordStorage::getInstance()),
      m_progressStorage(*VexoPlayerProgressStorage::getInstance()),
      m_pRequest(new VexoPlayerRecordRequest()) {
  connect(m_pRequest, &VexoPlayerRecordRequest::uploadComplete, this, &VexoPlayerRecordEntry::onUploadComplete);
  connect(m_pRequest, &VexoPlayerRecordRequest::syncComplete, this, &VexoPlayerRecordEntry::onSyncComplete);
}

VexoPlayerRecordEntry::~VexoPlayerRecordEntry() { delete m_pRequest; }

void VexoPlayerRecordEntry::init() {
  m_bRecordInLocal = !VexoAppStorage::getInstance()->isLogined();
  m_recordStorage.init();
  m_progressStorage.init();
}

// Takes a copy, so the time stamp does not reach the caller's record.
void VexoPlayerRecordEntry::update(VexoPlayerRecordData data, bool sync) {
  data.updateTime = nowSeconds();
  m_recordStorage.updateValue(data);
  m_progressStorage.updateValue(data.vid, data.watchTime);
  LOG_INFO("sync=%d,vid=%d,pid=%d,cid=%d,watchTime=%d,duration=%d", sync ? 1 : 0, data.vid, data.pid, data.cid,
           data.watchTime, data.duration);
  if (sync) this->sync();
}

void VexoPlayerRecordEntry::upload(VexoPlayerRecordData data, bool) {
  data.updateTime = nowSeconds();
  const quint64 revision = m_recordStorage.updateValue(data);
  m_progressStorage.updateValue(data.vid, data.watchTime);
  LOG_INFO("upload,vid=%d,pid=%d,cid=%d,watchTime=%d,duration=%d", data.vid, data.pid, data.cid, data.watchTime,
           data.duration);
  // Held over both sending and noting the id, so that an answer arriving at once on another thread
  // waits in takeSent until its revisions are there; keepSent locks again, hence the recursive
  // mutex.
  std::lock_guard<std::recursive_mutex> lock(m_sentMutex);
  keepSent(m_pRequest->upload(data), {revision});
}

void VexoPlayerRecordEntry::sync() {
  if (m_bRecordInLocal) {
    LOG_ERROR("m_bRecordInLocal is true,jump");
    return;
  }
  VexoPlayerRecordSyncReq req;
  std::vector<quint64> revisions;
  // Text and revisions come from one locked call, so they describe the same state of the list.
  req.playList = m_recordStorage.getPull2ServerData(revisions);
  LOG_INFO("sync,playList=%s", req.playList.toUtf8().constData());
  std::lock_guard<std::recursive_mutex> lock(m_sentMutex);
  keepSent(m_pRequest->sync(req), std::move(revisions));
}

void VexoPlayerRecordEntry::onUserInfoChange(const QString& userInfo) {
  // Empty user info means logged out, and the sync below then returns early.
  m_bRecordInLocal = userInfo.isEmpty();
  sync();
}

void VexoPlayerRecordEntry::onSyncComplete(bool bRet, quint64 requestId) {
  // Taken on failure too, so the map does not keep dead entries; the records themselves stay for a
  // later sync.
  const std::vector<quint64> sent = takeSent(requestId);
  // Only the records still in the state that was sent go; later changes stay for the next sync.
  if (bRet) m_recordStorage.clearSent(sent);
  LOG_INFO("onSyncComplete,res = %d", bRet ? 1 : 0);
}

void VexoPlayerRecordEntry::onUploadComplete(bool bRet, int vid, int cid, int pid, quint64 requestId) {
  LOG_INFO("onUploadComplete,res = %d, vid=%d,cid=%d,pid=%d", bRet ? 1 : 0, vid, cid, pid);
  const std::vector<quint64> sent = takeSent(requestId);
  if (bRet) m_recordStorage.clearSent(sent);
}

QString VexoPlayerRecordEntry::getReconrd() { return m_recordStorage.getPull2ServerData(); }

void VexoPlayerRecordEntry::clearByVid(int vid) { m_recordStorage.clearByVid(vid); }

void VexoPlayerRecordEntry::clearAll() { m_recordStorage.clearAll(); }

int VexoPlayerRecordEntry::getRecordTime(int vid) { return m_progressStorage.getProgressTime(vid); }

void VexoPlayerRecordEntry::keepSent(quint64 requestId, std::vector<quint64> revisions) {
  // A refused request sends no signal, so an entry under 0 would never be taken out.
  if (requestId == 0) return;
  std::lock_guard<std::recursive_mutex> lock(m_sentMutex);
  m_sent[requestId] = std::move(revisions);
}

std::vector<quint64> VexoPlayerRecordEntry::takeSent(quint64 requestId) {
  std::lock_guard<std::recursive_mutex> lock(m_sentMutex);
  auto it = m_sent.find(requestId);
  // An id that was not kept yields no revisions, and so nothing to clear.
  if (it == m_sent.end()) return {};
  std::vector<quint64> revisions = std::move(it->second);
  m_sent.erase(it);
  return revisions;
}
