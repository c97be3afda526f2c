/*
 * Fetches one file through several ranged GETs that write into a shared temporary file, which is
 * renamed to the target once the parts have succeeded. NetworkMTDownloadReq first sends a HEAD,
 * following redirects, to learn the size, ETag and Last-Modified; it then creates the file, splits
 * the size into ranges and starts a Downloader for each. A Downloader checks that the answer is
 * its range of the same version, writes at its own offset and signals its result. The request
 * counts these results: full success commits the file, the first failure stops the other parts and
 * deletes it.
 */
#include "network/NetworkMTDownloadReq.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <exception>

#include "framework/base/Log.h"
#include "framework/network/ReplyBody.h"
#include "framework/network/UrlForLog.h"
#include "network/DownloadTarget.h"
#include "network/NetworkStatus.h"
#include "network/RedirectRule.h"
#include "win/error.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/kernel.h"

namespace {

// start() clamps the task's part count to 1..kMaxParts: 0 becomes 1 and 25 becomes 10.
constexpr int kMaxParts = 10;
// Bytes the platform may hold for one part before we write them: keeps memory flat on fast links, with every part
// running at once.
constexpr qint64 kPartReadBufferSize = 256 << 10;

// Tells whether a reply must carry an HTTP status. The host is not looked at, unlike in
// DownloadTarget::isWebAddress.
bool isHttpScheme(const QUrl& url) {
  return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// A request that carries none of the caller's headers: the body must come as stored.
QNetworkRequest plainRequest(const QUrl& url) {
  QNetworkRequest request(url);
  // Qt must not follow redirects by itself: the size request and the parts each read the target
  // and put it to RedirectRule first.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("Accept-Encoding", "identity");
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(conf);
  }
  return request;
}

// An http or https reply needs a success status as well as no network error; for other schemes the
// error alone decides. `status` is set in both cases and is 0 when the reply has none.
bool outcomeOf(QNetworkReply* reply, const QUrl& url, int& status) {
  status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool noError = reply->error() == QNetworkReply::NoError;
  return isHttpScheme(url) ? noError && NetworkStatus::isSuccess(status) : noError;
}

std::wstring wide(const QString& s) { return s.toStdWString(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Downloader

Downloader::Downloader(int index, QObject* parent)
    : QObject(parent), m_hLocalFile(INVALID_HANDLE_VALUE), m_nPartIndex(index) {}

// Ends the part silently: with the reply disconnected before abort(), its finish does not reach
// onFinished, and no downloadFinished goes out.
Downloader::~Downloader() {
  m_bPartAborted = true;
  // Nothing more is heard from the reply while this object goes away.
  if (m_pPartReply) QObject::disconnect(m_pPartReply, nullptr, this, nullptr);
  abort();
  closeFile();
}

// Both ends of a range are inclusive, hence the + 1: 500-999 holds 500 bytes. Without a range the
// file size counts, and -1 stands for an unknown length, for which the callers skip their
// comparison.
qint64 Downloader::expectedBytes() const {
  if (m_nRangeLast >= 0) return m_nRangeLast - m_nRangeFirst + 1;
  return m_nFileSize > 0 ? m_nFileSize : -1;
}

// Opens the file at the part's offset and sends the GET; a negative endPoint asks for the whole
// file. Each false return comes before the request is sent, so no downloadFinished follows it and
// the caller has to report the failure. finishPart calls this again for a redirect, which is why
// m_nRedirectHops is not reset here: the hops of one part add up.
bool Downloader::startDownload(const QUrl& url, const QString& localPath, QNetworkAccessManager* manager,
                               qint64 startPoint, qint64 endPoint, bool bShowProgress, qint64 fileSize) {
  if (!manager || !url.isValid() || localPath.isEmpty()) return false;
  m_bPartAborted = false;
  m_bPartFailed = false;
  m_bAnswerChecked = false;
  m_strErrorText.clear();
  // A restarted part writes its range again from the first byte, so the count starts over too.
  m_nWritten = 0;
  m_partUrl = url;
  m_accessManagerRef = manager;
  m_nRangeFirst = startPoint;
  m_nRangeLast = endPoint;
  m_bReportProgress = bShowProgress;
  m_nFileSize = fileSize;
  m_strLocalPath = localPath;

  // The handle of an earlier attempt would leak when CreateFileW's result overwrites it.
  closeFile();
  const std::wstring path = wide(localPath);
  // Never written through a link: neither one at the path nor a hard link that the path shares with a file
  // elsewhere; with the request's own file known, nothing but that file.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so it is ruled out first; otherwise a missing path
  // would pass for a link.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    LOG_ERROR("Part = %d, %s is a link, not written", m_nPartIndex, localPath.toUtf8().constData());
    return false;
  }
  // The parts have this file open at the same time, so each handle shares writing. OPEN_ALWAYS
  // keeps the content; a truncating mode would wipe what the neighbouring parts have written.
  m_hLocalFile = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hLocalFile == INVALID_HANDLE_VALUE) {
    LOG_ERROR("CreateFileW error: %d", static_cast<int>(GetLastError()));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(m_hLocalFile, &info);
  // The volume serial number and the two index halves identify the file behind the handle whatever
  // its name, so another file put at the same path is noticed before anything is written.
  if (!known || info.nNumberOfLinks != 1 ||
      (m_expectedFile.known &&
       (info.dwVolumeSerialNumber != m_expectedFile.volume || info.nFileIndexHigh != m_expectedFile.indexHigh ||
        info.nFileIndexLow != m_expectedFile.indexLow))) {
    LOG_ERROR("Part = %d, %s is not the download's own file, not written", m_nPartIndex,
              localPath.toUtf8().constData());
    closeFile();
    return false;
  }
  LARGE_INTEGER pos;
  pos.QuadPart = startPoint;
  // Each handle has its own file position: after this one seek, the writes run on from startPoint
  // without disturbing the other parts.
  if (!SetFilePointerEx(m_hLocalFile, pos, nullptr, FILE_BEGIN)) {
    LOG_ERROR("SetFilePointerEx error: %d", static_cast<int>(GetLastError()));
    return false;
  }

  QNetworkRequest request = plainRequest(url);
  QByteArray range;
  // One part is the whole file: no range is asked for.
  if (endPoint >= 0) {
    range = QString::asprintf("Bytes=%lld-%lld", static_cast<long long>(startPoint), static_cast<long long>(endPoint))
                .toLatin1();
    request.setRawHeader("Range", range);
    // A strong entity tag, else the date: another version of the file comes whole, and fails the part.
    const QByteArray ifRange = !m_etag.isEmpty() && !m_etag.startsWith("W/") ? m_etag : m_lastModified;
    // A weak tag (W/) does not promise identical bytes, which joining ranges needs, so the date
    // stands in for it. With neither value known the range is asked for unconditionally.
    if (!ifRange.isEmpty()) request.setRawHeader("If-Range", ifRange);
  }
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
  LOG_INFO("Part = %d, start, Range: %s", m_nPartIndex, range.constData());

  m_pPartReply = manager->get(request);
  m_pPartReply->setReadBufferSize(kPartReadBufferSize);
  connect(m_pPartReply, &QNetworkReply::finished, this, &Downloader::onFinished);
  connect(m_pPartReply, &QNetworkReply::readyRead, this, &Downloader::onReadyRead);
  connect(m_pPartReply, &QNetworkReply::errorOccurred, this, &Downloader::onError);
  if (bShowProgress) {
    connect(m_pPartReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
      // Qt gives a total of -1 while the length is unknown; such reports are dropped.
      if (!m_bPartAborted && received >= 0 && total >= 0) emit downloadProgress(m_nPartIndex, received, total);
    });
  }
  return true;
}

// The first reason wins. A failed write is followed by an abort of the reply, and the errors that
// this brings must not replace the real cause.
void Downloader::failPart(const QString& text) {
  if (m_bPartFailed) return;
  m_bPartFailed = true;
  m_strErrorText = text;
  LOG_ERROR("Part = %d, %s", m_nPartIndex, text.toUtf8().constData());
}

// Judges the headers once for each reply. It is called for every batch of data and again at the
// end; the repeated calls return the state of m_bPartFailed, so they also give false after a later
// write failure.
bool Downloader::checkAnswer(QNetworkReply* reply) {
  if (m_bAnswerChecked) return !m_bPartFailed;
  m_bAnswerChecked = true;
  if (!isHttpScheme(m_partUrl)) return true;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Bytes of another version would be stitched to those of the first.
  const QByteArray etag = reply->rawHeader("ETag");
  const QByteArray lastModified = reply->rawHeader("Last-Modified");
  // A value is compared only when both the size answer and this one carry it: a server that sends
  // an ETag with just one of them is not taken to have changed the file.
  if ((!m_etag.isEmpty() && !etag.isEmpty() && etag != m_etag) ||
      (!m_lastModified.isEmpty() && !lastModified.isEmpty() && lastModified != m_lastModified)) {
    failPart(QString("the file changed on the server: ETag %1, Last-Modified %2")
                 .arg(QString::fromLatin1(etag), QString::fromLatin1(lastModified)));
    return false;
  }
  // The bytes go into the file as they come: coded ones, or a length that cannot be read, are not the file's.
  const QByteArray encoding = ReplyBody::encodingOf(reply);
  if (!ReplyBody::isIdentity(encoding)) {
    failPart(QString("answer in an encoding that was not asked for (%1)").arg(QString::fromLatin1(encoding.left(64))));
    return false;
  }
  qint64 announced = -1;
  if (!announcedContentLength(reply, announced)) {
    failPart(QString("unreadable Content-Length (%1)").arg(QString::fromLatin1(reply->rawHeader("Content-Length").left(64))));
    return false;
  }
  // Stops a wrong answer before its first byte is written, such as 10000 bytes announced for a
  // range of 500. When no length is announced, the byte counts in writeArrived and finishPart
  // decide instead.
  if (announced >= 0 && expectedBytes() >= 0 && announced != expectedBytes()) {
    failPart(QString("Content-Length %1, %2 bytes expected").arg(announced).arg(expectedBytes()));
    return false;
  }
  const QByteArray contentRange = reply->rawHeader("Content-Range");
  // No range was asked for, so only kOk is accepted: a partial answer would not hold the whole
  // file.
  if (m_nRangeLast < 0) {
    if (status == NetworkStatus::kOk) return true;
    failPart(QString("unexpected answer to the whole file: status %1").arg(status));
    return false;
  }
  // "bytes 500-999/2000" gives the captures 500, 999 and 2000; the total may also be "*" when the
  // server does not know it.
  static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(QString::fromLatin1(contentRange));
  // A server that ignores the range, or finds another version through If-Range, answers with the
  // whole file. Its byte 0 would then land at this part's offset, so both the status and the exact
  // bounds must match.
  bool ok = status == NetworkStatus::kPartialContent && m.hasMatch() && m.captured(1).toLongLong() == m_nRangeFirst &&
            m.captured(2).toLongLong() == m_nRangeLast;
  if (ok && m_nFileSize > 0 && m.captured(3) != QLatin1String("*")) ok = m.captured(3).toLongLong() == m_nFileSize;
  if (!ok) {
    failPart(QString("range %1-%2 not answered: status %3, Content-Range \"%4\"")
                 .arg(m_nRangeFirst)
                 .arg(m_nRangeLast)
                 .arg(status)
                 .arg(QString::fromLatin1(contentRange)));
  }
  return ok;
}

// True means that the reply is drained for now, false that the part cannot go on. Nothing is
// written until checkAnswer has accepted the headers.
bool Downloader::writeArrived(QNetworkReply* reply) {
  if (m_bPartFailed) return false;
  if (m_hLocalFile == INVALID_HANDLE_VALUE) return false;
  if (!checkAnswer(reply)) return false;
  const qint64 expected = expectedBytes();
  for (;;) {
    const QByteArray data = reply->read(kPartReadBufferSize);
    if (data.isEmpty()) return true;
    // The piece is refused as a whole: with 400 of 500 bytes written, a piece of 100 fits and one
    // of 101 fails the part.
    if (expected >= 0 && m_nWritten + data.size() > expected) {
      // Never past the end of the range: the neighbouring part owns those bytes.
      failPart(QString("more bytes than the range holds: %1 of %2").arg(m_nWritten + data.size()).arg(expected));
      return false;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(m_hLocalFile, data.constData(), static_cast<DWORD>(data.size()), &written, nullptr);
    m_nWritten += written;
    if (!ok) {
      const DWORD code = GetLastError();
      LOG_ERROR("WriteFile error: %d", static_cast<int>(code));
      failPart(QString("WriteFile error: %1").arg(code));
      return false;
    }
    // A short write is a failure even though WriteFile reported success; the remainder is not
    // tried again.
    if (written != static_cast<DWORD>(data.size())) {
      LOG_ERROR("mismatched bytes! receive: %d ; write: %d", data.size(), static_cast<int>(written));
      failPart(QString("mismatched bytes! receive: %1 ; write: %2").arg(data.size()).arg(written));
      return false;
    }
  }
}

void Downloader::onReadyRead() {
  QNetworkReply* reply = m_pPartReply;
  if (!reply || reply->error() != QNetworkReply::NoError || !reply->isOpen() || m_bPartAborted) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // These bodies still have to be read: the read buffer is bounded, so an unread one could fill
  // it, hold up the transfer and delay the finish.
  if (isHttpScheme(m_partUrl) && (NetworkStatus::isRedirect(status) || status >= NetworkStatus::kFirstClientError)) {
    // Not the part's bytes: the answer is judged when it ends; what it carries is dropped as it comes.
    while (!reply->read(kPartReadBufferSize).isEmpty()) {
    }
    return;
  }
  // The abort makes the reply finish with an error, and finishPart then reports the failure.
  if (!writeArrived(reply)) reply->abort();
}

// Only records the text; the finish that follows ends the part. A reason set by failPart stays,
// since the error of the resulting abort would say no more than that the operation was canceled.
void Downloader::onError(QNetworkReply::NetworkError code) {
  Q_UNUSED(code);
  if (m_bPartFailed || !m_pPartReply) return;
  m_strErrorText = m_pPartReply->errorString();
  LOG_ERROR("Part = %d, %s", m_nPartIndex, UrlForLog::text(m_strErrorText).toUtf8().constData());
}

// Keeps exceptions inside the slot, as Qt does not support throwing out of one that a signal has
// called.
void Downloader::onFinished() {
  try {
    finishPart();
  } catch (const std::exception& e) {
    LOG_ERROR("Part = %d , Downloader::onFinished() exception: %s", m_nPartIndex, e.what());
  } catch (...) {
    LOG_ERROR("Part = %d, Downloader::onFinished() exception: %d", m_nPartIndex, static_cast<int>(GetLastError()));
  }
}

// Ends the part as a success after the byte count and the flush, as a restart at a redirect's
// target, or as a failure. A restart emits nothing, and neither does the finish of a reply that is
// no longer the current one; the other ways out emit downloadFinished once.
void Downloader::finishPart() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) reply = m_pPartReply;
  if (!reply || reply != m_pPartReply) return;

