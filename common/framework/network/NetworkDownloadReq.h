#pragma once

#include <QString>

#include "framework/vxCommonGlobal.h"
#include "network/NetworkReq.h"

class QFile;

// One GET whose body goes, as it arrives, into a file in the folder `strRequestArg`. The body is written to a
// hidden file beside the local file and takes the local file's name only once the download has succeeded.
class VXCOMMON_EXPORT NetworkDownloadReq : public NetworkReq {
  Q_OBJECT

 public:
  explicit NetworkDownloadReq(QObject* parent = nullptr);
  ~NetworkDownloadReq() override;

 public slots:
  void start() override;
  void onFinished() override;
  void onReadyRead();
  void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

 protected:
  // An info line when the status is outside 200..299 and not 0.
  void logFailedStatus(int status) override;

 private:
  bool createLocalFile();
  // Closes and removes the file of the current attempt.
  void discardLocalFile();
  // Writes what the reply holds; false (with m_strWriteError) when the file takes less than that.
  bool writeArrived(QNetworkReply* reply);
  bool bodyComplete(QNetworkReply* reply, qint64 written);
  // Whether the answer may go into the file as it comes: not encoded, its framing readable. False (with
  // m_strWriteError) when not.
  bool answerStorable(QNetworkReply* reply);

  QFile* m_pLocalFile = nullptr;
  QString m_strWriteError;
  bool m_bAnswerRefused = false;  // the answer is not one that is stored (answerStorable)
};
