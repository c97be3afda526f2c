#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/vxCommonGlobal.h"
#include "win/types.h"

struct INetworkListManager;
struct IConnectionPointContainer;
struct IConnectionPoint;
class NetWorkEvent;
struct ConnectionInfo;

// Kind of connection through which the computer reaches the internet.
enum class NetworkType : int {
  Unknown = 0,   // no internet connection, or an adapter of another kind
  Wired = 1,     // Ethernet adapter
  Wireless = 2,  // IEEE 802.11 adapter
};

// Tells one listener the kind of the computer's best internet connection, at registration and
// whenever the Network List Manager reports a connectivity change. The listener runs on the
// thread that reports the change (and once on the registering thread).
class VXCOMMON_EXPORT NetworkMonitor : public QObject {
  Q_OBJECT

 public:
  static NetworkMonitor* getInstance();
  virtual ~NetworkMonitor();

  // Replaces the listener, then calls the new one at once with the current kind.
  void ListenerNetWorkStatus(std::function<void(NetworkType)> listener);

 private:
  explicit NetworkMonitor(QObject* parent = nullptr);
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  void OnNetworkStatusChange();
  // The internet connections, wired first, then wireless, then those of another kind.
  std::vector<ConnectionInfo> GetNetworkConnections();
  NetworkType GetNetAdpaterType(const std::wstring& adapterId);

  NetWorkEvent* m_pEventSink = nullptr;
  // The listener is swapped under the lock and called outside it: a call in progress keeps
  // its own reference, so replacing the listener never destroys one that is running.
  std::shared_ptr<const std::function<void(NetworkType)>> m_listener;
  DWORD m_dwCookie = 0;
  INetworkListManager* m_pNetworkListManager = nullptr;
  IConnectionPointContainer* m_pCPContainer = nullptr;
  IConnectionPoint* m_pConnectionPoint = nullptr;
  bool m_bComInitialized = false;
  std::mutex m_listenerMutex;
};
