#pragma once

#include "framework/vxCommonGlobal.h"
#include "network/NetworkReq.h"

// Upload of a local file: a multipart/form-data POST of the file (part "log") and the form fields, streamed from
// the open file; or, when asked, a PUT with the file as its body.
class VXCOMMON_EXPORT NetworkUploadReq : public NetworkReq {
  Q_OBJECT

 public:
  explicit NetworkUploadReq(QObject* parent = nullptr);
  ~NetworkUploadReq() override;

 public slots:
  void start() override;
  void onFinished() override;
  void onUploadProgress(qint64 bytesSent, qint64 bytesTotal);

 protected:
  void logRedirect(const QUrl& url, const QUrl& redirectUrl) override;
  // An info line when the status is neither 200 nor 0.
  void logFailedStatus(int status) override;
};
