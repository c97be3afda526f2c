#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class PetConfigRequest;
class QTimer;
class VXIPCClient;

// The update program: checks for client updates on a timer through the update logic, tells the player about
// every successful download or hot-update unpack, runs the desktop-pet configuration poll, and ends when the
// player sends the exit message.
class Application : public QObject {
  Q_OBJECT

 public:
  // Update-check interval in seconds: the default, and the range a stored interval is held in (below the
  // minimum the checks would run too often, above the maximum the timer's milliseconds overflow).
  static const int kDefaultUpdateLoopTime = 1800;
  static const int kMinUpdateLoopTime = 30;
  static const int kMaxUpdateLoopTime = 86400;

  // The process's instance, built on the first call.
  static Application* getInstance();

  // Starts the update timer, runs the first update check and starts the pet configuration poll.
  void start();
  // Ends the event loop with exit code 0.
  void exitProgram();
  // Sends a message text to the player; never waits.
  void sendIPCMessage(const QString& msg);
  // Takes down the timer, the poll, the player channel and the network layer; run before the application
  // object goes. Later calls do nothing.
  void release();

  // The update timer's interval for a stored setting in seconds.
  static int updateIntervalMs(int storedSeconds);

 protected slots:
  void onUpgradeReqComplete(bool bRet);
  void onFileDownloadComplete(bool bRe);
  void onUnzipComplete(bool bRet, QJsonObject obj);
  // Listener of the bus event "evt_ipc_rcv_msg" (invoked by this name).
  void onIPCRcvMsg(QString msg);
  void onTimerTrigger();

 private:
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void initIPC();

  VXIPCClient* m_ipcClient = nullptr;
  QTimer* m_updateTimer = nullptr;
  QSharedPointer<PetConfigRequest> m_petConfig;
  bool m_released = false;
};