  int status = 0;
  bool success = outcomeOf(reply, m_partUrl, status) && !m_bPartAborted;
  if (success) {
    // What arrived with the end of the reply, then the count of the range.
    if (reply->isOpen()) writeArrived(reply);
    // Needed besides writeArrived, which is skipped when the reply is no longer open: a part must
    // not succeed with unjudged headers.
    if (!checkAnswer(reply)) success = false;
    const qint64 expected = expectedBytes();
    // A connection closed early can end a reply without an error, and only the count then shows
    // it: 300 bytes of an expected 500 fail here.
    if (!m_bPartFailed && expected >= 0 && m_nWritten != expected)
      failPart(QString("%1 bytes received, %2 expected").arg(m_nWritten).arg(expected));
    if (m_bPartFailed) success = false;
  }
  // Success may lead straight to the rename, so a write error that the system has held back must
  // surface while the part can still fail.
  if (success && !FlushFileBuffers(m_hLocalFile)) {
    const DWORD code = GetLastError();
    LOG_ERROR("FlushFileBuffers error: %d", static_cast<int>(code));
    failPart(QString("FlushFileBuffers error: %1").arg(code));
    success = false;
  }

  if (!success && !m_bPartAborted && !m_bPartFailed && NetworkStatus::isRedirect(status)) {
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    // A relative target such as "/b/file" is resolved against the part's address. A missing
    // target, or one equal to the current address, is not followed, and the part ends as failed
    // below.
    const QUrl next = target.isValid() ? m_partUrl.resolved(target.toUrl()) : QUrl();
    QString reason;
    if (next.isValid() && next != m_partUrl && !RedirectRule::mayFollow(m_partUrl, next, m_nRedirectHops, reason)) {
      LOG_ERROR("Part = %d, redirect refused (%s), url: %s, redirectUrl : %s", m_nPartIndex,
                reason.toUtf8().constData(), NetworkReq::urlForLog(m_partUrl).constData(),
                NetworkReq::urlForLog(next).constData());
      m_strErrorText = QString("redirect refused (%1): %2").arg(reason, QString::fromUtf8(NetworkReq::urlForLog(next)));
    } else if (next.isValid() && next != m_partUrl) {
      ++m_nRedirectHops;
      LOG_INFO("url: %s, redirectUrl : %s", NetworkReq::urlForLog(m_partUrl).constData(),
               NetworkReq::urlForLog(next).constData());
      // The old reply and handle go first, because startDownload puts new ones in their members.
      releaseReply();
      closeFile();
      // Same range and same file at the new address. Once this has started, the result comes from
      // the new reply.
      if (startDownload(next, m_strLocalPath, m_accessManagerRef.data(), m_nRangeFirst, m_nRangeLast,
                        m_bReportProgress, m_nFileSize))
        return;
      m_strErrorText = QString("redirected part did not start: %1").arg(QString::fromUtf8(NetworkReq::urlForLog(next)));
      LOG_ERROR("Part = %d, %s", m_nPartIndex, m_strErrorText.toUtf8().constData());
      closeFile();
      emit downloadFinished(m_nPartIndex, false, m_strErrorText);
      return;
    }
  }

