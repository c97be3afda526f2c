/*
 * Builds the three HTTP requests of the wallpaper feature and delivers each answer to a callback
 * as a success flag and a text. The request methods differ only in address, method and body; start
 * hands the task to the network manager and ties the callback to the reply. A false return means
 * that no request was made and the callback will not run. A request that fails later reaches the
 * callback with false and an empty text.
 */
#include "framework/vexo/wpGuide/WPRequest.h"

#include <QUrl>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/network/UrlForLog.h"
#include "framework/utils/StringUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"

namespace {

const char kPreLoadPattern[] = "%1/pc/bind?platform=vxbzwin32&source=%2&appVersion=%3";
// guideUrl fills this pattern and the next one, so both must keep the same four places in the same
// order: host, channel, app version, resource version.
const char kTabInfoPattern[] = "%1/v2/vod/operate/tab/info?platform=win32&source=%2&appVersion=%3&webVersion=%4";
const char kTabRulePattern[] = "%1/v2/vod/operate/tab/rule?platform=win32&source=%2&appVersion=%3&webVersion=%4";
const char kTabInfoBody[] = "clipId=%1&videoId=%2&platform=0";

// Values of a query or form body, encoded so that none can change the others.
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString channelId() { return encoded(StringUtil::cs2qs(VexoAppUtil::getVexoChannelId())); }
QString appVersion() { return encoded(QString::fromUtf8(VexoAppUtil::getAppVersion().c_str())); }
QString resVersion() { return encoded(QString::fromUtf8(VexoAppUtil::getResVersion().c_str())); }

// The values go in through one arg call, which replaces all places in a single pass. This matters
// because encoded values contain percent signs: "a=b" becomes "a%3Db", and in chained calls a
// later one would take that "%3" for its own place.
QString guideUrl(const char* pattern) {
  return QString::fromLatin1(pattern).arg(VexoAppIniCfg::getInstance()->getWpGuideHost(), channelId(), appVersion(),
                                          resVersion());
}

}  // namespace

WPRequest::WPRequest() : QObject(nullptr) {}

WPRequest::~WPRequest() {
  // m_requestId holds the latest request that start made, and that one is stopped. Answers to
  // earlier ones can still arrive, which is why the handler does not use this object.
  if (m_requestId != 0 && NetworkMgr::isInstantiated()) NetworkMgr::getInstance()->stopRequest(m_requestId);
}

bool WPRequest::requestPreLoadConf(Callback callback) {
  const QString url = QString::fromLatin1(kPreLoadPattern)
                          .arg(VexoAppIniCfg::getInstance()->getUpgradeHost(), channelId(), appVersion());
  LOG_INFO("requestPreLoadConf");
  LOG_INFO("req: %s", UrlForLog::text(url).toUtf8().constData());
  return start(url, Get, QString(), std::move(callback));
}

bool WPRequest::requestVodTabInfo(QString clipId, QString videoId, Callback callback) {
  const QString url = guideUrl(kTabInfoPattern);
  LOG_INFO("请求VodTabInfo：%s,clipId:%s, videoId:%s", UrlForLog::text(url).toUtf8().constData(), clipId.toUtf8().constData(),
           videoId.toUtf8().constData());
  // An "&" inside an id is sent as "%26" and so stays part of its value.
  const bool started =
      start(url, Post, QString::fromLatin1(kTabInfoBody).arg(encoded(clipId), encoded(videoId)), std::move(callback));
  LOG_INFO("req: %s", UrlForLog::text(url).toUtf8().constData());
  return started;
}

bool WPRequest::requestVodTabRule(Callback callback) {
  const QString url = guideUrl(kTabRulePattern);
  LOG_INFO("requestVodTabRule");
  const bool started = start(url, Post, QString(), std::move(callback));
  LOG_INFO("req: %s", UrlForLog::text(url).toUtf8().constData());
  return started;
}

bool WPRequest::start(const QString& url, int type, const QString& body, Callback callback) {
  RequestTask task;
  task.url = QUrl(url);
  task.nType = type;
  task.strRequestArg = body;
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  if (!reply) return false;
  // Read after addRequest, once the manager has accepted the task.
  m_requestId = task.uiRequestId;
  // The reply is the context: the handler holds the callback and nothing of this object.
  connect(
      reply, &NetworkReply::requestFinished, reply,
      [callback = std::move(callback)](const RequestTask& result) { onRequestFinished(result, callback); },
      Qt::DirectConnection);
  return true;
}

void WPRequest::onRequestFinished(const RequestTask& result, const Callback& callback) {
  // Results that belong to a batch are dropped without a call to the callback.
  if (result.uiBatchId != 0) return;
  QString text;
  if (result.bSuccess) {
    LOG_INFO("request  onSuccess : %s", UrlForLog::answer(result.baContent).constData());
    // Filled only on success. On failure the text stays empty, and the parsers of these answers
    // refuse that.
    text = QString::fromUtf8(result.baContent);
  } else {
    LOG_ERROR("request failed, error = %d", result.httpStatusCode);
  }
  // A caller may pass an empty callback, which is skipped here.
  if (callback) callback(result.bSuccess, text);
}
