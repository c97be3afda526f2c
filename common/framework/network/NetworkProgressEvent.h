#pragma once

#include <QEvent>

#include "framework/base/CommonDefine.h"

// Transfer progress of one request, posted by the download and upload kinds to the manager.
class NetworkProgressEvent : public QEvent {
 public:
  explicit NetworkProgressEvent(int type = NetworkProgressEventType) : QEvent(static_cast<QEvent::Type>(type)) {}

  bool bDownload = true;
  quint64 uiRequestId = 0;
  quint64 uiBatchId = 0;
  qint64 iBytesDone = 0;
  qint64 iBytesTotal = 0;
};