  LOG_INFO("Part = %d; download =  %d", m_nPartIndex, success ? 1 : 0);
  releaseReply();
  // Closed before the signal, because the receiver may rename the file at once and the handle was
  // opened without sharing deletion.
  closeFile();
  emit downloadFinished(m_nPartIndex, success, m_strErrorText);
}

// The member is cleared and the signals are cut before abort(), which would otherwise run
// finishPart again. This can be called from within the reply's own signal, so the object is
// deleted later, not here.
void Downloader::releaseReply() {
  if (!m_pPartReply) return;
  QNetworkReply* reply = m_pPartReply;
  m_pPartReply = nullptr;
  QObject::disconnect(reply, nullptr, this, nullptr);
  if (reply->isRunning()) reply->abort();
  reply->deleteLater();
}

void Downloader::closeFile() {
  if (m_hLocalFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(m_hLocalFile);
  m_hLocalFile = INVALID_HANDLE_VALUE;
}

void Downloader::abort() {
  if (m_pPartReply) {
    m_bPartAborted = true;
    QNetworkReply* reply = m_pPartReply;
    // Finishing at once: onFinished reports the part as failed.
    if (reply->isRunning()) reply->abort();
    // The abort above may already have run finishPart, which releases the reply itself. It is
    // still the current one when it had finished before or when the destructor cut its signals.
    if (m_pPartReply == reply) releaseReply();
    m_accessManagerRef.clear();
  }
  closeFile();
}

// ---------------------------------------------------------------------------------------------------------------
// NetworkMTDownloadReq

NetworkMTDownloadReq::NetworkMTDownloadReq(QObject* parent) : NetworkReq(parent) {}

// The parts are deleted before the part file, because their open handles would keep it from being
// deleted.
NetworkMTDownloadReq::~NetworkMTDownloadReq() {
  m_bAbortRequested = true;
  for (Downloader* part : qAsConst(m_partMap)) {
    QObject::disconnect(part, nullptr, this, nullptr);
    delete part;
  }
  m_partMap.clear();
  clearProgress();
  removePartFile();
}

// Only asks for the size; the parts start from onFinished once the answer is there. An address
// that is refused is reported from within this call.
void NetworkMTDownloadReq::start() {
  NetworkReq::start();
  m_nPartsSucceeded = 0;
  m_nPartsFailed = 0;
  const int count = m_requestTask.nPartCount;
  m_nParts = count < 1 ? 1 : (count > kMaxParts ? kMaxParts : count);
  if (!requestFileSize(m_requestTask.url)) {
    m_strErrorText = QStringLiteral("Invalid Url");
    emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kInvalidUrl, QMap<QString, QString>());
  }
}

