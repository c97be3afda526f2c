#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/vexo/playerRecord/VexoPlayerProgressStorage.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordData.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordStorage.h"
#include "framework/vxCommonGlobal.h"

class VexoPlayerRecordRequest;

// The entry point to the play history: stamps and keeps play records and positions, sends
// heartbeats, and syncs the unsynced records while a user is logged in.
class VXCOMMON_EXPORT VexoPlayerRecordEntry : public QObject {
  Q_OBJECT

 public:
  static VexoPlayerRecordEntry* getInstance();

  // Works on the process's record and progress stores, so each file has one store.
  VexoPlayerRecordEntry();
  ~VexoPlayerRecordEntry() override;

  // Sets the mode from the stored login and starts both stores.
  void init();
  void update(VexoPlayerRecordData data, bool sync);
  void upload(VexoPlayerRecordData data, bool unused);
  // An empty text: nobody is logged in (local mode); then syncs.
  void onUserInfoChange(const QString& userInfo);
  QString getReconrd();
  void clearByVid(int vid);
  void clearAll();
  int getRecordTime(int vid);

 private slots:
  void onUploadComplete(bool bRet, int vid, int cid, int pid, quint64 requestId);
  void onSyncComplete(bool bRet, quint64 requestId);

 private:
  void sync();
  // Remembers which record states a request carried; the lock is held across the hand-over.
  void keepSent(quint64 requestId, std::vector<quint64> revisions);
  std::vector<quint64> takeSent(quint64 requestId);

  VexoPlayerRecordStorage& m_recordStorage;
  VexoPlayerProgressStorage& m_progressStorage;
  std::atomic<bool> m_bRecordInLocal{false};
  VexoPlayerRecordRequest* m_pRequest;
  std::recursive_mutex m_sentMutex;
  std::unordered_map<quint64, std::vector<quint64>> m_sent;
};
