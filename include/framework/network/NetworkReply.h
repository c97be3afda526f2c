#pragma once

#include <QObject>

#include "framework/network/RequestTask.h"
#include "framework/vxCommonGlobal.h"

// What the caller of NetworkMgr::addRequest holds: it emits the finished request on the manager's thread.
class VXCOMMON_EXPORT NetworkReply : public QObject {
  Q_OBJECT

 public:
  explicit NetworkReply(bool bBatch, QObject* parent = nullptr);
  ~NetworkReply() override;

  bool isBatchRequest() const;

 signals:
  void requestFinished(const RequestTask& task);

 protected:
  // Emits requestFinished with `task` at once.
  void replyResult(const RequestTask& task, bool bUnused);
  bool event(QEvent* e) override;

 private:
  bool m_bBatch;

  friend class NetworkMgr;
};