// Called for the task's address and again for every redirect that is followed, so the address
// check covers the targets too. False means that nothing was sent.
bool NetworkMTDownloadReq::requestFileSize(const QUrl& url) {
  if (!DownloadTarget::isWebAddress(url)) {
    LOG_ERROR("download refused, not an http or https address: %s", urlForLog(url).constData());
    return false;
  }
  m_nContentLength = -1;
  m_sizeRequestUrl = url;
  ensureAccessManager();
  QNetworkReply* reply = m_pAccessManager->head(plainRequest(url));
  watchReply(reply);
  return true;
}

// Handles the replies of the size request alone; each Downloader finishes its own. A usable answer
// starts the parts, an acceptable redirect repeats the HEAD elsewhere, and anything else is
// reported as a failure with its status.
void NetworkMTDownloadReq::onFinished() {
  QNetworkReply* reply = notifyingReply();
  if (!reply) return;
  if (m_bAbortRequested) {
    releaseCurrentReply();
    return;
  }

  int status = 0;
  if (outcomeOf(reply, m_sizeRequestUrl, status)) {
    if (m_requestTask.uiBatchId == 0) {
      for (const auto& pair : reply->rawHeaderPairs()) qDebug() << pair.first + ":" + pair.second;
    }
    clearProgress();
    // Kept for the parts, which compare their own answers with these and send one of them as
    // If-Range.
    m_etag = reply->rawHeader("ETag");
    m_lastModified = reply->rawHeader("Last-Modified");
    // A length that does not read as one number is no size.
    qint64 size = -1;
    // A missing, unreadable or zero length becomes 0, which startMTDownload turns down.
    m_nContentLength = announcedContentLength(reply, size) && size > 0 ? size : 0;
    m_nReportedTotal = m_nContentLength;
    LOG_INFO("File size: %lld", static_cast<long long>(m_nContentLength));
    releaseCurrentReply();
    startMTDownload();
    return;
  }

  if (NetworkStatus::isRedirect(status)) {
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    const QUrl next = target.isValid() ? m_sizeRequestUrl.resolved(target.toUrl()) : QUrl();
    QString reason = QStringLiteral("no usable target");
    // For a target that is invalid or repeats an address, mayFollow is not reached and `reason`
    // keeps its preset text for the log.
    if (next.isValid() && next != m_sizeRequestUrl && next != m_lastRedirectUrl &&
        RedirectRule::mayFollow(m_sizeRequestUrl, next, m_nRedirectHops, reason)) {
      ++m_nRedirectHops;
      releaseCurrentReply();
      m_lastRedirectUrl = next;
      LOG_INFO("url: %s, redirectUrl : %s", urlForLog(m_sizeRequestUrl).constData(), urlForLog(next).constData());
      requestFileSize(next);
      return;
    }
    // A redirect that is not followed ends the request as any other failed size answer.
    LOG_ERROR("redirect refused (%s), url: %s, redirectUrl : %s", reason.toUtf8().constData(),
              urlForLog(m_sizeRequestUrl).constData(), urlForLog(next).constData());
  }

  m_strErrorText = QString("MT download get file size failed! http status code(%1)").arg(status);
  LOG_ERROR("%s", m_strErrorText.toUtf8().constData());
  emit requestFinished(false, QByteArray(), m_strErrorText, status, QMap<QString, QString>());
  releaseCurrentReply();
}

