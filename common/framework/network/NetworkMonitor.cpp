/*
 * Reports the kind of network the machine is on to one registered listener. The constructor goes
 * from the Network List Manager to its connection point and subscribes an event sink. Connectivity
 * events and each new registration lead to OnNetworkStatusChange, which lists the internet
 * connections afresh, wired ones first, and passes the first one's type on. That type comes from
 * the IP Helper adapter list, matched by adapter GUID. The listener can run on a COM event thread
 * or on the registering thread, so a mutex guards its pointer.
 */
#include "framework/network/NetworkMonitor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/base/Log.h"
#include "win/comobject.h"
#include "win/iphlpapi.h"
#include "win/netlistmgr.h"
#include "win/objbase.h"
#include "win/ocidl.h"
#include "win/strconv.h"
#include "framework/base/ProcessEnd.h"

struct ConnectionInfo {
  std::wstring adapterId;
  NetworkType type = NetworkType::Unknown;
};

// Receives the Network List Manager's connection events and hands them to the monitor.
class NetWorkEvent final : public vxplatform::ComObject<INetworkConnectionEvents> {
 public:
  explicit NetWorkEvent(std::function<void()> callback) : m_callback(std::move(callback)) {}

  // The arguments are ignored: an event speaks of one connection, while the callback looks at them
  // all again.
  HRESULT STDMETHODCALLTYPE NetworkConnectionConnectivityChanged(GUID, NLM_CONNECTIVITY) override {
    if (m_callback) m_callback();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NetworkConnectionPropertyChanged(GUID, NLM_CONNECTION_PROPERTY_CHANGE) override {
    return S_OK;
  }

 private:
  ~NetWorkEvent() override = default;

  std::function<void()> m_callback;
};

NetworkMonitor* NetworkMonitor::getInstance() {
  static NetworkMonitor instance;
  // The events stop, and the watcher thread behind them ends, while Qt is whole.
  static vxprocess::SingletonEnd end([]() {
    if (instance.m_pConnectionPoint && instance.m_dwCookie != 0) instance.m_pConnectionPoint->Unadvise(instance.m_dwCookie);
    // Zero marks the subscription as gone, so the destructor won't call Unadvise a second time.
    instance.m_dwCookie = 0;
  });
  return &instance;
}

// The parent is not passed on, since a QObject parent would delete what is a static object. Each
// COM step needs the one before it, so a failure ends the chain: without the manager the type is
// reported as Unknown, without a subscription no event triggers a report.
NetworkMonitor::NetworkMonitor(QObject*) : QObject(nullptr) {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  // Only a successful CoInitializeEx, S_FALSE included, must be paired with CoUninitialize; a
  // refusal over a different threading mode must not.
  m_bComInitialized = SUCCEEDED(hr);

  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                              reinterpret_cast<LPVOID*>(&m_pNetworkListManager)))) {
    m_pNetworkListManager = nullptr;
    return;
  }
  if (FAILED(m_pNetworkListManager->QueryInterface(IID_IConnectionPointContainer,
                                                   reinterpret_cast<void**>(&m_pCPContainer)))) {
    m_pCPContainer = nullptr;
    return;
  }
  if (FAILED(m_pCPContainer->FindConnectionPoint(IID_INetworkConnectionEvents, &m_pConnectionPoint))) {
    m_pConnectionPoint = nullptr;
    return;
  }
  m_pEventSink = new NetWorkEvent([this] { OnNetworkStatusChange(); });
  if (FAILED(m_pConnectionPoint->Advise(m_pEventSink, &m_dwCookie))) m_dwCookie = 0;
}

NetworkMonitor::~NetworkMonitor() {
  LOG_INFO("start destroy");
  // Unadvise returns once no event call is under way, so the sink's callback never outlives us.
  if (m_pConnectionPoint && m_dwCookie != 0) m_pConnectionPoint->Unadvise(m_dwCookie);
  m_dwCookie = 0;
  if (m_pConnectionPoint) m_pConnectionPoint->Release();
  if (m_pCPContainer) m_pCPContainer->Release();
  if (m_pNetworkListManager) m_pNetworkListManager->Release();
  m_pConnectionPoint = nullptr;
  m_pCPContainer = nullptr;
  m_pNetworkListManager = nullptr;
  // The COM interfaces have to be released before this, as it may unload the servers behind them.
  if (m_bComInitialized) CoUninitialize();
  LOG_INFO("end destroy");
  {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener.reset();
  }
  if (m_pEventSink) m_pEventSink->Release();
  m_pEventSink = nullptr;
}

