#pragma once
// How a notice page fetches its pictures: only from http or https addresses (redirects too, never https to http,
// at most kMaxRedirects of them), at most kMaxPictureBytes (as sent and as decoded), and only pictures of at most kMaxPicturePixels, whose
// size is read from the picture's header before anything is decoded. The pages decode each picture at the size
// they show it (sourceSize).

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlNetworkAccessManagerFactory>
#include <memory>

#include "framework/network/ReplyBody.h"

namespace NoticePictures {

constexpr int kMaxRedirects = 20;
constexpr qint64 kMaxPictureBytes = 16 << 20;
// 25 megapixels: a picture of any format decoded whole stays near 100 MiB.
constexpr qint64 kMaxPicturePixels = 25LL * 1000 * 1000;

// The access manager of a page's engine: every request goes through a PictureReply.
class AccessManager : public QNetworkAccessManager {
  Q_OBJECT

 public:
  explicit AccessManager(QObject* parent = nullptr);

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

 private:
  QNetworkAccessManager* m_inner;
};

class Factory : public QQmlNetworkAccessManagerFactory {
 public:
  QNetworkAccessManager* create(QObject* parent) override;
};

// One picture: fetched in full by the inner manager along the allowed redirects, checked, then handed over.
class PictureReply : public QNetworkReply {
  Q_OBJECT

 public:
  PictureReply(QNetworkAccessManager* inner, QNetworkAccessManager::Operation op, const QNetworkRequest& request,
               QObject* parent);
  ~PictureReply() override;

  void abort() override;
  qint64 bytesAvailable() const override;
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;

 private:
  void fetch(const QUrl& url);
  void onInnerReadyRead();
  void onInnerFinished();
  void refuse(NetworkError code, const QString& why);
  void deliver();
  void dropInner();

  // Both may go before this reply when the manager that owns all three goes.
  QPointer<QNetworkAccessManager> m_inner;
  QPointer<QNetworkReply> m_pInner;
  std::unique_ptr<ReplyBody> m_reading;  // the picture while it arrives, decoded, at most kMaxPictureBytes
  QByteArray m_body;
  qint64 m_nRead = 0;
  int m_nRedirects = 0;
  bool m_bDone = false;
};

}  // namespace NoticePictures
