#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "framework/vexo/collect/VexoPlayerCollectStorage.h"
#include "framework/vxCommonGlobal.h"

// The favourites: kept locally while nobody is logged in, handed to the favourites service in
// one request when a user logs in, and removed locally once the service has accepted them.
class VXCOMMON_EXPORT VexoPlayerCollectEntry : public QObject {
  Q_OBJECT

 public:
  static VexoPlayerCollectEntry* getInstance();

  VexoPlayerCollectEntry();
  ~VexoPlayerCollectEntry() override;

  // Takes the mode from the stored login and starts the store's load.
  void init();
  // An empty text means logged out (local mode); then syncs.
  void onUserInfoChange(const QString& userInfo);
  // Stores the favourite in local mode; drops it while a user is logged in.
  void update(VexoPlayerCollectData data, bool bUnused);
  void clearAll();
  void clearOne(int vid, int pid);
  bool isContainsCollect(int vid, int pid);
  // The local favourites as compact JSON array text; the empty text when there are none.
  QString getAllCollectInLocal();

 private:
  // Hands the local favourites to the service; false in local mode or when the request is refused.
  bool sync();
  // The body of the sync request for the list text `collectData`, each value percent-encoded.
  void addSyncParams(QString collectData, QString& out);

  VexoPlayerCollectStorage m_collectStorage;
  std::atomic<bool> m_bCollectInLocal{false};
  std::atomic<quint64> m_requestId{0};
};