// Creates the shared part file, notes its identity and closes it again. m_strPartPath is set from
// the moment the file exists, so that removePartFile can find it.
bool NetworkMTDownloadReq::createLocalFile() {
  const QString path = DownloadTarget::prepareLocalPath(m_requestTask, currentUrl(), m_strErrorText);
  if (path.isEmpty()) {
    LOG_INFO("%s", m_strErrorText.toUtf8().constData());
    return false;
  }
  m_strLocalPath = path;

  // The parts write into a fresh file beside the local file; it takes the local file's name on success.
  HANDLE file = INVALID_HANDLE_VALUE;
  QString partPath;
  for (int attempt = 0; attempt < DownloadTarget::kPartFileAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    partPath = DownloadTarget::partFileCandidate(path);
    // CREATE_NEW fails on a name in use instead of opening that file, so the parts never write
    // into one that was already there.
    file = CreateFileW(wide(partPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a taken name is worth another try; an error such as missing rights would come back for
    // the next name too.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    LOG_ERROR("CreateFileW error: %d", static_cast<int>(GetLastError()));
    return false;
  }
  m_strPartPath = partPath;
  // The parts open the file by its name: they write only when they find this very file there.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    LOG_ERROR("GetFileInformationByHandle error: %d", static_cast<int>(GetLastError()));
    // Closed before the removal: this handle does not share deletion, so DeleteFileW would fail
    // while it is open.
    CloseHandle(file);
    removePartFile();
    return false;
  }
  m_partFile.known = true;
  m_partFile.volume = info.dwVolumeSerialNumber;
  m_partFile.indexHigh = info.nFileIndexHigh;
  m_partFile.indexLow = info.nFileIndexLow;
  LARGE_INTEGER pos;
  pos.QuadPart = m_nContentLength;
  if (!SetFilePointerEx(file, pos, nullptr, FILE_BEGIN)) {
    LOG_ERROR("SetFilePointerEx error: %d", static_cast<int>(GetLastError()));
    CloseHandle(file);
    removePartFile();
    return false;
  }
  CloseHandle(file);
  return true;
}

// Turns the size into ranges and starts their parts. Without a size there is nothing to split, so
// that case ends the request. If one part cannot start, the ones already running are stopped and
// the whole download fails.
void NetworkMTDownloadReq::startMTDownload() {
  if (m_bAbortRequested) return;
  if (m_nContentLength <= 0) {
    m_nParts = 1;
    m_strErrorText = QString::fromUtf8("MT download 服务器未返回Content-Length");
    LOG_INFO("%s", m_strErrorText.toUtf8().constData());
    emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kNoContentLength,
                         QMap<QString, QString>());
    return;
  }
  if (!createLocalFile()) {
    emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kLocalFileFailed,
                         QMap<QString, QString>());
    return;
  }
  if (m_bAbortRequested) return;
  clearDownloaders();

  // Every part has at least one byte, and the ranges neither overlap nor leave gaps.
  const qint64 size = m_nContentLength;
  // A file of 3 bytes asked for in 10 parts gets 3 parts.
  if (m_nParts > size) m_nParts = static_cast<int>(size);
  const int n = m_nParts;
  for (int i = 0; i < n; ++i) {
    qint64 first = 0;
    // -1 tells startDownload to fetch the whole file without a Range header; it stays so when
    // there is a single part.
    qint64 last = -1;
    if (n >= 2) {
      // Size 10 in 3 parts gives 0-2, 3-5 and 6-9. Each part ends one byte before the next begins,
      // and the last one ends at size - 1, so the rounding loses nothing.
      first = size * i / n;
      last = size * (i + 1) / n - 1;
    }
    auto* part = new Downloader(i, this);
    // Both expectations must be set before startDownload, which checks the file's identity and
    // builds If-Range from the version.
    part->expectFile(m_partFile);
    part->expectVersion(m_etag, m_lastModified);
    connect(part, &Downloader::downloadFinished, this, &NetworkMTDownloadReq::onSubPartFinished);
    connect(part, &Downloader::downloadProgress, this, &NetworkMTDownloadReq::onSubPartDownloadProgress);
    // The parts start from the task's own address, not from where the size request ended up, so
    // each follows the redirects itself.
    if (!part->startDownload(m_requestTask.url, m_strPartPath, partAccessManager(i), first, last,
                             m_requestTask.bShowProgress, size)) {
      abort();
      m_strErrorText = QString("Subpart %1 startDownload() failed!").arg(i);
      LOG_ERROR("%s", m_strErrorText.toUtf8().constData());
      emit requestFinished(false, QByteArray(), m_strErrorText, NetworkStatus::kPartNotStarted,
                           QMap<QString, QString>());
      // This part is not in m_partMap yet, so the abort() above did not reach it and it is removed
      // here.
      QObject::disconnect(part, nullptr, this, nullptr);
      delete part;
      return;
    }
    if (Downloader* old = m_partMap.value(i)) {
      QObject::disconnect(old, nullptr, this, nullptr);
      old->deleteLater();
    }
    m_partMap.insert(i, part);
    // Progress is counted only for parts with an entry here.
    m_partBytes.insert(i, qMakePair(qint64(0), qint64(0)));
  }
}

