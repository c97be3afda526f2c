/*
 * Holds what the request kinds share: building the platform request, watching one reply at a time,
 * collecting a bounded body and chaining attempts along redirects. A kind sends its request in
 * start() and passes the reply to watchReply(); once that has finished, settleReply() sorts it
 * into success, failure or a redirect already under way. m_pCurrentReply ties the steps together:
 * notifyingReply() turns away signals from any other reply, and a release cuts the signals before
 * the deletion. The abort flag stops body reading and progress until the next start() clears it.
 */
#include "network/NetworkReq.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

#include "framework/base/Log.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/UrlForLog.h"
#include "network/NetworkCommonReq.h"
#include "network/NetworkDownloadReq.h"
#include "network/NetworkMTDownloadReq.h"
#include "network/NetworkMgrPrivate.h"
#include "network/NetworkProgressEvent.h"
#include "network/NetworkStatus.h"
#include "network/NetworkUploadReq.h"
#include "network/RedirectRule.h"

NetworkReq::NetworkReq(QObject* parent) : QObject(parent) {}

NetworkReq::~NetworkReq() {
  m_bAbortRequested = true;
  if (m_pCurrentReply) {
    // Nothing more is heard from it: the kind's handlers are gone by now.
    QObject::disconnect(m_pCurrentReply, nullptr, this, nullptr);
    if (m_pCurrentReply->isRunning()) m_pCurrentReply->abort();
    m_pCurrentReply->deleteLater();
    m_pCurrentReply = nullptr;
  }
  if (m_pAccessManager) {
    m_pAccessManager->deleteLater();
    m_pAccessManager = nullptr;
  }
}

std::unique_ptr<NetworkReq> NetworkReq::createRequest(int type) {
  switch (type) {
    case Download:
      return std::make_unique<NetworkDownloadReq>();
    case MTDownload:
      return std::make_unique<NetworkMTDownloadReq>();
    case Upload:
      return std::make_unique<NetworkUploadReq>();
    case Get:
    case Post:
    case Put:
    case Delete:
    case Head:
      return std::make_unique<NetworkCommonReq>();
    default:
      return nullptr;
  }
}

QByteArray NetworkReq::urlForLog(const QUrl& url) { return UrlForLog::url(url).toUtf8(); }

// Resets only what belongs to a single attempt. The hop count and m_lastRedirectUrl survive,
// because followRedirect() calls start() again and the new attempt takes its URL from there.
void NetworkReq::start() {
  m_bAbortRequested = false;
  m_body.reset();
}

void NetworkReq::abort() {
  m_bAbortRequested = true;
  if (!m_pCurrentReply) return;
  QNetworkReply* reply = m_pCurrentReply;
  // Aborting makes the reply finish at once; the kind handles that with the abort flag set.
  if (reply->isRunning()) reply->abort();
  // The kind's onFinished() may have released the reply during the abort, which leaves
  // m_pCurrentReply null; only a reply that is still current is released here.
  if (m_pCurrentReply == reply) releaseCurrentReply();
}

QNetworkReply* NetworkReq::notifyingReply() const {
  // sender() is null when no signal led here, and the current reply is then assumed. If reply A
  // has been replaced by B, a late signal from A compares unequal to B and yields null.
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) reply = m_pCurrentReply;
  return reply == m_pCurrentReply ? reply : nullptr;
}

void NetworkReq::onError(QNetworkReply::NetworkError code) {
  Q_UNUSED(code);
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) reply = m_pCurrentReply;
  // Kept for the result: the platform reports an error before it reports the end, so onFinished()
  // finds this text set and can add the error page to it.
  m_strErrorText = reply ? reply->errorString() : QString();
  // The platform's text names the URL in full; the log line does not.
  LOG_ERROR("[url] = %s, [type] = %d, [error] = %s", urlForLog(m_requestTask.url).constData(), m_requestTask.nType,
            UrlForLog::text(m_strErrorText).toUtf8().constData());
}

// Leaving the authenticator untouched supplies no credentials, so the platform fails the reply
// with an authentication error instead of waiting.
void NetworkReq::onAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator) {
  Q_UNUSED(reply);
  Q_UNUSED(authenticator);
}

