#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

#include "framework/vexo/playerRecord/VexoPlayerRecordData.h"

class NetworkReply;
struct RequestTask;

// Talks to the play-history service: the sync POST of the unsynced list and the heartbeat GET
// of one record. Both return at once; the outcome arrives as a signal on the network
// manager's thread, with the id of the request it belongs to.
class VexoPlayerRecordRequest : public QObject {
  Q_OBJECT

 public:
  VexoPlayerRecordRequest();
  // Stops the last request handed over; results of earlier ones are no longer delivered.
  ~VexoPlayerRecordRequest() override;

  // Each gives the id of the request handed over, 0 when the network manager refused it (no
  // signal follows then).
  quint64 sync(const VexoPlayerRecordSyncReq& req);
  quint64 upload(const VexoPlayerRecordData& record);

  // The service's base URL (scheme and host), a client setting.
  static QString baseUrl();
  // The outcome of a finished request, logged with its status or the answer's body: a JSON
  // answer whose "code" reads as 200. The favourites sync reads its answer the same way.
  static bool readOutcome(const RequestTask& task);

 signals:
  void uploadComplete(bool bRet, int vid, int cid, int pid, quint64 requestId);
  void syncComplete(bool bRet, quint64 requestId);

 private:
  // Hands the task over and routes its result to `done`; gives the request id or 0.
  quint64 send(RequestTask& task, std::function<void(bool, quint64)> done);

  std::atomic<quint64> m_requestId{0};
};
