#pragma once
// The channel to the player: a Qt Remote Objects client of the player's LPCInterface. The player hosts the
// source; this class holds the node and a replica, passes each player message on to the program's bus and sends
// messages by calling the replica's slot. A message sent while the replica is not connected is lost.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QRemoteObjectNode>
#include <QString>
#include <QUrl>

#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"
#include "rep_LPCInterface_replica.h"
#include "vxplatform/local_channel.h"

// Raised (queued) on the program's bus with each message from the player, one argument of type QString.
static const QString evt_ipc_rcv_msg = QString::fromUtf8("evt_ipc_rcv_msg");
// The player's node: the local socket of this name, one per user (the player of another user is never reached).
static const char kIpcNodeUrl[] = "local:vexo_interfaces_v8";

// The address of this user's player node.
inline QUrl playerNodeUrl() {
  return QUrl(QStringLiteral("local:") +
              QString::fromStdString(vxplatform::userLocalSocketName(QUrl(QString::fromLatin1(kIpcNodeUrl)).path().toStdString())));
}

class VXIPCClient : public QObject {
  Q_OBJECT

 public:
  explicit VXIPCClient(QObject* parent = nullptr) : QObject(parent) {}
  ~VXIPCClient() override { delete m_replica; }

  // Creates the node and the replica; returns at once, also when the player does not listen yet (the
  // remote-objects layer connects later on its own).
  void init() {
    m_node = new QRemoteObjectNode(this);
    const bool suc = m_node->connectToNode(playerNodeUrl());
    // Whoever listens under the name must be this user's (or root's) process: another is cut off before
    // anything is exchanged, at the first connection and at each one after.
    for (QLocalSocket* socket : m_node->findChildren<QLocalSocket*>()) {
      connect(socket, &QLocalSocket::connected, this, [this, socket]() { checkPeer(socket); }, Qt::DirectConnection);
      if (socket->state() == QLocalSocket::ConnectedState) checkPeer(socket);
    }
    m_replica = m_node->acquire<LPCInterfaceReplica>();
    LOG_INFO("suc : %d", suc ? 1 : 0);
    connect(m_replica, &LPCInterfaceReplica::sigMessage, this, &VXIPCClient::onReceiveIPCMsg);
  }

  // One message of this program as compact JSON: {"act": act, "data": data, "src": "source_ipc_update"}.
  static QString buildMessage(const QString& act, const QJsonObject& data) {
    const QJsonObject message{{"src", "source_ipc_update"}, {"act", act}, {"data", data}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
  }

  // Sends one message to the player; nothing is queued or retried.
  void sendMessage2IPCService(const QString& msg) {
    LOG_INFO("send ipc msg : %s", msg.toUtf8().constData());
    if (m_replica) m_replica->onMessage(msg);
  }

 private slots:
  void checkPeer(QLocalSocket* socket) {
    if (vxplatform::localPeerIsOwnUserOrRoot(static_cast<int>(socket->socketDescriptor()))) return;
    if (!m_peerRefused) LOG_ERROR("player channel refused: the process at %s is another user's", qUtf8Printable(socket->fullServerName()));
    m_peerRefused = true;
    socket->abort();
  }

  void onReceiveIPCMsg(QString msg) {
    LOG_INFO("rcv ipc msg : %s", msg.toUtf8().constData());
    GlobalObserver::getInstance()->notify(evt_ipc_rcv_msg, true, Q_ARG(QString, msg));
  }

 private:
  QRemoteObjectNode* m_node = nullptr;
  bool m_peerRefused = false;  // said once
  // Not a child of the node: it is deleted with this object, before the node.
  LPCInterfaceReplica* m_replica = nullptr;
};
