/*
 * Builds the JSON behind an event report. The constructor takes a snapshot of the global device
 * and client values, commonJson turns these and the play values set later into the shared members,
 * and contentJson supplies the heartbeat's own list. The toJson template merges the two and passes
 * the result to reportPayload, while reportPayloadFailed logs the error text if a step throws. The
 * models take no lock themselves, so one must not be changed while its text is being made.
 */
#include "VXABR/Reporter/ReportModel.h"

#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/Define/EnumNames.h"

namespace VXABR {

namespace {

// VXAbrImpl::versionText spells the same 1.0.3 in its own literal, so a new version number has to
// be set in both places.
constexpr char kLibVersion[] = "1.0.3";
constexpr char kProject[] = "pcdn";

}  // namespace

NewReportBaseModel::NewReportBaseModel(const std::string& eventType, const std::string& eventName,
                                       const std::string& dataSourceSuuid, const std::string& videoId,
                                       int32_t videoDefinition)
    : datasource_suuid(dataSourceSuuid),
      video_id(videoId),
      video_definition(videoDefinition),
      lib_version(kLibVersion),
      project(kProject),
      event_type(eventType),
      event_name(eventName) {
  const std::shared_ptr<GlobalConfig>& global = GlobalConfig::shared();
  device_id = global->get_did();
  uuid = global->get_uuid();
  app_version = global->get_aver();
  terminal_id = global->get_termid();
  // Derived from terminal_id, so it must come after the line that sets it.
  lib = terminalName(terminal_id);
  manufacturer = global->get_mf();
  model = global->get_model();
  os = global->get_os();
  os_version = global->get_osver();
  network_type = netTypeName(global->get_networkType());
  channel = global->get_channel();
  terminal_source = regionName(global->get_src());
}

nlohmann::json NewReportBaseModel::commonJson() const {
  return nlohmann::json{{"$time", time},
                        {"lob", lob},
                        {"datasource_suuid", datasource_suuid},
                        {"video_id", video_id},
                        {"$video_definition", video_definition},
                        {"play_type", play_type},
                        {"suuid", suuid},
                        {"player_suuid", player_suuid},
                        {"idx", idx},
                        {"$device_id", device_id},
                        {"$uuid", uuid},
                        {"$app_version", app_version},
                        {"$lib", lib},
                        {"$lib_version", lib_version},
                        {"$manufacturer", manufacturer},
                        {"$model", model},
                        {"$os", os},
                        {"$os_version", os_version},
                        {"$network_type", network_type},
                        {"$channel", channel},
                        {"$terminal_id", terminal_id},
                        {"$project", project},
                        {"filehash", filehash},
                        {"swarmid", swarmid},
                        {"terminal_source", terminal_source},
                        {"abr_tag", abr_tag},
                        {"$event_type", event_type},
                        {"$event_name", event_name}};
}

nlohmann::json HeartbeatModel::Content::toJson() const {
  return nlohmann::json{{"occur_time", occur_time},     {"task_hash", task_hash},
                        {"algorithm_name", algorithm_name}, {"from_quality", from_quality},
                        {"to_quality", to_quality},     {"code", code},
                        {"message", message},           {"from_defLevel", from_defLevel},
                        {"to_defLevel", to_defLevel}};
}

nlohmann::json HeartbeatModel::contentJson() const {
  nlohmann::json items = nlohmann::json::array();
  // Keeps the order in which records were pushed; with none, the result is still an object,
  // {"content":[]}.
  for (const Content& content : contents) items.push_back(content.toJson());
  return nlohmann::json{{"content", std::move(items)}};
}

// The dump is strict: one invalid UTF-8 byte in a field throws, toJson then returns empty text,
// and privateReport drops the whole report with a warning. The encoding keeps characters such as &
// and = in the JSON from splitting the form body.
std::string reportPayload(const nlohmann::json& document) { return urlEncode(document.dump()); }

void reportPayloadFailed(const char* error) { VXABR_LOGE("report payload toJson failed:%s", error); }

}  // namespace VXABR
