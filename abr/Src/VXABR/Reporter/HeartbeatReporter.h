#pragma once

#include <memory>
#include <string>

#include "VXABR/Reporter/ReportModel.h"
#include "VXABR/Reporter/TimingReporterBase.h"

namespace VXABR {

// Reports the switches of a task as "vxabr" "heartbeat" events.
class HeartbeatReporter : public TimingReporterBase<HeartbeatModel, HeartbeatModel::Content> {
 public:
  using TimingReporterBase<HeartbeatModel, HeartbeatModel::Content>::TimingReporterBase;

  std::shared_ptr<HeartbeatModel> createModel() override;
  // Stamps the record's occur_time and appends a copy of it.
  void pushContent(const std::shared_ptr<HeartbeatModel>& model,
                   const std::shared_ptr<HeartbeatModel::Content>& rec) override;
};

}  // namespace VXABR
