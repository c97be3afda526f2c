#include "PetConfigRequest.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/network/UrlForLog.h"
#include "framework/utils/JsonUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "ipc/VXIPCClient.h"

namespace {

const char kConfigPath[] = "/online/pcc/config";

// The outstanding request, one per process; replaced by every new request.
quint64 g_requestId = 0;

int boundLoopTime(int seconds) {
  return qBound(static_cast<int>(PetConfigRequest::kMinLoopTime), seconds,
                static_cast<int>(PetConfigRequest::kMaxLoopTime));
}

int nowSeconds() { return static_cast<int>(QDateTime::currentSecsSinceEpoch()); }

}  // namespace

PetConfigRequest::PetConfigRequest(QObject* parent) : QObject(parent), m_loopTimer(new QTimer(this)) {
  m_loopTimer->setSingleShot(false);
  connect(m_loopTimer, &QTimer::timeout, this, &PetConfigRequest::reqPetConfigData);
}

PetConfigRequest::~PetConfigRequest() = default;

void PetConfigRequest::setMessageSender(MessageSender sender) { m_sender = std::move(sender); }

void PetConfigRequest::init() {
  bool switchOn = false;
  int loopTime = kDefaultLoopTime;
  bool entry = false;
  VexoAppIniCfg::getInstance()->getDynConfigInfo(switchOn, loopTime, entry);
  m_loopTime = loopTime < 1 ? kDefaultLoopTime : boundLoopTime(loopTime);
  startLoopReqPetData();
  reqPetConfigData();
  if (!switchOn) {
    LOG_ERROR("can't show pet, because pet switch is false, bSwitch = %d, bAbTest = %d", 0, 0);
  }
}

void PetConfigRequest::startLoopReqPetData() {
  if (!m_loopTimer) return;
  if (m_loopTimer->isActive()) m_loopTimer->stop();
  LOG_INFO("startLoopReqPetData");
  m_loopTimer->setInterval(m_loopTime * 1000);
  m_loopTimer->start();
}

QString PetConfigRequest::buildRequestUrl() {
  CStringT<wchar_t> appVersion;
  CStringT<wchar_t> resVersion;
  VexoAppUtil::getVexoAppVer(appVersion, resVersion);
  const QString app = StringUtil::cs2qs(appVersion);
  const QString res = StringUtil::cs2qs(resVersion);
  const QList<QPair<QString, QString>> query = {
      {"did", StringUtil::str2qs(SystemUtil::getDid())},
      {"osVersion", StringUtil::str2qs(SystemUtil::getSystemVersion())},
      {"appVersion", app},
      {"resVersion", res},
      {"dpVersion", app + "_" + res},
      {"petVersion", StringUtil::str2qs(VexoAppUtil::getAppVersion())},
      {"osType", "windows"},
      {"terminalCode", "1"},
      {"uuid", QString()},
      {"ticket", QString()},
      {"abroad", "0"},
      {"mod", StringUtil::cs2qs(SystemUtil::getSystemProductName())},
      {"mf", StringUtil::cs2qs(SystemUtil::getSystemManufacturer())},
      {"device", "pc"},
      {"_support", QString()},
      {"insBrowsers", "0"},
  };
  // Each value is percent-encoded, so that no value can add or change a query parameter.
  QStringList pairs;
  for (const auto& item : query) pairs << item.first + "=" + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
  return VexoAppIniCfg::getInstance()->getPetConfigHost() + kConfigPath + "?" + pairs.join('&');
}

void PetConfigRequest::reqPetConfigData() {
  if (g_requestId != 0) NetworkMgr::getInstance()->stopRequest(g_requestId);
  RequestTask task;
  task.url = QUrl(buildRequestUrl(), QUrl::TolerantMode);
  task.nType = Get;
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  if (!reply) {
    LOG_ERROR("request failed, reply is null");
    return;
  }
  LOG_INFO("111----%d", nowSeconds());
  g_requestId = task.uiRequestId;
  // This object as the context: a result that comes after it is gone reaches nobody.
  connect(reply, &NetworkReply::requestFinished, this, &PetConfigRequest::onRequestFinished, Qt::DirectConnection);
}

void PetConfigRequest::onRequestFinished(const RequestTask& result) {
  LOG_INFO("222----%d", nowSeconds());
  if (result.uiBatchId != 0) return;
  if (!result.bSuccess) {
    LOG_ERROR("reqVexoPetConfigData onFailed, error = %d", result.httpStatusCode);
    return;
  }
  LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
  handlePetConfigRes(QString::fromUtf8(result.baContent));
}

void PetConfigRequest::handlePetConfigRes(const QString& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (doc.isNull()) {
    LOG_ERROR("reqVexoPetConfigData : data parse failed");
    return;
  }
  const QJsonObject answer = doc.object();
  const QJsonValue code = answer.value("code");
  if (!code.isUndefined() && !code.isNull()) {
    const int value = code.toInt(0);
    if (value != 0 && value != 200) {
      LOG_ERROR("reqVexoPetConfigData : code is not equal 200");
      return;
    }
  }
  const QJsonValue dataValue = answer.value("data");
  if (dataValue.isUndefined() || dataValue.isNull()) {
    LOG_ERROR("reqVexoPetConfigData : not find data");
    return;
  }
  const QJsonObject data = dataValue.toObject();

  bool switchOn = false;
  bool entry = false;
  int loopTime = kDefaultLoopTime;
  JsonUtil::readBool(data, "pccSwitch", switchOn);
  JsonUtil::readBool(data, "dynamicIslandEntrance", entry);
  JsonUtil::readInt(data, "loopTime", loopTime);
  // 0 leaves the timer as it is; any other value is held within the poll range.
  if (loopTime != 0) loopTime = boundLoopTime(loopTime);
  VexoAppIniCfg::getInstance()->setDynConfigInfo(switchOn, loopTime, entry);

  QString homePageUrl;
  bool showSetting = false;
  bool removeLocal = false;
  JsonUtil::readText(data, "homePageUrl", homePageUrl);
  JsonUtil::readBool(data, "showSetting", showSetting);
  JsonUtil::readBool(data, "removeLocal", removeLocal);
  VexoAppIniCfg::getInstance()->setChromeLockInfo(showSetting, removeLocal, homePageUrl);

  if (loopTime != 0 && loopTime != m_loopTime) {
    m_loopTime = loopTime;
    startLoopReqPetData();
  }

  const QJsonObject content{{"code", 2000},
                            {"dynamicIslandEntrance", false},
                            {"pluginManagerVersion", VexoAppUtil::getLumaroVersion()}};
  if (m_sender) m_sender(VXIPCClient::buildMessage("act_ipc_petConfig_change", content));
  LOG_INFO("end");
}

void PetConfigRequest::stop() {
  if (m_loopTimer) m_loopTimer->stop();
  m_loopTime = 0;
  // A result after the stop would reach nobody who wants it.
  if (g_requestId != 0 && NetworkMgr::isInstantiated()) NetworkMgr::getInstance()->stopRequest(g_requestId);
}