QUrl NetworkReq::currentUrl() const {
  if (m_lastRedirectUrl.isValid() && m_lastRedirectUrl != m_requestTask.url) return m_lastRedirectUrl;
  return m_requestTask.url;
}

QNetworkRequest NetworkReq::buildRequest(const QUrl& url) const {
  QNetworkRequest request(url);
  // The body comes as stored unless the caller asks for an encoding: the platform then decodes nothing, and
  // what is decoded is decoded here, within kMaxBodyBytes.
  request.setRawHeader("Accept-Encoding", "identity");
  // Runs after the default above so that a caller's own Accept-Encoding replaces it.
  for (auto it = m_requestTask.mapRawHeaders.constBegin(); it != m_requestTask.mapRawHeaders.constEnd(); ++it)
    request.setRawHeader(it.key(), it.value());
  // Redirects are followed here, by our own rules, never by the platform.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(conf);
  }
  return request;
}

void NetworkReq::ensureAccessManager() {
  if (!m_pAccessManager) m_pAccessManager = createAccessManager();
}

QNetworkAccessManager* NetworkReq::createAccessManager() {
  auto* manager = new QNetworkAccessManager(this);
  connect(manager, &QNetworkAccessManager::authenticationRequired, this, &NetworkReq::onAuthenticationRequired);
  return manager;
}

bool NetworkReq::isReplySuccess(QNetworkReply* reply, int& status) const {
  status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool noError = reply->error() == QNetworkReply::NoError;
  const QString scheme = m_requestTask.url.scheme();
  // Over HTTP the status has to agree with the platform's verdict. With manual redirects a 302
  // arrives without a platform error, but it lies outside 200 to 299, so it counts as no success
  // and settleReply() can go on to follow it. Other schemes have no HTTP status, and the absence
  // of an error decides.
  if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
      scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
    return noError && NetworkStatus::isSuccess(status);
  return noError;
}

NetworkReq::ReplyEnd NetworkReq::settleReply(QNetworkReply* reply, int& status, bool mayFollow) {
  if (isReplySuccess(reply, status)) return ReplyEnd::Success;
  if (!mayFollow) return ReplyEnd::Failure;
  // The order of the two tests matters: followRedirect() starts a new attempt as a side effect, so
  // it may run only for a redirect status. If it declines, the reply ends as an ordinary failure.
  if (NetworkStatus::isRedirect(status) && followRedirect(reply)) return ReplyEnd::Redirected;
  logFailedStatus(status);
  return ReplyEnd::Failure;
}

void NetworkReq::appendErrorBody(QNetworkReply* reply) {
  if (m_bAbortRequested || !reply->isOpen()) return;
  QByteArray body;
  // An error page that cannot be had adds nothing, and the text set by onError() stands alone.
  if (finishBody(reply, body)) m_strErrorText += QString::fromUtf8(body);
}

void NetworkReq::readBodyOf(QNetworkReply* reply) {
  // Each attempt gets a fresh body, so the page that came with a redirect cannot mix with the
  // final answer.
  m_body = std::make_unique<ReplyBody>(kMaxBodyBytes);
  // With a bounded buffer the platform holds the transfer back until the bytes are taken, rather
  // than storing the whole answer itself.
  reply->setReadBufferSize(ReplyBody::kReadBufferBytes);
  connect(reply, &QNetworkReply::readyRead, this, &NetworkReq::onBodyReadyRead);
}

void NetworkReq::onBodyReadyRead() {
  QNetworkReply* reply = notifyingReply();
  if (reply && !m_bAbortRequested) readBodyPiece(reply);
}

