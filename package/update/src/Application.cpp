/*
 * Connects the upgrade logic to the IPC channel. The constructor opens the channel and subscribes
 * to upgrade signals and incoming messages; start then requests upgrade information at once and on
 * each timer tick, and sets up the pet configuration request. Finished downloads and unpacks go
 * out as messages, and an incoming exit message ends the event loop. release takes all of this
 * down once.
 */
#include "Application.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

#include "PetConfigRequest.h"
#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/utils/JsonUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/upgrade/VexoUpgradeLogic.h"
#include "framework/vexo/upgrade/VxUpgradeData.h"
#include "ipc/VXIPCClient.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/UrlForLog.h"

namespace {

const char kUpgradeChange[] = "act_ipc_upgrade_change";
const char kExit[] = "act_ipc_exit";

}  // namespace

Application* Application::getInstance() {
  static Application instance;
  // The channel, the timers and the network layer go while the application object exists.
  static vxprocess::SingletonEnd end([]() { instance.release(); });
  return &instance;
}

Application::Application() : QObject(nullptr) {
  initIPC();
  VexoUpgradeLogic* logic = VexoUpgradeLogic::getInstance();
  connect(logic, &VexoUpgradeLogic::upgradeReqComplete, this, &Application::onUpgradeReqComplete);
  connect(logic, &VexoUpgradeLogic::downloadComplete, this, &Application::onFileDownloadComplete);
  connect(logic, &VexoUpgradeLogic::unzipComplete, this, &Application::onUnzipComplete);
  // The slot is given by name as text, so renaming onIPCRcvMsg means changing this string too.
  GlobalObserver::getInstance()->registerListenner(evt_ipc_rcv_msg, this, "onIPCRcvMsg");
}

Application::~Application() { release(); }

void Application::initIPC() {
  LOG_INFO("initIPC");
  m_ipcClient = new VXIPCClient(this);
  m_ipcClient->init();
}

int Application::updateIntervalMs(int storedSeconds) {
  // Limited before the conversion to milliseconds, so a stored zero or negative value becomes the
  // minimum. A stored 600 within the limits gives 600000.
  return qBound(static_cast<int>(kMinUpdateLoopTime), storedSeconds, static_cast<int>(kMaxUpdateLoopTime)) * 1000;
}

void Application::start() {
  // A second start keeps the timer and its interval, restarts the countdown and requests again;
  // the stored interval is read only when the timer is made.
  if (!m_updateTimer) {
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &Application::onTimerTrigger);
    m_updateTimer->setInterval(
        updateIntervalMs(VexoAppIniCfg::getInstance()->getUpdateLoopTime(kDefaultUpdateLoopTime)));
  }
  m_updateTimer->start();
  // The first timeout comes a full interval later, so the first request is made here.
  VexoUpgradeLogic::getInstance()->requestUpgradeInfo();
  if (!m_petConfig) {
    m_petConfig.reset(new PetConfigRequest);
    // Set before init, so that a message sent during init already has a way out.
    m_petConfig->setMessageSender([this](const QString& msg) { sendIPCMessage(msg); });
    m_petConfig->init();
  }
}

void Application::onTimerTrigger() {
  LOG_INFO("onTimerTrigger,");
  VexoUpgradeLogic::getInstance()->requestUpgradeInfo();
}

void Application::onUpgradeReqComplete(bool) {}

void Application::onFileDownloadComplete(bool bRe) {
  if (!bRe) return;
  QSharedPointer<VxUpgradeData> record = VexoUpgradeLogic::getInstance()->getUpgradeData();
  // A hot update is reported after its unpack.
  if (!record || record->updateType == 4) return;
  QJsonObject data;
  record->toJson(&data);
  // Uses the same act as onUnzipComplete, so the receiver sees one kind of message for both.
  sendIPCMessage(VXIPCClient::buildMessage(kUpgradeChange, data));
}

void Application::onUnzipComplete(bool bRet, QJsonObject obj) {
  LOG_INFO("onUnzipComplete,%d", bRet ? 1 : 0);
  if (bRet) sendIPCMessage(VXIPCClient::buildMessage(kUpgradeChange, obj));
}

void Application::onIPCRcvMsg(QString msg) {
  LOG_INFO("rcv service msg : %s", UrlForLog::text(msg).toUtf8().constData());
  const QJsonDocument doc = QJsonDocument::fromJson(msg.toUtf8());
  // Malformed text and JSON that is not an object, such as an array, are ignored.
  if (doc.isNull() || !doc.isObject()) return;
  const QJsonObject message = doc.object();
  QString src;
  QString act;
  JsonUtil::readText(message, "src", src);
  JsonUtil::readText(message, "act", act);
  if (act == QLatin1String(kExit)) exitProgram();
}

void Application::exitProgram() {
  LOG_INFO("exitProgram");
  // Only tells the event loop to end; this call returns and the caller runs on.
  QCoreApplication::exit(0);
}

void Application::sendIPCMessage(const QString& msg) {
  // After release the client is null and messages are dropped.
  if (m_ipcClient) m_ipcClient->sendMessage2IPCService(msg);
}

void Application::release() {
  // Reached from both the SingletonEnd callback and the destructor; the second call does nothing.
  if (m_released) return;
  m_released = true;
  GlobalObserver::getInstance()->removeListenner(evt_ipc_rcv_msg, this);
  // Stopped while the network layer and the IPC client still exist, since its message sender goes
  // through that client.
  if (m_petConfig) m_petConfig->stop();
  NetworkMgr::unInitialize();
  m_petConfig.reset();
  // The timer is a child of this object; deleting it here also detaches it, so QObject does not
  // delete it again.
  delete m_updateTimer;
  m_updateTimer = nullptr;
  delete m_ipcClient;
  m_ipcClient = nullptr;
}
