#pragma once
// The report models: the common part every event report carries, and the heartbeat model whose
// records are the switches of a task.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Common/EasyLock/EasyMutex.h"

namespace VXABR {

// The common part of every report model: the device, client and play values. The global values
// are copied when the model is made.
class NewReportBaseModel {
 public:
  NewReportBaseModel(const std::string& eventType, const std::string& eventName, const std::string& dataSourceSuuid,
                     const std::string& videoId, int32_t videoDefinition);
  virtual ~NewReportBaseModel() = default;

  virtual void setPlayType(const std::string& value) { play_type = value; }
  virtual void setSuuid(const std::string& value) { suuid = value; }
  virtual void setPlayerSuuid(const std::string& value) { player_suuid = value; }
  virtual void setIdx(int32_t value) { idx = value; }
  virtual void setFileHash(const std::string& value) { filehash = value; }
  virtual void setSwarmId(const std::string& value) { swarmid = value; }
  virtual void setAbrTag(const std::string& value) { abr_tag = value; }
  virtual int32_t getIdx() { return idx; }
  virtual std::string getEventName() { return event_name; }
  virtual bool hasContent() { return true; }

  void setTime(uint64_t ms) { time = ms; }
  // The 28 common members.
  nlohmann::json commonJson() const;

 protected:
  uint64_t time = 0;  // "$time"
  std::string lob;
  EasyMutex modelLock;  // not taken by the report operations
  std::string datasource_suuid;
  std::string video_id;
  int32_t video_definition = -1;
  std::string play_type;
  std::string suuid;
  std::string player_suuid;
  int32_t idx = 0;
  std::string device_id;
  std::string uuid;
  std::string app_version;
  std::string lib;
  std::string lib_version;
  std::string manufacturer;
  std::string model;
  std::string os;
  std::string os_version;
  std::string network_type;
  std::string channel;
  std::string terminal_id;
  std::string project;
  std::string filehash;
  std::string swarmid;
  std::string terminal_source;
  std::string abr_tag;
  std::string event_type;
  std::string event_name;
};

// The compact JSON text of a report, form-encoded; throws the JSON library's error for text that
// is not valid UTF-8.
std::string reportPayload(const nlohmann::json& document);
// Logs why a report text could not be made.
void reportPayloadFailed(const char* error);

// The report text of a model T, which supplies contentJson(): the JSON object of its own
// members, merged with the common ones.
template <class T>
class ICustomJsonSerializer : public NewReportBaseModel {
 public:
  using NewReportBaseModel::NewReportBaseModel;

  // The compact JSON text, form-encoded; empty (with an error line) when it cannot be made.
  std::string toJson();
};

template <class T>
class AbrReportBaseModel : public ICustomJsonSerializer<T> {
 public:
  using ICustomJsonSerializer<T>::ICustomJsonSerializer;
};

// The switch events of a task.
class HeartbeatModel : public AbrReportBaseModel<HeartbeatModel> {
 public:
  // One switch the controller notified.
  struct Content {
    uint64_t occur_time = 0;  // set when pushed into a model
    std::string task_hash;
    std::string algorithm_name;
    int32_t from_quality = -1;
    int32_t to_quality = -1;
    int32_t code = 0;
    std::string message;
    int32_t from_defLevel = 0;
    int32_t to_defLevel = 0;

    nlohmann::json toJson() const;
  };

  using AbrReportBaseModel<HeartbeatModel>::AbrReportBaseModel;

  bool hasContent() override { return !contents.empty(); }
  void push(const Content& content) { contents.push_back(content); }
  const std::vector<Content>& getContents() const { return contents; }

  // {"content":[...]}
  nlohmann::json contentJson() const;

 private:
  std::vector<Content> contents;
};

template <class T>
std::string ICustomJsonSerializer<T>::toJson() {
  try {
    nlohmann::json document = static_cast<const T*>(this)->contentJson();
    document.update(commonJson());
    return reportPayload(document);
  } catch (const std::exception& e) {
    reportPayloadFailed(e.what());
    return std::string();
  }
}

}  // namespace VXABR