bool NetworkReq::readBodyPiece(QNetworkReply* reply) {
  // Covers a reply that was not passed to readBodyOf() but whose error page is wanted at the end.
  if (!m_body) m_body = std::make_unique<ReplyBody>(kMaxBodyBytes);
  // A failed body stays failed, so later calls neither log nor abort again. The flag is already
  // set when the abort below brings in the kind's onFinished(), which can therefore tell a refused
  // body from a network error.
  if (m_body->failed()) return false;
  if (m_body->readFrom(reply)) return true;
  LOG_ERROR("answer refused (%s), url: %s", m_body->error().toUtf8().constData(), urlForLog(currentUrl()).constData());
  if (reply->isRunning()) reply->abort();
  return false;
}

bool NetworkReq::finishBody(QNetworkReply* reply, QByteArray& body) {
  body.clear();
  // The last piece picks up bytes still waiting in the reply, so it has to come before finish(),
  // which can itself refuse the body. On failure the output stays empty.
  if (!readBodyPiece(reply) || !m_body->finish()) return false;
  body = m_body->take();
  return true;
}

QString NetworkReq::framingError(QNetworkReply* reply) {
  qint64 length = -1;
  if (announcedContentLength(reply, length)) return QString();
  // The server decides how long this header is, so only its first 64 bytes enter the message.
  return QString("Error: unreadable Content-Length (%1)")
      .arg(QString::fromLatin1(reply->rawHeader("Content-Length").left(64)));
}

bool NetworkReq::followRedirect(QNetworkReply* reply) {
  const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
  if (!target.isValid()) return false;
  const QUrl next = m_requestTask.url.resolved(target.toUrl());
  // A redirect back to the original URL or to the one just tried is declined outright. A longer
  // cycle, A to B to C and back to B, passes this test; the rule below receives the hop count.
  if (!next.isValid() || next == m_requestTask.url || next == m_lastRedirectUrl) return false;
  const QUrl current = currentUrl();
  QString reason;
  if (!RedirectRule::mayFollow(current, next, m_nRedirectHops, reason)) {
    LOG_ERROR("redirect refused (%s), url: %s, redirectUrl : %s", reason.toUtf8().constData(),
              urlForLog(current).constData(), urlForLog(next).constData());
    return false;
  }
  ++m_nRedirectHops;
  logRedirect(m_requestTask.url, next);
  // Must be set before start(), which reads it through currentUrl(). The old reply is released
  // first as well, because watchReply() overwrites the pointer without releasing what it held.
  m_lastRedirectUrl = next;
  releaseCurrentReply();
  start();
  return true;
}

void NetworkReq::logRedirect(const QUrl& url, const QUrl& redirectUrl) {
  LOG_INFO("url: %s, redirectUrl : %s", urlForLog(url).constData(), urlForLog(redirectUrl).constData());
}

void NetworkReq::logFailedStatus(int status) {
  if (status != NetworkStatus::kOk && status != 0) LOG_ERROR("HttpStatusCode = %d", status);
}

void NetworkReq::watchReply(QNetworkReply* reply) {
  m_pCurrentReply = reply;
  connect(reply, &QNetworkReply::finished, this, &NetworkReq::onFinished);
  connect(reply, &QNetworkReply::errorOccurred, this, &NetworkReq::onError);
}

void NetworkReq::releaseCurrentReply() {
  if (!m_pCurrentReply) return;
  QObject::disconnect(m_pCurrentReply, nullptr, this, nullptr);
  // The reply may be the sender of the signal being handled right now, so it is deleted later from
  // the event loop and not here.
  m_pCurrentReply->deleteLater();
  m_pCurrentReply = nullptr;
}

void NetworkReq::postProgress(bool bDownload, qint64 iBytesDone, qint64 iBytesTotal) {
  // The platform reports a total of -1 when the size is unknown; such reports are dropped, as are
  // those with nothing transferred yet.
  if (m_bAbortRequested || iBytesDone <= 0 || iBytesTotal <= 0 || !NetworkMgr::isInstantiated()) return;
  auto* e = new NetworkProgressEvent(NetworkProgressEventType);
  e->bDownload = bDownload;
  e->uiRequestId = m_requestTask.uiRequestId;
  e->uiBatchId = m_requestTask.uiBatchId;
  e->iBytesDone = iBytesDone;
  e->iBytesTotal = iBytesTotal;
  NetworkMgrPrivate::postProgressEvent(e);
}
