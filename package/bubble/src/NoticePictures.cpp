/*
 * Gives a QML engine a network manager that loads pictures under limits. Factory makes an
 * AccessManager, which answers each request with a PictureReply; that reply fetches through a
 * plain inner manager, follows redirects itself and collects the body in a ReplyBody. Nothing
 * reaches the caller until the whole picture has arrived and its pixel count is checked. Each
 * reply ends once, in deliver or in refuse: both set m_bDone, drop the inner reply and queue the
 * closing signals.
 */
#include "NoticePictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QNetworkRequest>
#include <cstring>

#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"

namespace NoticePictures {

namespace {

bool isScheme(const QUrl& url, const char* scheme) {
  return url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

bool isWebAddress(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() && (isScheme(url, "http") || isScheme(url, "https"));
}

QByteArray forLog(const QUrl& url) { return UrlForLog::url(url).toUtf8(); }

}  // namespace

// The inner manager is a plain one: its get does not come back to createRequest here, which would
// wrap each fetch in another PictureReply without end.
AccessManager::AccessManager(QObject* parent)
    : QNetworkAccessManager(parent), m_inner(new QNetworkAccessManager(this)) {}

QNetworkReply* AccessManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) {
  Q_UNUSED(outgoingData);
  return new PictureReply(m_inner, op, request, this);
}

QNetworkAccessManager* Factory::create(QObject* parent) { return new AccessManager(parent); }

PictureReply::PictureReply(QNetworkAccessManager* inner, QNetworkAccessManager::Operation op,
                           const QNetworkRequest& request, QObject* parent)
    : QNetworkReply(parent), m_inner(inner) {
  // Set before the checks, because refuse logs url(). That address stays the one first asked for:
  // fetch does not change it on a redirect.
  setRequest(request);
  setUrl(request.url());
  setOperation(op);
  if (op != QNetworkAccessManager::GetOperation) {
    refuse(ProtocolInvalidOperationError, QStringLiteral("only pictures are fetched"));
    return;
  }
  if (!isWebAddress(request.url())) {
    refuse(ProtocolUnknownError, QStringLiteral("not an http or https address"));
    return;
  }
  fetch(request.url());
}

PictureReply::~PictureReply() { dropInner(); }

void PictureReply::dropInner() {
  if (!m_pInner) return;
  // Disconnected first, since abort emits finished at once and would otherwise run
  // onInnerFinished. deleteLater is needed because this is also reached from slots that the inner
  // reply itself has called.
  QObject::disconnect(m_pInner, nullptr, this, nullptr);
  if (m_pInner->isRunning()) m_pInner->abort();
  m_pInner->deleteLater();
  m_pInner = nullptr;
}

void PictureReply::fetch(const QUrl& url) {
  dropInner();
  // Each hop starts with an empty body and a new reader, so the byte limit counts per address,
  // while m_nRedirects runs on across hops.
  m_body.clear();
  m_reading = std::make_unique<ReplyBody>(kMaxPictureBytes);
  if (!m_inner) {
    refuse(OperationCanceledError, QStringLiteral("no access manager"));
    return;
  }
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The platform decodes nothing: a coded picture is decoded here, within the limit.
  req.setRawHeader("Accept-Encoding", "identity");
  m_pInner = m_inner->get(req);
  // With a bounded buffer the transfer waits for this side to read, so a large body does not pile
  // up in the inner reply.
  m_pInner->setReadBufferSize(ReplyBody::kReadBufferBytes);
  connect(m_pInner, &QNetworkReply::readyRead, this, &PictureReply::onInnerReadyRead);
  connect(m_pInner, &QNetworkReply::finished, this, &PictureReply::onInnerFinished);
}

void PictureReply::onInnerReadyRead() {
  if (!m_pInner || m_bDone || !m_reading) return;
  const int status = m_pInner->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // The body must still be read: unread bytes would fill the bounded buffer and hold up the
  // transfer, and finished would not come.
  if (status >= 300) {
    // Not the picture: dropped as it comes.
    while (!m_pInner->read(ReplyBody::kPieceBytes).isEmpty()) {
    }
    return;
  }
  qint64 length = -1;
  if (!announcedContentLength(m_pInner, length)) {
    refuse(ProtocolFailure, QStringLiteral("unreadable Content-Length"));
    return;
  }
  // Tested before any byte is taken, so a picture announced as too large costs no reading. Exactly
  // 16777216 bytes pass.
  if (length > kMaxPictureBytes) {
    refuse(ContentAccessDenied, QString("more than %1 bytes").arg(kMaxPictureBytes));
    return;
  }
  if (!m_reading->readFrom(m_pInner)) refuse(ContentAccessDenied, m_reading->error());
}

void PictureReply::onInnerFinished() {
  if (!m_pInner || m_bDone) return;
  QNetworkReply* inner = m_pInner;
  const int status = inner->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant target = inner->attribute(QNetworkRequest::RedirectionTargetAttribute);
  if (inner->error() == NoError && status >= 300 && status < 400 && target.isValid()) {
    const QUrl from = inner->url();
    const QUrl next = from.resolved(target.toUrl());
    if (!isWebAddress(next)) {
      refuse(ProtocolUnknownError,
             QString("redirect to %1, not an http or https address").arg(QString::fromUtf8(forLog(next))));
    } else if (isScheme(from, "https") && isScheme(next, "http")) {
      refuse(ProtocolUnknownError, QStringLiteral("redirect from https to http"));
    } else if (++m_nRedirects > kMaxRedirects) {
      // The count goes up before it is compared: the twentieth redirect is followed, the
      // twenty-first ends here.
      refuse(TooManyRedirectsError, QString("more than %1 redirects").arg(kMaxRedirects));
    } else {
      fetch(next);
    }
    return;
  }
  if (inner->error() != NoError) {
    // The platform's text names the address in full.
    refuse(inner->error(), UrlForLog::text(inner->errorString()));
    return;
  }
  // Takes what arrived after the last readyRead. This call may itself refuse the picture, hence
  // the test of m_bDone after it.
  onInnerReadyRead();
  if (m_bDone) return;
  if (!m_reading->finish()) {
    refuse(ContentAccessDenied, m_reading->error());
    return;
  }
  m_body = m_reading->take();
  m_reading.reset();
  setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
  setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
               inner->attribute(QNetworkRequest::HttpReasonPhraseAttribute));
  for (const auto& pair : inner->rawHeaderPairs()) setRawHeader(pair.first, pair.second);

