#include "network/NetworkDownloadReq.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "framework/base/Log.h"
#include "network/DownloadTarget.h"
#include "network/NetworkStatus.h"
#include "win/fileio.h"

namespace {

// Bytes the platform may hold for us before we read them: keeps memory flat on fast links.
constexpr qint64 kReadBufferSize = 1 << 20;

bool isHttpSuccessStatus(QNetworkReply* reply) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status == 0 || NetworkStatus::isSuccess(status);
}

}  // namespace

NetworkDownloadReq::NetworkDownloadReq(QObject* parent) : NetworkReq(parent) {}

NetworkDownloadReq::~NetworkDownloadReq() {
  // A download that did not finish leaves nothing behind.
  discardLocalFile();
}

bool NetworkDownloadReq::createLocalFile() {
  m_strErrorText.clear();
  discardLocalFile();

  const QString path = DownloadTarget::prepareLocalPath(m_requestTask, currentUrl(), m_strErrorText);
  if (path.isEmpty()) {
    LOG_INFO("%s", m_strErrorText.toUtf8().constData());
    return false;
  }
  m_requestTask.baContent = path.toUtf8();

  // The body goes into a fresh file beside the local file; it takes the local file's name on success.
  for (int attempt = 0; attempt < DownloadTarget::kPartFileAttempts; ++attempt) {
    auto* file = new QFile(DownloadTarget::partFileCandidate(path));
    if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      m_pLocalFile = file;
      return true;
    }
    const bool taken = file->exists();
    if (!taken || attempt == DownloadTarget::kPartFileAttempts - 1) {
      m_strErrorText = QString("Error: QFile::open(%1) - %2").arg(path, file->errorString());
      LOG_INFO("%s", m_strErrorText.toUtf8().constData());
      delete file;
      return false;
    }
    delete file;
  }
  return false;
}

void NetworkDownloadReq::discardLocalFile() {
  if (!m_pLocalFile) return;
  m_pLocalFile->close();
  m_pLocalFile->remove();
  delete m_pLocalFile;
  m_pLocalFile = nullptr;
}

void NetworkDownloadReq::start() {
  NetworkReq::start();
  m_strWriteError.clear();
  m_bAnswerRefused = false;
  // A file:, ftp: or host-less address would copy something else than a server's answer into place.
  if (!DownloadTarget::isWebAddress(currentUrl())) {
    discardLocalFile();  // a redirected attempt's file
    m_strErrorText = QStringLiteral("Error: not an http or https address");
    LOG_ERROR("download refused, not an http or https address: %s", urlForLog(currentUrl()).constData());
    emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kInvalidUrl, QMap<QString, QString>());
    return;
  }
  if (!createLocalFile()) {
    emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kLocalFileFailed,
                         QMap<QString, QString>());
    return;
  }

  ensureAccessManager();
  QNetworkRequest request = buildRequest(currentUrl());
  // The file holds the bytes as the server stores them, whatever encoding the caller asked for.
  request.setRawHeader("Accept-Encoding", "identity");
  QNetworkReply* reply = m_pAccessManager->get(request);
  reply->setReadBufferSize(kReadBufferSize);
  watchReply(reply);
  connect(reply, &QNetworkReply::readyRead, this, &NetworkDownloadReq::onReadyRead);
  if (m_requestTask.bShowProgress)
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkDownloadReq::onDownloadProgress);
}

bool NetworkDownloadReq::answerStorable(QNetworkReply* reply) {
  if (m_bAnswerRefused) return false;
  // Identity was asked for: coded bytes would be stored as the file, and their length says nothing of it.
  const QByteArray encoding = ReplyBody::encodingOf(reply);
  QString why;
  if (!ReplyBody::isIdentity(encoding))
    why = QString("Error: answer in an encoding that was not asked for (%1)").arg(QString::fromLatin1(encoding.left(64)));
  else
    why = framingError(reply);
  if (why.isEmpty()) return true;
  m_bAnswerRefused = true;
  m_strWriteError = why;
  LOG_ERROR("download refused (%s), url: %s", why.toUtf8().constData(), urlForLog(currentUrl()).constData());
  return false;
}

bool NetworkDownloadReq::writeArrived(QNetworkReply* reply) {
  if (!answerStorable(reply)) return false;
  // In pieces: what the platform holds is bounded by the read buffer, and so is each copy of it.
  for (;;) {
    const QByteArray data = reply->read(ReplyBody::kPieceBytes);
    if (data.isEmpty()) return true;
    if (m_pLocalFile->write(data) == data.size()) continue;
    m_strWriteError = QString("Error: QFile::write(%1) - %2")
                          .arg(QString::fromUtf8(m_requestTask.baContent), m_pLocalFile->errorString());
    LOG_ERROR("%s", m_pLocalFile->errorString().toUtf8().constData());
    return false;
  }
}