// Part 0 uses the request's own manager and part i uses m_partManagers[i - 1], created when first
// needed and then kept. Qt limits the parallel connections of one manager to a host, so parts
// sharing a single manager could end up waiting for each other.
QNetworkAccessManager* NetworkMTDownloadReq::partAccessManager(int index) {
  ensureAccessManager();
  if (index == 0) return m_pAccessManager;
  while (m_partManagers.size() < index) m_partManagers.append(createAccessManager());
  return m_partManagers[index - 1];
}

// Counts the results and ends the request at the last success or the first failure. After a
// failure abort() has disconnected the other parts, so their ends add no second report.
void NetworkMTDownloadReq::onSubPartFinished(int index, bool bSuccess, const QString& strError) {
  Q_UNUSED(index);
  if (m_bAbortRequested) return;
  if (bSuccess) {
    ++m_nPartsSucceeded;
  } else {
    ++m_nPartsFailed;
    if (m_strErrorText.isEmpty()) m_strErrorText = strError;
    // The first failure ends the download: the other parts stop and their bytes are dropped.
    abort();
  }
  if (m_nPartsSucceeded == m_nParts || m_nPartsFailed == 1) {
    bool success = m_nPartsFailed == 0;
    if (success) success = commitPartFile();
    // This status goes out for both outcomes: only the success flag and the text tell them apart.
    emit requestFinished(success, QByteArray(), m_strErrorText, NetworkStatus::kMultiPartResult,
                         QMap<QString, QString>());
    LOG_INFO("download finished. [result] : %s", success ? "true" : "false");
  }
}