  // The picture's size from its header, before anything is decoded.
  QBuffer buffer(&m_body);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid()) {
    refuse(UnknownContentError, QStringLiteral("picture of unknown size"));
    return;
  }
  // Multiplied in 64 bits, since 100000 x 100000 does not fit an int. 5000 x 5000 is exactly
  // 25000000 and passes; 6000 x 5000 makes 30000000 and is refused.
  if (qint64(size.width()) * size.height() > kMaxPicturePixels) {
    LOG_ERROR("picture refused, %d x %d pixels, more than %lld: %s", size.width(), size.height(),
              static_cast<long long>(kMaxPicturePixels), forLog(url()).constData());
    m_body.clear();
    refuse(ContentAccessDenied, QString("picture of %1 x %2 pixels").arg(size.width()).arg(size.height()));
    return;
  }
  deliver();
}

void PictureReply::deliver() {
  m_bDone = true;
  dropInner();
  // Unbuffered sends reads straight to readData, without a second copy in QIODevice. The queued
  // call below is dropped if this reply is deleted before it runs.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  setFinished(true);
  QMetaObject::invokeMethod(
      this,
      [this] {
        emit metaDataChanged();
        emit downloadProgress(m_body.size(), m_body.size());
        emit readyRead();
        emit finished();
      },
      Qt::QueuedConnection);
}

void PictureReply::refuse(NetworkError code, const QString& why) {
  // The first refusal counts, and nothing is refused after deliver. m_bDone is set before the
  // rest, so slots that still run return early.
  if (m_bDone) return;
  m_bDone = true;
  dropInner();
  m_body.clear();
  m_reading.reset();
  LOG_ERROR("picture not loaded (%s): %s", UrlForLog::text(why).toUtf8().constData(), forLog(url()).constData());
  setError(code, why);
  setFinished(true);
  // The caller connects after the reply is made: it hears of the end from the event loop.
  QMetaObject::invokeMethod(
      this,
      [this, code] {
        emit errorOccurred(code);
        emit finished();
      },
      Qt::QueuedConnection);
}

void PictureReply::abort() {
  if (m_bDone) return;
  refuse(OperationCanceledError, QStringLiteral("aborted"));
}

// m_body stays empty while the picture arrives, so nothing is offered until then. With 1000 bytes
// held and 400 read, 600 are left.
qint64 PictureReply::bytesAvailable() const { return m_body.size() - m_nRead + QIODevice::bytesAvailable(); }

qint64 PictureReply::readData(char* data, qint64 maxSize) {
  const qint64 n = qMin(maxSize, qint64(m_body.size()) - m_nRead);
  // 0 means nothing yet, -1 the end. With 10 bytes held, 8 read and maxSize 4, this call gives 2
  // bytes and the next one -1.
  if (n <= 0) return m_bDone ? -1 : 0;
  std::memcpy(data, m_body.constData() + m_nRead, size_t(n));
  m_nRead += n;
  return n;
}

}  // namespace NoticePictures
