/*
 * Turns the JSON text in strMessage into the texts and pictures of a notice page and into the link
 * the player gets. fillBubbleContent blanks the page, then reads the "data" object: main-frame
 * notices go by nMsgType to a parser of their own, while image and text pushes share the code
 * after the switch. strPlayerCmd, nMsgId and nShowTime stay in the Application after the call. A
 * live entry with notify_type -1 is passed to the player's window, if there is one, and ends the
 * program.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "Application.h"
#include "VxReportBubbleData.h"
#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/utils/WndUtil.h"
#include "win/user.h"

namespace {

const int kBookedTitleMsgType = 20002;
const int kVideoMsgType = 21001;
const int kLiveEntryMsgType = 85200;
const char kPlayerLinkScheme[] = "vexopcclient://";

void setPageText(QQuickWidget* view, const char* name, const QString& value) {
  view->rootContext()->setContextProperty(name, QVariant(value));
}

// The player's deep link to a video; a null plid is written as the bare name.
QString videoLink(const QString& videoId, const QString& clipId, const QString& plid) {
  QUrlQuery query;
  query.addQueryItem("videoId", videoId);
  query.addQueryItem("clipId", clipId);
  query.addQueryItem("plid", plid);
  QUrl url("vexopcclient://video");
  url.setQuery(query);
  return url.toString();
}

// What a push message may hand to the player: one deep link, which stays one argument on the
// player's command line (no blanks, no quotes).
bool isPlayerLink(const QString& text) {
  if (!text.startsWith(QLatin1String(kPlayerLinkScheme))) return false;
  for (const QChar c : text) {
    if (c.isSpace() || c == QLatin1Char('"')) return false;
  }
  return true;
}

}  // namespace

void Application::fillBubbleContent(QQuickWidget* view, BubbleType type) {
  if (!view) return;
  // Every property a page reads starts empty; each kind fills its own below.
  for (const char* name : {"strtitle", "strcontent", "strbookimgurl", "strimgurl", "strsubtitle", "strtipimg",
                           "strtipcontent"}) {
    setPageText(view, name, QString());
  }
  if (strMessage.isEmpty()) return;
  const QJsonDocument doc = QJsonDocument::fromJson(strMessage.toUtf8());
  if (!doc.isObject() || !doc.object().value("data").isObject()) return;
  const QJsonObject data = doc.object().value("data").toObject();

  switch (type) {
    // Main-frame notices leave the function here: the id, the arrival report and the payload below
    // belong to pushes. An nMsgType that is none of the three leaves the page blank.
    case BubbleType::MainFrame:
      if (nMsgType == kBookedTitleMsgType) {
        parseBookList(data, view);
      } else if (nMsgType == kVideoMsgType) {
        parseVideoPush(data, view);
      } else if (nMsgType == kLiveEntryMsgType) {
        parse85200Tpye(data);
      }
      return;
    case BubbleType::PushImage:
    case BubbleType::PushText: break;
    case BubbleType::None: return;
  }

  nMsgId = 0;
  nMsgId = JsonFieldRule::intField(data, "id", 0);
  setPageText(view, "strtitle", JsonFieldRule::textField(data, "title"));
  if (type == BubbleType::PushImage) {
    setPageText(view, "strimgurl", JsonFieldRule::textField(data, "image"));
    setPageText(view, "strsubtitle", JsonFieldRule::textField(data, "content"));
    setPageText(view, "strtipimg", JsonFieldRule::textField(data, "tipImage"));
    setPageText(view, "strtipcontent", JsonFieldRule::textField(data, "tipContent"));
  } else {
    setPageText(view, "strcontent", JsonFieldRule::textField(data, "content"));
    startCloseTimer();
  }
  // Sent before the payload is looked at, so a push without a payload, or with one of another
  // type, is reported as well.
  VxReportBubbleData::getInstance()->reportClickEvent("push到达", "sys_pushImg", "ma", msgIdText());

  const QString payloadText = JsonFieldRule::textField(data, "payload");
  if (payloadText.isEmpty()) return;
  // The payload is a string that holds JSON of its own, so it needs a second parse.
  const QJsonDocument payloadDoc = QJsonDocument::fromJson(payloadText.toUtf8());
  if (!payloadDoc.isObject()) return;
  const QJsonObject payload = payloadDoc.object();
  if (JsonFieldRule::textField(payload, "type") != QLatin1String("23")) return;
  // Cleared before the check, so that a refused or empty command does not leave an earlier one in
  // place.
  strPlayerCmd.clear();
  const QString command = JsonFieldRule::textField(payload, "content");
  if (isPlayerLink(command)) {
    strPlayerCmd = command;
  } else if (!command.isEmpty()) {
    LOG_ERROR("player command dropped, not a single player link: %s", UrlForLog::text(command).toUtf8().constData());
  }
  nShowTime = 0;
  nShowTime = JsonFieldRule::intField(payload, "showTime", 0);
}

void Application::parseBookList(const QJsonObject& data, QQuickWidget* view) {
  const QJsonValue list = data.value("list");
  // Only the first entry of the list is shown. A list that is missing, empty or starts with
  // something other than an object leaves the page blank.
  if (!list.isArray() || list.toArray().isEmpty() || !list.toArray().first().isObject()) return;
  const QJsonObject first = list.toArray().first().toObject();
  setPageText(view, "strtitle", QStringLiteral("PeluTV新片上线"));
  setPageText(view, "strbookimgurl", JsonFieldRule::textField(first, "img"));
  setPageText(view, "strcontent", "您预约的《" + JsonFieldRule::textField(first, "title") + "》开播啦");
  parsePlayUrl(JsonFieldRule::textField(first, "url"));
}

void Application::parseVideoPush(const QJsonObject& data, QQuickWidget* view) {
  setPageText(view, "strtitle", JsonFieldRule::textField(data, "title"));
  setPageText(view, "strbookimgurl", JsonFieldRule::textField(data, "img"));
  setPageText(view, "strcontent", JsonFieldRule::textField(data, "desc"));
  const int cid = JsonFieldRule::intField(data, "cid", 0);
  const int pid = JsonFieldRule::intField(data, "pid", 0);
  const int vid = JsonFieldRule::intField(data, "vid", 0);
  strPlayerCmd = videoLink(QString::number(vid), QString::number(cid), QString::number(pid));
}

void Application::parsePlayUrl(const QString& url) {
  if (url.isEmpty() || !(url.contains("/b/") || url.contains("/s/") || url.contains("/l/"))) return;
  static const QRegularExpression playPage(QStringLiteral("/b/(\\d+)/(\\d+)\\.html"));
  const QRegularExpressionMatch match = playPage.match(url);
  if (!match.hasMatch()) return;
  strPlayerCmd = videoLink(match.captured(2), match.captured(1), QString());
}

void Application::parse85200Tpye(const QJsonObject& data) {
  const int notifyType = JsonFieldRule::intField(data, "notify_type", 0);
  // Any other notify_type returns before exitProgram, so the program goes on with a blank page.
  if (notifyType != -1) {
    LOG_ERROR("notify_type is not equal -1. value = %d", notifyType);
    return;
  }
  const int rid = JsonFieldRule::intField(data, "rid", 0);
  if (FindWindowW(L"PeluTV-playerwin", nullptr)) {
    // Sent as compact JSON: a rid of 42 goes out as {"act":1,"rid":42}.
    const QJsonObject message{{"act", 1}, {"rid", rid}};
    LOG_INFO("player window is exist, send message to hide live entry");
    // The send waits a limited time for the player's window.
    WndUtil::SendMessageToWindow(L"PeluTV-playerwin", nullptr,
                                 QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
  } else {
    LOG_ERROR("not find player window");
  }
  // Reached whether or not the player's window was found. main tests exitRequested after exec and
  // then returns without entering the event loop.
  exitProgram();
}