bool NetworkMTDownloadReq::commitPartFile() {
  // Every part has closed its handle by now.
  const DWORD flags = m_requestTask.bOverwriteFile ? MOVEFILE_REPLACE_EXISTING : 0;
  // Without the replace flag, a file that has appeared at the target since prepareLocalPath looked
  // makes the move fail instead of being overwritten.
  if (MoveFileExW(wide(m_strPartPath).c_str(), wide(m_strLocalPath).c_str(), flags)) {
    // The file now bears its final name; with the path cleared, a later removePartFile has nothing
    // to delete.
    m_strPartPath.clear();
    return true;
  }
  // Read before logging, since other calls can change the thread's last error.
  const DWORD code = GetLastError();
  LOG_ERROR("MoveFileExW error: %d", static_cast<int>(code));
  m_strErrorText = code == ERROR_ALREADY_EXISTS ? QString("Error: File is already exist(%1)").arg(m_strLocalPath)
                                                : QString("Error: MoveFileExW error: %1").arg(code);
  removePartFile();
  return false;
}

// Also used internally when a part fails or does not start. The parts must have closed their
// handles before the file can be deleted, so clearDownloaders comes before removePartFile.
void NetworkMTDownloadReq::abort() {
  NetworkReq::abort();
  clearDownloaders();
  clearProgress();
  removePartFile();
}