void NetworkMonitor::ListenerNetWorkStatus(std::function<void(NetworkType)> listener) {
  {
    // Declared before the lock and so destroyed after it: once swapped, it holds the old listener,
    // whose captures are then freed with the mutex open.
    auto next = std::make_shared<const std::function<void(NetworkType)>>(std::move(listener));
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener.swap(next);
    // The old listener is released here unless a running call still holds it.
  }
  OnNetworkStatusChange();
}

void NetworkMonitor::OnNetworkStatusChange() {
  const std::vector<ConnectionInfo> connections = GetNetworkConnections();
  const NetworkType type = connections.empty() ? NetworkType::Unknown : connections.front().type;
  std::shared_ptr<const std::function<void(NetworkType)>> listener;
  {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    listener = m_listener;
  }
  // Called through a local copy with the mutex released, so a listener can register another
  // without deadlock. An empty function is skipped, which lets a caller turn reports off.
  if (listener && *listener) (*listener)(type);
}

std::vector<ConnectionInfo> NetworkMonitor::GetNetworkConnections() {
  std::vector<ConnectionInfo> result;
  if (!m_pNetworkListManager) return result;
  IEnumNetworkConnections* connections = nullptr;
  if (FAILED(m_pNetworkListManager->GetNetworkConnections(&connections)) || !connections) return result;

  INetworkConnection* connection = nullptr;
  ULONG fetched = 0;
  while (connections->Next(1, &connection, &fetched) == S_OK && fetched == 1) {
    VARIANT_BOOL internet = VARIANT_FALSE;
    if (SUCCEEDED(connection->get_IsConnectedToInternet(&internet)) && internet == VARIANT_TRUE) {
      GUID adapterId{};
      if (SUCCEEDED(connection->GetAdapterId(&adapterId))) {
        WCHAR text[80] = {};
        StringFromGUID2(adapterId, text, 80);
        ConnectionInfo info;
        info.adapterId = text;
        result.push_back(info);
      }
    }
    connection->Release();
    connection = nullptr;
  }
  connections->Release();

  for (ConnectionInfo& info : result) info.type = GetNetAdpaterType(info.adapterId);
  // Two partitions give wired, then other known types, then Unknown: {Unknown, Wireless, Wired}
  // ends as {Wired, Wireless, Unknown}. Order among equals is not kept, so which of two wired
  // adapters leads is unspecified.
  auto known = std::partition(result.begin(), result.end(),
                              [](const ConnectionInfo& c) { return c.type != NetworkType::Unknown; });
  std::partition(result.begin(), known, [](const ConnectionInfo& c) { return c.type == NetworkType::Wired; });
  return result;
}

NetworkType NetworkMonitor::GetNetAdpaterType(const std::wstring& adapterId) {
  ULONG size = sizeof(IP_ADAPTER_INFO);
  auto* info = static_cast<PIP_ADAPTER_INFO>(std::malloc(size));
  if (!info) return NetworkType::Unknown;
  DWORD rc = GetAdaptersInfo(info, &size);
  // The first call has room for one adapter; with more, it fails and writes the needed byte count
  // into size for the second.
  if (rc == ERROR_BUFFER_OVERFLOW) {
    std::free(info);
    info = static_cast<PIP_ADAPTER_INFO>(std::malloc(size));
    if (!info) return NetworkType::Unknown;
    rc = GetAdaptersInfo(info, &size);
  }
  NetworkType type = NetworkType::Unknown;
  if (rc == ERROR_SUCCESS) {
    std::string id;
    // With an explicit length no terminating zero is counted, so id holds just the GUID text,
    // braces included, as AdapterName does.
    const int length = WideCharToMultiByte(CP_UTF8, 0, adapterId.c_str(), static_cast<int>(adapterId.size()), nullptr,
                                           0, nullptr, nullptr);
    if (length > 0) {
      id.resize(static_cast<size_t>(length));
      WideCharToMultiByte(CP_UTF8, 0, adapterId.c_str(), static_cast<int>(adapterId.size()), &id[0], length, nullptr,
                          nullptr);
    }
    for (PIP_ADAPTER_INFO adapter = info; adapter; adapter = adapter->Next) {
      if (id.size() == std::strlen(adapter->AdapterName) && id == adapter->AdapterName) {
        if (adapter->Type == MIB_IF_TYPE_ETHERNET) type = NetworkType::Wired;
        else if (adapter->Type == IF_TYPE_IEEE80211) type = NetworkType::Wireless;
        break;
      }
    }
  }
  std::free(info);
  return type;
}
