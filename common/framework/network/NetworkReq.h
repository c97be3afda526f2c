#pragma once

#include <QAuthenticator>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "framework/network/ReplyBody.h"
#include "framework/network/RequestTask.h"

class QNetworkAccessManager;
class QNetworkRequest;

// Base of the request kinds: one attempt, or a chain of attempts along redirects, run by a NetworkRunnable on
// its pool thread. Internal to the library.
class NetworkReq : public QObject {
  Q_OBJECT

 public:
  explicit NetworkReq(QObject* parent = nullptr);
  ~NetworkReq() override;

  // The kind for a RequestType value; empty for any other value.
  static std::unique_ptr<NetworkReq> createRequest(int type);

  // `url` as log lines write it: without user information, query and fragment (UrlForLog::url).
  static QByteArray urlForLog(const QUrl& url);

  // The most an answer's body may hold, as sent and as decoded, where it is kept in memory (the plain kinds, the
  // answer of an upload, the error page of any kind).
  static constexpr qint64 kMaxBodyBytes = 64 << 20;

 public slots:
  virtual void start();
  virtual void abort();
  virtual void onFinished() = 0;
  virtual void onError(QNetworkReply::NetworkError code);
  virtual void onAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);
  void onBodyReadyRead();

 signals:
  void requestFinished(bool bSuccess, const QByteArray& strContent, const QString& strError, int httpStatusCode,
                       const QMap<QString, QString>& headerMap);
  void aboutToAbort();

 protected:
  // The URL of this attempt: the last redirect target followed, else the request's own URL.
  QUrl currentUrl() const;
  // A request for `url` with the caller's raw headers and, for https, the default certificate verification.
  QNetworkRequest buildRequest(const QUrl& url) const;
  void ensureAccessManager();
  // A new access manager owned by this object, its authentication requests handled as those of m_pAccessManager.
  QNetworkAccessManager* createAccessManager();
  // How a finished reply ended for the kind.
  enum class ReplyEnd {
    Success,
    Failure,
    Redirected,  // a new attempt has started along the reply's redirect: the kind does nothing more with it
  };
  // Settles a finished reply: `status` receives its HTTP status (0 when it has none). When `mayFollow`, a failure
  // with status 301 or 302 is followed if the redirect rule allows it, and any other failure writes the kind's
  // status line (logFailedStatus).
  ReplyEnd settleReply(QNetworkReply* reply, int& status, bool mayFollow = true);
  // Adds the body of a failed reply to the error text, unless the request was aborted or the reply is closed.
  void appendErrorBody(QNetworkReply* reply);
  // Reads the body of `reply` into m_body while it arrives, in bounded pieces; a body that cannot be had ends
  // the reply.
  void readBodyOf(QNetworkReply* reply);
  // Reads what `reply` holds now into m_body; false (the reply aborted) once the body cannot be had.
  bool readBodyPiece(QNetworkReply* reply);
  // The whole body, once the reply has ended; false when it could not be had (bodyError()).
  bool finishBody(QNetworkReply* reply, QByteArray& body);
  bool bodyFailed() const { return m_body && m_body->failed(); }
  QString bodyError() const { return m_body ? m_body->error() : QString(); }
  // Why the answer's framing cannot be trusted (a Content-Length that does not read as one number); empty
  // when it can.
  static QString framingError(QNetworkReply* reply);
  // Whether `reply` is a success; `status` receives its HTTP status (0 when it has none).
  bool isReplySuccess(QNetworkReply* reply, int& status) const;
  // Follows the redirect that `reply` carries when it may be followed (RedirectRule); true when a new attempt was
  // started.
  bool followRedirect(QNetworkReply* reply);
  // The info line of a redirect that is followed.
  virtual void logRedirect(const QUrl& url, const QUrl& redirectUrl);
  // The line of a failed status that is not followed: an error line when the status is neither 200 nor 0.
  virtual void logFailedStatus(int status);
  // Connects the reply's notifications to this object and keeps it as the reply in flight.
  void watchReply(QNetworkReply* reply);
  // The reply in flight when the notification comes from it (or from no reply); null for a stale one.
  QNetworkReply* notifyingReply() const;
  // Releases the reply in flight (deferred deletion) without hearing from it again.
  void releaseCurrentReply();
  // Posts transfer progress to the manager while it exists.
  void postProgress(bool bDownload, qint64 iBytesDone, qint64 iBytesTotal);

  RequestTask m_requestTask;
  bool m_bAbortRequested = false;
  QUrl m_lastRedirectUrl;
  QString m_strErrorText;
  QNetworkAccessManager* m_pAccessManager = nullptr;
  QNetworkReply* m_pCurrentReply = nullptr;
  int m_nRedirectHops = 0;  // redirects followed by this request object
  std::unique_ptr<ReplyBody> m_body;  // the body of the reply in flight, when the kind keeps it

  friend class NetworkRunnable;
};