void NetworkMTDownloadReq::clearDownloaders() {
  for (Downloader* part : qAsConst(m_partMap)) {
    // Cut off first: the abort makes a running part report a failure, which must not reach
    // onSubPartFinished.
    QObject::disconnect(part, nullptr, this, nullptr);
    part->abort();
    // A part may be delivering its result right now: it goes once that has returned.
    part->deleteLater();
  }
  m_partMap.clear();
}

void NetworkMTDownloadReq::clearProgress() {
  m_partBytes.clear();
  m_nReportedTotal = 0;
  m_nReceivedSum = 0;
}

// Does nothing once the file has been renamed or removed. The result of the deletion is not
// checked; a file that stays is left to removeLeftoverPartFiles in a later download, after this
// process has ended.
void NetworkMTDownloadReq::removePartFile() {
  if (m_strPartPath.isEmpty()) return;
  DeleteFileW(wide(m_strPartPath).c_str());
  m_strPartPath.clear();
}

void NetworkMTDownloadReq::onSubPartDownloadProgress(int index, qint64 bytesReceived, qint64 bytesTotal) {
  if (m_bAbortRequested || bytesReceived <= 0 || bytesTotal <= 0) return;
  auto it = m_partBytes.find(index);
  // The entries go when the download is cleared, so a late report finds none and is dropped.
  if (it == m_partBytes.end()) return;
  // The sum of what every part holds now (a part that starts over after a redirect counts from 0 again).
  m_nReceivedSum += bytesReceived - it->first;
  // The stored count is the base of the next difference: reports of 100 and then 250 add 100 and
  // 150 to the sum, and a restarted part that reports 40 takes 210 off again.
  it->first = bytesReceived;
  it->second = bytesTotal;
  // A single part's total is that of the whole file. With several, bytesTotal covers one range
  // only, so the size from the HEAD answer remains the total.
  if (m_nParts < 2) m_nReportedTotal = bytesTotal;
  if (m_nReportedTotal > 0 && m_nReceivedSum > 0) postProgress(true, m_nReceivedSum, m_nReportedTotal);
}
