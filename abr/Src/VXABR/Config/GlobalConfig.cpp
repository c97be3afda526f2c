/*
 * Holds the process-wide client values behind a read-write lock and fills them from the host's
 * JSON. The public setters and getters all go through setValue and getValue, which do the locking.
 * applyJson parses the text and sends each known member through its public setter, so it takes the
 * lock once per value and must not hold it around the loop.
 */
#include "VXABR/Config/GlobalConfig.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "Common/EasyLock/ScopedLock.h"
#include "Common/EasyLogger/EasyLogger.h"
#include "VXABR/Config/JsonRead.h"

namespace VXABR {

namespace {

// This pair of overloads lets the setValue template log texts and numbers alike; a member of a new
// type may need another overload.
std::string valueText(const std::string& value) { return value; }
std::string valueText(int32_t value) { return std::to_string(value); }

// Made while the library loads, before any singleton: it outlives every thread that reads it.
[[maybe_unused]] const std::shared_ptr<GlobalConfig>& s_loaded = GlobalConfig::shared();

}  // namespace

// The local static is built on the first call, and the language makes that happen once even when
// threads race. Static initialisers may therefore call this in any order.
const std::shared_ptr<GlobalConfig>& GlobalConfig::shared() {
  static const std::shared_ptr<GlobalConfig> instance = std::make_shared<GlobalConfig>();
  return instance;
}

// Logs and assigns under one write lock, so the order of the log lines is the order in which the
// values took effect.
template <class V>
void GlobalConfig::setValue(V& member, const char* name, const V& value) {
  ScopedLock held(&lock, ScopedLock::Write);
  const std::string text = std::string("set_") + name + "=" + valueText(value);
  VXABR_LOGI("%s", text.c_str());
  member = value;
}

// Returns a copy made while the read lock is still held; a reference would let the caller read the
// member while a setter changes it.
template <class V>
V GlobalConfig::getValue(const V& member) {
  ScopedLock held(&lock, ScopedLock::Read);
  return member;
}

void GlobalConfig::set_uuid(const std::string& value) { setValue(uuid, "uuid", value); }
void GlobalConfig::set_termid(const std::string& value) { setValue(termid, "termid", value); }
void GlobalConfig::set_did(const std::string& value) { setValue(did, "did", value); }
void GlobalConfig::set_aver(const std::string& value) { setValue(aver, "aver", value); }
void GlobalConfig::set_appid(const std::string& value) { setValue(appid, "appid", value); }
void GlobalConfig::set_mf(const std::string& value) { setValue(mf, "mf", value); }
void GlobalConfig::set_model(const std::string& value) { setValue(model, "model", value); }
void GlobalConfig::set_os(const std::string& value) { setValue(os, "os", value); }
void GlobalConfig::set_osver(const std::string& value) { setValue(osver, "osver", value); }
void GlobalConfig::set_channel(const std::string& value) { setValue(channel, "channel", value); }
void GlobalConfig::set_src(const int32_t& value) { setValue(src, "src", value); }
void GlobalConfig::set_vip(const int32_t& value) { setValue(vip, "vip", value); }
void GlobalConfig::set_networkType(const int32_t& value) { setValue(networkType, "networkType", value); }

std::string GlobalConfig::get_uuid() { return getValue(uuid); }
std::string GlobalConfig::get_termid() { return getValue(termid); }
std::string GlobalConfig::get_did() { return getValue(did); }
std::string GlobalConfig::get_aver() { return getValue(aver); }
std::string GlobalConfig::get_appid() { return getValue(appid); }
std::string GlobalConfig::get_mf() { return getValue(mf); }
std::string GlobalConfig::get_model() { return getValue(model); }
std::string GlobalConfig::get_os() { return getValue(os); }
std::string GlobalConfig::get_osver() { return getValue(osver); }
std::string GlobalConfig::get_channel() { return getValue(channel); }
int32_t GlobalConfig::get_src() { return getValue(src); }
int32_t GlobalConfig::get_vip() { return getValue(vip); }
int32_t GlobalConfig::get_networkType() { return getValue(networkType); }

int GlobalConfig::applyJson(const char* text) {
  // A null pointer must not reach %s, so the word is logged in its place.
  VXABR_LOGI("setGlobalConfig:%s", text ? text : "nullptr");
  if (!text) return -12;
  using TextSetter = void (GlobalConfig::*)(const std::string&);
  using NumberSetter = void (GlobalConfig::*)(const int32_t&);
  // Maps JSON keys to setters whose value must be a string. A new text setting needs a row here,
  // or applyJson ignores its key.
  static const std::pair<const char*, TextSetter> kTexts[] = {
      {"uuid", &GlobalConfig::set_uuid},   {"did", &GlobalConfig::set_did},       {"aver", &GlobalConfig::set_aver},
      {"termid", &GlobalConfig::set_termid}, {"appid", &GlobalConfig::set_appid}, {"mf", &GlobalConfig::set_mf},
      {"model", &GlobalConfig::set_model}, {"os", &GlobalConfig::set_os},         {"osver", &GlobalConfig::set_osver},
      {"channel", &GlobalConfig::set_channel},
  };
  // Numeric keys have their own table because a wrong type is skipped here instead of ending the
  // read.
  static const std::pair<const char*, NumberSetter> kNumbers[] = {
      {"netType", &GlobalConfig::set_networkType},
      {"src", &GlobalConfig::set_src},
      {"vip", &GlobalConfig::set_vip},
  };
  try {
    const nlohmann::json root = parseJsonText(text);
    // A valid text such as [] or 5 changes nothing and still counts as success.
    if (!root.is_object()) return 0;
    // The object keeps its members sorted by key: they are applied in that order.
    for (auto it = root.begin(); it != root.end(); ++it) {
      // A non-string value throws from get and stops the loop. With
      // {"aver":"2","did":5,"uuid":"x"}, aver is stored, did throws, uuid is never reached and the
      // result is -1.
      for (const auto& entry : kTexts) {
        if (it.key() == entry.first) (this->*entry.second)(it.value().get<std::string>());
      }
      for (const auto& entry : kNumbers) {
        // A floating number such as 1.0 or a quoted "1" fails this test, so the old value stays
        // and no error is reported.
        if (it.key() == entry.first && it.value().is_number_integer()) {
          (this->*entry.second)(it.value().get<int32_t>());
        }
      }
    }
  } catch (const std::exception& e) {
    // Catches both syntax errors and wrong string types; values already set are not rolled back.
    VXABR_LOGE("invalid global config json, e:%s!!!", e.what());
    return -1;
  }
  return 0;
}

}  // namespace VXABR
