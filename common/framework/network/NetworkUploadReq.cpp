/*
 * Sends one local file, either as the plain body of a PUT (for ftp, or when bUploadByPut is set)
 * or as a multipart form POST together with the caller's form fields. start() opens the file,
 * sends it and registers the reply with the base class, which gathers the answer as it arrives;
 * onFinished() then turns the outcome into requestFinished. A followed redirect runs start()
 * again, so the file is opened and sent anew. The file is streamed from disk, and it belongs to
 * the reply so that it stays open during the transfer.
 */
#include "network/NetworkUploadReq.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

#include "framework/base/Log.h"
#include "network/NetworkStatus.h"

namespace {

const char kBoundary[] = "----WebKitFormBoundaryiucfbSqYFnMj8fTj";
// Ports of a URL that names none.
constexpr int kHttpsPort = 443;
constexpr int kHttpPort = 80;

// Text of a form key or value: read as UTF-8, written back as UTF-8.
QByteArray formText(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8(); }

QByteArray quoted(const QByteArray& text) { return '"' + text + '"'; }

}  // namespace

NetworkUploadReq::NetworkUploadReq(QObject* parent) : NetworkReq(parent) {}

NetworkUploadReq::~NetworkUploadReq() = default;

void NetworkUploadReq::start() {
  NetworkReq::start();
  const QUrl url = currentUrl();
  ensureAccessManager();

  // Open the connection while the body is being put together.
  const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  const bool ftp = url.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0;
  if (https) {
    // The same verification as in buildRequest(), so the early connection checks the certificate
    // just as the request would.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The constant is only the fallback: a URL that names port 8443 connects to 8443, one without
    // a port to 443.
    m_pAccessManager->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(kHttpsPort)), conf);
  } else if (!ftp) {
    m_pAccessManager->connectToHost(url.host(), static_cast<quint16>(url.port(kHttpPort)));
  }

  QNetworkRequest request = buildRequest(url);

  const QString path = m_requestTask.strRequestArg;
  auto* file = new QFile(path);
  // A failure here emits requestFinished from inside start(), so receivers have to be connected
  // before start() is called. On a redirected attempt onFinished() returns without a result of its
  // own, so this one is still the only one.
  if (!file->open(QIODevice::ReadOnly)) {
    qDebug() << "Failed to open file:" << path;
    m_strErrorText = QString("Failed to open file: %1, %2").arg(path, file->errorString());
    delete file;
    // Nothing is sent; the caller hears of it at once rather than by the time limit.
    emit requestFinished(false, QByteArray(), m_strErrorText, 0, QMap<QString, QString>());
    return;
  }

  QNetworkReply* reply = nullptr;
  if (ftp || m_requestTask.bUploadByPut) {
    request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    reply = m_pAccessManager->put(request, file);
    // put() does not take ownership of the device; as a child of the reply the file lasts as long
    // as the transfer needs it.
    file->setParent(reply);
  } else {
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setRawHeader("Content-Type", "application/zip");
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=" + quoted("log") + "; filename=" +
                              quoted(QFileInfo(path).fileName().toUtf8()));
    filePart.setBodyDevice(file);
    file->setParent(multiPart);
    multiPart->append(filePart);

    const QMap<QByteArray, QByteArray>& fields = m_requestTask.mapFormFields;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
      QHttpPart textPart;
      textPart.setRawHeader("Content-Disposition", "form-data; name=" + quoted(formText(it.key())));
      textPart.setBody(formText(it.value()));
      multiPart->append(textPart);
    }
    // The body and the Content-Type header have to name the same boundary, or the server cannot
    // split the parts; both take it from the one constant.
    multiPart->setBoundary(kBoundary);

    // buildRequest() has already set the caller's raw headers, and a Content-Type among them wins.
    // It then has to name this boundary itself.
    if (!request.hasRawHeader("Content-Type"))
      request.setHeader(QNetworkRequest::ContentTypeHeader,
                        QByteArray("multipart/form-data; boundary=") + quoted(kBoundary));
    if (!request.hasRawHeader("MIME-Version")) request.setRawHeader("MIME-Version", "1.0");
    reply = m_pAccessManager->post(request, multiPart);
    // Completes the ownership chain: the reply owns the form and the form owns the file, so
    // releasing the reply frees all three.
    multiPart->setParent(reply);
  }

  watchReply(reply);
  // Comes after watchReply(), since onBodyReadyRead() accepts only the reply recorded there.
  readBodyOf(reply);
  if (m_requestTask.bShowProgress)
    connect(reply, &QNetworkReply::uploadProgress, this, &NetworkUploadReq::onUploadProgress);
}

void NetworkUploadReq::onUploadProgress(qint64 bytesSent, qint64 bytesTotal) {
  postProgress(false, bytesSent, bytesTotal);
}

void NetworkUploadReq::onFinished() {
  QNetworkReply* reply = notifyingReply();
  if (!reply) return;

  int status = 0;
  // A refused body has had its reply aborted by readBodyPiece(), so the platform's error is then
  // only an echo of that. No redirect is followed in this case, and the body's own error replaces
  // the text of the abort.
  const bool intact = !bodyFailed();
  const ReplyEnd end = settleReply(reply, status, intact);
  if (end == ReplyEnd::Redirected) return;
  bool success = end == ReplyEnd::Success && intact;

  QByteArray content;
  if (!intact && !m_bAbortRequested) {
    m_strErrorText = bodyError();
  } else if (!success) {
    appendErrorBody(reply);
  } else if (!m_bAbortRequested && reply->isOpen()) {
    // A 200 whose Content-Length is unreadable or whose body cannot be had is reported as a
    // failure with empty content, yet still carries status 200.
    QString why = framingError(reply);
    if (why.isEmpty() && !finishBody(reply, content)) why = bodyError();
    if (!why.isEmpty()) {
      LOG_ERROR("answer refused (%s), url: %s", why.toUtf8().constData(), urlForLog(currentUrl()).constData());
      success = false;
      content.clear();
      m_strErrorText = why;
    }
  }
  emit requestFinished(success, content, m_strErrorText, status, QMap<QString, QString>());
  // Does nothing if a receiver of the signal has already aborted this request and thereby released
  // the reply.
  releaseCurrentReply();
}

void NetworkUploadReq::logFailedStatus(int status) {
  // The same test as in the base class, but written as an info line instead of an error line.
  if (status != NetworkStatus::kOk && status != 0) LOG_INFO("HttpStatusCode: = %d", status);
}

void NetworkUploadReq::logRedirect(const QUrl& url, const QUrl& redirectUrl) {
  const QString line = QString("url:  %1; redirectUrl : %2")
                           .arg(QString::fromUtf8(urlForLog(url)), QString::fromUtf8(urlForLog(redirectUrl)));
  LOG_INFO("%s", line.toUtf8().constData());
}
