#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "framework/vxCommonGlobal.h"

// Values of RequestTask::nType.
enum RequestType {
  Download = 0,  // single-stream download into a file
  MTDownload,    // multi-part ranged download into a file
  Upload,        // upload of a local file
  Get,
  Post,          // body from strRequestArg
  Put,           // body from strRequestArg
  Delete,
  Head,
};

// One HTTP request and, once it has run, its result. Copied by value between threads.
struct VXCOMMON_EXPORT RequestTask {
  RequestTask();
  RequestTask(const RequestTask& other);
  RequestTask& operator=(const RequestTask& other);
  ~RequestTask();

  QList<QUrl> listPendingUrls;  // URLs still to try, in order
  QList<QUrl> listFailedUrls;   // URL of every failed attempt
  int nType = -1;               // a RequestType; anything else is refused by the worker
  QUrl url;                     // URL of the current attempt
  QString strRequestArg;        // download folder, file to upload, or body text
  QString strFileName;          // local file name of a download; empty: from the reply
  QMap<QByteArray, QByteArray> mapRawHeaders;
  QMap<QByteArray, QByteArray> mapFormFields;  // text parts of a multipart upload
  bool bShowProgress = false;
  bool bOverwriteFile = false;
  bool bUnusedFlag = false;
  bool bAbortBatchOnFail = false;
  bool bUploadByPut = false;
  bool bUseBackupHosts = true;
  quint16 nPartCount = 5;  // parts of a multi-part download
  int nTimeoutSec = 5;     // time limit of one attempt
  QVariant varUserData1;
  QVariant varUserData2;
  QVariant varUserData3;
  bool bFinished = false;
  bool bBatchAborted = false;
  bool bSuccess = false;
  QByteArray baContent;
  QString strError;
  int httpStatusCode = 200;  // HTTP status, or 1000..1007 of our own
  quint64 uiRequestId = 0;
  quint64 uiBatchId = 0;
  QMap<QString, QString> headerMap;  // response headers
};

Q_DECLARE_METATYPE(RequestTask)
