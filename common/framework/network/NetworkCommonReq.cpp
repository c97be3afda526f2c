/*
 * Sends one request with the verb that the task's type selects and reports the outcome through
 * requestFinished. start() builds the request and passes the reply to the base class helpers for
 * watching and body reading; onFinished() settles that reply, then either leaves it to a redirect
 * or turns status, headers and body into a result. Both work on the task, error text and abort
 * flag of the base class. Refusals and failures use the same signal as successes, with the reason
 * in the error text.
 */
#include "network/NetworkCommonReq.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "framework/base/Log.h"
#include "network/NetworkStatus.h"

namespace {

// A type outside these five gives an empty string.
QString methodName(int type) {
  switch (type) {
    case Get: return QStringLiteral("GET");
    case Post: return QStringLiteral("POST");
    case Put: return QStringLiteral("PUT");
    case Delete: return QStringLiteral("DELETE");
    case Head: return QStringLiteral("HEAD");
    default: return QString();
  }
}

}  // namespace

NetworkCommonReq::NetworkCommonReq(QObject* parent) : NetworkReq(parent) {}

NetworkCommonReq::~NetworkCommonReq() = default;

void NetworkCommonReq::start() {
  NetworkReq::start();
  const QUrl url = currentUrl();
  const int type = m_requestTask.nType;

  // Get and Put over FTP go on to Qt. The refusal comes before any reply exists, so
  // requestFinished is emitted from within start().
  if (url.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0 &&
      (type == Post || type == Delete || type == Head)) {
    m_strErrorText = QString("Unsupported FTP request type[%1], url: %2").arg(methodName(type), m_requestTask.url.toString());
    const QString logged = QString("Unsupported FTP request type[%1], url: %2")
                               .arg(methodName(type), QString::fromUtf8(urlForLog(m_requestTask.url)));
    LOG_ERROR("%s", logged.toUtf8().constData());
    emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kFtpRequestRefused,
                         QMap<QString, QString>());
    return;
  }

  ensureAccessManager();
  QNetworkRequest request = buildRequest(url);
  QNetworkReply* reply = nullptr;
  switch (type) {
    case Post: {
      const QByteArray body = m_requestTask.strRequestArg.toUtf8();
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded;"));
      // Counted in UTF-8 bytes, not characters: a body of "éé" has length 4.
      request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
      reply = m_pAccessManager->post(request, body);
      break;
    }
    case Put: {
      const QByteArray body = m_requestTask.strRequestArg.toUtf8();
      request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
      reply = m_pAccessManager->put(request, body);
      break;
    }
    case Delete:
      reply = m_pAccessManager->deleteResource(request);
      break;
    case Head:
      reply = m_pAccessManager->head(request);
      break;
    // Takes Get and also any type without a case of its own.
    default:
      reply = m_pAccessManager->get(request);
      break;
  }
  watchReply(reply);
  readBodyOf(reply);
}

void NetworkCommonReq::onFinished() {
  QNetworkReply* reply = notifyingReply();
  if (!reply) return;

  int status = 0;
  // A body that could not be had has ended the reply: nothing of it is followed.
  const bool intact = !bodyFailed();
  const ReplyEnd end = settleReply(reply, status, intact);
  // No signal here: the request is still under way at its new address.
  if (end == ReplyEnd::Redirected) return;
  bool success = end == ReplyEnd::Success && intact;

  QByteArray content;
  QMap<QString, QString> headers;
  if (m_bAbortRequested) {
    // nothing is read from an aborted reply
  } else if (!intact) {
    m_strErrorText = bodyError();
  } else if (success && m_requestTask.nType == Head) {
    // A HEAD answer has no body, so its headers become the content, one "name -> value" line each.
    // The headers map stays empty in this case.
    QString text;
    for (const auto& pair : reply->rawHeaderPairs())
      text += QString("%1 -> %2").arg(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second)) + "\n";
    content = text.toUtf8();
  } else if (!success) {
    appendErrorBody(reply);
  } else if (reply->isOpen()) {
    QString why = framingError(reply);
    if (why.isEmpty() && !finishBody(reply, content)) why = bodyError();
    if (why.isEmpty()) {
      for (const auto& pair : reply->rawHeaderPairs())
        headers.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
    } else {
      LOG_ERROR("answer refused (%s), url: %s", why.toUtf8().constData(), urlForLog(currentUrl()).constData());
      // A success status does not save an answer whose framing or body is bad: what was read is
      // dropped, though the status is still reported as received.
      success = false;
      content.clear();
      m_strErrorText = why;
    }
  }

  LOG_INFO("req finished, uid = %llu", static_cast<unsigned long long>(m_requestTask.uiRequestId));
  // An aborted request that gets here reports too, with empty content and headers.
  emit requestFinished(success, content, m_strErrorText, status, headers);
  releaseCurrentReply();
}
