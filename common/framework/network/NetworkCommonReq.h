#pragma once

#include "framework/vxCommonGlobal.h"
#include "network/NetworkReq.h"

// GET, POST, PUT, DELETE and HEAD: one request, 301/302 followed, body, status and headers reported.
class VXCOMMON_EXPORT NetworkCommonReq : public NetworkReq {
  Q_OBJECT

 public:
  explicit NetworkCommonReq(QObject* parent = nullptr);
  ~NetworkCommonReq() override;

 public slots:
  void start() override;
  void onFinished() override;
};
