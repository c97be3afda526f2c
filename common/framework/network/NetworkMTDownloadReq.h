#pragma once

#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include "framework/vxCommonGlobal.h"
#include "network/NetworkReq.h"
#include "win/types.h"

class QNetworkAccessManager;

// One byte range of a multi-part download, fetched with its own GET and written through its own handle of the
// shared file, from its first byte on. It counts as done only when the server sent exactly the range asked for.
class VXCOMMON_EXPORT Downloader : public QObject {
  Q_OBJECT

 public:
  explicit Downloader(int index, QObject* parent = nullptr);
  ~Downloader() override;

  // Starts the part: the range first..last (inclusive), or the whole file with last -1 (no Range header then).
  // `fileSize` (when above 0) is the size the answer must agree with. False when the part cannot start.
  bool startDownload(const QUrl& url, const QString& localPath, QNetworkAccessManager* manager, qint64 startPoint,
                     qint64 endPoint, bool bShowProgress, qint64 fileSize = -1);
  void abort();

  // Names a file on its volume; two handles of one file carry the same identity.
  struct FileIdentity {
    bool known = false;
    quint32 volume = 0;
    quint32 indexHigh = 0;
    quint32 indexLow = 0;
  };
  // The file the part must find at its path, the one the request made; any other file there (a link's target,
  // a file put in its place) is refused, never written.
  void expectFile(const FileIdentity& identity) { m_expectedFile = identity; }
  // The validators of the file as the size request saw it (each empty when the answer had none): every ranged GET
  // asks for that version (If-Range), and an answer that names another version fails the part.
  void expectVersion(const QByteArray& etag, const QByteArray& lastModified) {
    m_etag = etag;
    m_lastModified = lastModified;
  }

 signals:
  void downloadFinished(int index, bool bSuccess, const QString& strError);
  void downloadProgress(int index, qint64 bytesReceived, qint64 bytesTotal);

 public slots:
  void onFinished();
  void onReadyRead();
  void onError(QNetworkReply::NetworkError code);

 private:
  void finishPart();
  // Whether the answer is the one asked for (status, Content-Range); sets the part's failure when not.
  bool checkAnswer(QNetworkReply* reply);
  // Writes what the reply holds at the part's position; false after setting the part's failure.
  bool writeArrived(QNetworkReply* reply);
  void failPart(const QString& text);
  void releaseReply();
  void closeFile();
  qint64 expectedBytes() const;

  QPointer<QNetworkAccessManager> m_accessManagerRef;
  QNetworkReply* m_pPartReply = nullptr;
  QUrl m_partUrl;
  HANDLE m_hLocalFile;
  QString m_strLocalPath;
  bool m_bPartAborted = false;
  QString m_strErrorText;
  int m_nPartIndex;
  qint64 m_nRangeFirst = 0;
  qint64 m_nRangeLast = 0;
  bool m_bReportProgress = false;
  qint64 m_nFileSize = -1;
  qint64 m_nWritten = 0;
  bool m_bAnswerChecked = false;
  bool m_bPartFailed = false;
  FileIdentity m_expectedFile;
  QByteArray m_etag;
  QByteArray m_lastModified;
  int m_nRedirectHops = 0;  // redirects this part has followed
};

// A download in up to ten byte ranges side by side: a HEAD learns the size, then one Downloader per range writes
// into its stretch of a hidden file beside the local file, which takes the local file's name once every part
// has succeeded. Each part has an access manager, and so a connection, of its own: one manager opens at most six
// connections to a host, and servers often limit the rate of each connection.
class VXCOMMON_EXPORT NetworkMTDownloadReq : public NetworkReq {
  Q_OBJECT

 public:
  explicit NetworkMTDownloadReq(QObject* parent = nullptr);
  ~NetworkMTDownloadReq() override;

 public slots:
  void start() override;
  void abort() override;
  void onFinished() override;
  void onSubPartFinished(int index, bool bSuccess, const QString& strError);
  void onSubPartDownloadProgress(int index, qint64 bytesReceived, qint64 bytesTotal);

 private:
  bool requestFileSize(const QUrl& url);
  bool createLocalFile();
  void startMTDownload();
  void clearDownloaders();
  // The access manager of part `index`: the first part goes on the size request's manager, whose connection is
  // open already, every other part on one of its own, kept for the life of this object.
  QNetworkAccessManager* partAccessManager(int index);
  void clearProgress();
  // Removes the file that the parts write, when there is one.
  void removePartFile();
  // Gives the finished file its name; false with m_strErrorText when that fails.
  bool commitPartFile();

  QUrl m_sizeRequestUrl;
  QString m_strLocalPath;
  qint64 m_nContentLength = -1;
  QMap<int, Downloader*> m_partMap;
  int m_nParts = 0;
  int m_nPartsSucceeded = 0;
  int m_nPartsFailed = 0;
  QMap<int, QPair<qint64, qint64>> m_partBytes;
  qint64 m_nReportedTotal = 0;
  qint64 m_nReceivedSum = 0;
  QString m_strPartPath;
  Downloader::FileIdentity m_partFile;
  QVector<QNetworkAccessManager*> m_partManagers;  // of parts 1, 2, ...; children of this object
  QByteArray m_etag;          // of the size answer
  QByteArray m_lastModified;  // of the size answer
};
