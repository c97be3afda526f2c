/*
 * Keeps the logged-in user's record as JSON text in the application's storage and spreads the news
 * when it changes. Login and logout follow one order: store the text, announce it to the host,
 * notify the pages, then queue a message for the update service. Empty text stands for nobody
 * logged in throughout. Setting the certification value changes the stored record alone and
 * announces nothing.
 */
#include "vexo/js2native/UserInfoOperationImp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/utils/StringUtil.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/vexo/service/VexoServiceProxy.h"

namespace {

const DWORD kServiceMsgLogin = 5;
const DWORD kServiceMsgLogout = 6;

// Messages to the update service, sent on the task threads in the order the calls made them:
// each task sends the oldest message still waiting, so a logout never overtakes its login.
struct ServiceMessages {
  // Guards the queue and is also held during a send, so that one message is sent at a time.
  std::mutex mutex;
  std::deque<std::pair<std::wstring, DWORD>> waiting;
};

void queueServiceMessage(std::wstring text, DWORD id) {
  // Static because the task runs after this function may have returned; the lambda can also use it
  // without capturing it.
  static ServiceMessages messages;
  {
    std::lock_guard<std::mutex> lock(messages.mutex);
    // Queued before its task is added, so the task cannot run ahead of the message and find
    // nothing to send.
    messages.waiting.emplace_back(std::move(text), id);
  }
  MThreadManager::getInstance()->addBackgroundTask([]() {
    // Held until the send is over. If it were released after the pop, another thread could send
    // the next message first. A caller queueing a message meanwhile waits for that send.
    std::lock_guard<std::mutex> lock(messages.mutex);
    if (messages.waiting.empty()) return;
    const std::pair<std::wstring, DWORD> message = std::move(messages.waiting.front());
    messages.waiting.pop_front();
    // The message has already left the queue, so a failed send is logged and not tried again.
    if (!VexoServiceProxy().send(message.first.c_str(), message.second)) {
      LOG_ERROR("service message %lu not sent", static_cast<unsigned long>(message.second));
    }
  });
}

// Tells the host and every page about the user record.
void announceUser(const QString& text) { VXCefDelegateMgr::getInstance()->broardcastMessage(userInfoChange, text); }

void notifyPages(const QString& text) {
  // The pages get code 200 for a logout too; they tell it from a login by the empty "data".
  VXCefDelegateMgr::getInstance()->notifyAllH5(
      userInfoChange, QJsonObject{{QStringLiteral("code"), 200}, {QStringLiteral("data"), text}}, false);
}

}  // namespace

UserInfoOperationImp::UserInfoOperationImp() = default;

UserInfoOperationImp::~UserInfoOperationImp() = default;

void UserInfoOperationImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  static const Action<UserInfoOperationImp> kActions[] = {
      {"login", &UserInfoOperationImp::login},
      {"logout", &UserInfoOperationImp::logout},
      {"get", &UserInfoOperationImp::get},
      {"cert", &UserInfoOperationImp::cert},
  };
  dispatchAction(this, kActions, module, args, delegate);
}

void UserInfoOperationImp::login(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  const QJsonObject data = argument.toObject().value(QLatin1String("data")).toObject();
  // A missing "data", or one that is not an object, ends up here as well, before the stored record
  // is touched.
  if (data.isEmpty()) {
    LOG_ERROR("data empty!");
    return;
  }
  const QString text = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
  // Stored before it is announced, so a listener that reads the storage finds the new user.
  VexoAppStorage::getInstance()->setValue(key_userinfo, text);
  announceUser(text);
  LOG_INFO("Login Success!");
  notifyPages(text);
  // Without a text "uuid" this is empty, and the login message is still queued.
  const QString uuid = data.value(QLatin1String("uuid")).toString();
  queueServiceMessage(StringUtil::stringToWstring(uuid.toStdString()), kServiceMsgLogin);
}

void UserInfoOperationImp::logout(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {
  // The key is kept with empty text, which is what get returns and cert checks for after a logout.
  VexoAppStorage::getInstance()->setValue(key_userinfo, QString());
  announceUser(QString());
  LOG_INFO("Logout Success!");
  notifyPages(QString());
  queueServiceMessage(std::wstring(), kServiceMsgLogout);
}

void UserInfoOperationImp::get(const QString& module, const QString& action, const QJsonValue&,
                               VXCefWidgetDelegate* delegate) {
  const QString text = VexoAppStorage::getInstance()->getValue(key_userinfo, QString());
  replyKeyed(delegate, replyEvent(module, action), 200, text);
}

void UserInfoOperationImp::cert(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  // toInt gives 0 for a missing value, for the text "1" and for a fraction such as 1.5.
  const int value = argument.toObject().value(QLatin1String("cert")).toInt();
  VexoAppStorage* store = VexoAppStorage::getInstance();
  const QString text = store->getValue(key_userinfo, QString());
  if (text.isEmpty()) {
    LOG_ERROR("data empty!");
    return;
  }
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject()) {
    LOG_ERROR("Parse error!");
    return;
  }
  QJsonObject user = document.object();
  // Adds the field or replaces an earlier one; the rest of the record is kept.
  user.insert(QStringLiteral("iscert"), value);
  // Pages see the new value at their next get, as no notice is sent.
  store->setValue(key_userinfo, QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
}