void NetworkDownloadReq::onReadyRead() {
  QNetworkReply* reply = m_pCurrentReply;
  if (!reply || reply->error() != QNetworkReply::NoError || !reply->isOpen()) return;
  if (!m_pLocalFile || !m_pLocalFile->isOpen() || !m_strWriteError.isEmpty()) return;
  // The body of a redirect or an error page is not the file: it is kept, bounded, for the error text.
  if (!isHttpSuccessStatus(reply)) {
    readBodyPiece(reply);
    return;
  }
  // A file that cannot take the data ends the download at once.
  if (!writeArrived(reply)) reply->abort();
}

void NetworkDownloadReq::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
  postProgress(true, bytesReceived, bytesTotal);
}

// A connection closed early can end a reply without an error: the file must hold the length the server announced.
// (A length that does not parse was refused by answerStorable already.)
bool NetworkDownloadReq::bodyComplete(QNetworkReply* reply, qint64 written) {
  qint64 expected = -1;
  if (!announcedContentLength(reply, expected) || expected < 0 || written == expected) return true;
  m_strWriteError = QString("Error: incomplete body (%1 of %2 bytes)").arg(written).arg(expected);
  LOG_ERROR("incomplete body: %lld of %lld bytes", static_cast<long long>(written), static_cast<long long>(expected));
  return false;
}

void NetworkDownloadReq::logFailedStatus(int status) {
  if (!NetworkStatus::isSuccess(status) && status != 0) LOG_INFO("HttpStatusCode: %d", status);
}

void NetworkDownloadReq::onFinished() {
  QNetworkReply* reply = notifyingReply();
  if (!reply) return;

  int status = 0;
  // A body that could not be written, or an abort, ends the download here.
  const bool intact = m_strWriteError.isEmpty() && !m_bAbortRequested;
  const ReplyEnd end = settleReply(reply, status, intact);
  if (end == ReplyEnd::Redirected) return;
  bool success = end == ReplyEnd::Success && intact;

  if (success && m_pLocalFile && m_pLocalFile->isOpen()) {
    // What arrived with the end of the reply.
    if (reply->isOpen() && !writeArrived(reply)) success = false;
  }
  bool cut = false;
  if (success && m_pLocalFile && (!answerStorable(reply) || !bodyComplete(reply, m_pLocalFile->size()))) {
    success = false;
    cut = !m_bAnswerRefused;
  }
  if (m_pLocalFile) {
    m_pLocalFile->close();
    if (m_pLocalFile->error() != QFileDevice::NoError && m_strWriteError.isEmpty()) {
      m_strWriteError = QString("Error: QFile::close(%1) - %2")
                            .arg(QString::fromUtf8(m_requestTask.baContent), m_pLocalFile->errorString());
      success = false;
    }
  } else {
    success = false;
  }

  if (success) {
    // The finished body takes the local file's name in one step.
    const std::wstring from = m_pLocalFile->fileName().toStdWString();
    const std::wstring to = QString::fromUtf8(m_requestTask.baContent).toStdWString();
    if (!MoveFileExW(from.c_str(), to.c_str(), m_requestTask.bOverwriteFile ? MOVEFILE_REPLACE_EXISTING : 0)) {
      const DWORD code = GetLastError();
      LOG_ERROR("MoveFileExW error: %d", static_cast<int>(code));
      m_strWriteError = code == ERROR_ALREADY_EXISTS
                            ? QString("Error: File is already exist(%1)").arg(QString::fromUtf8(m_requestTask.baContent))
                            : QString("Error: MoveFileExW error: %1").arg(code);
      success = false;
    } else {
      delete m_pLocalFile;
      m_pLocalFile = nullptr;
    }
  }
  if (!success) discardLocalFile();

  if (!m_strWriteError.isEmpty()) {
    m_strErrorText = m_strWriteError;
  } else if (!success) {
    appendErrorBody(reply);
  }

  // A body that arrived but could not be kept is a failure of the local file, not of the server's answer; one cut
  // short after a success status is a network failure, which the retry rule retries.
  if (!success && !m_strWriteError.isEmpty() && !m_bAnswerRefused && NetworkStatus::isSuccess(status))
    status = cut ? 0 : NetworkStatus::kLocalFileFailed;
  const QNetworkReply::NetworkError error = reply->error();
  if (!success && m_strWriteError.isEmpty() && error != QNetworkReply::NoError &&
      error != QNetworkReply::OperationCanceledError && NetworkStatus::isSuccess(status))
    status = 0;
  emit requestFinished(success, m_requestTask.baContent, m_strErrorText, status, QMap<QString, QString>());
  releaseCurrentReply();
}
