#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Common/EasyLock/EasyRWMutex.h"

namespace VXABR {

// The values that describe the client, the device and the user for the whole process. One
// instance, made when the library is loaded and reached through shared(); every setter and getter
// takes the lock by itself, so a reader of several values may see a configuration being applied
// half old, half new.
class GlobalConfig {
 public:
  // The process's instance; the pointer is never replaced.
  static const std::shared_ptr<GlobalConfig>& shared();

  // Applies the host's JSON text: the members of a root object in ascending key order, each
  // known key to its setter ("netType" to networkType). A string key must hold a JSON string;
  // "netType", "src" and "vip" are applied only when they hold a JSON integer. 0 when applied (also
  // for a root that is not an object), -12 for a null text, -1 for a text that is not JSON or a
  // string key of another type (the members before it stay applied).
  int applyJson(const char* text);

  void set_uuid(const std::string& value);
  void set_termid(const std::string& value);
  void set_did(const std::string& value);
  void set_aver(const std::string& value);
  void set_appid(const std::string& value);
  void set_mf(const std::string& value);
  void set_model(const std::string& value);
  void set_os(const std::string& value);
  void set_osver(const std::string& value);
  void set_channel(const std::string& value);
  void set_src(const int32_t& value);
  void set_vip(const int32_t& value);
  void set_networkType(const int32_t& value);

  std::string get_uuid();
  std::string get_termid();
  std::string get_did();
  std::string get_aver();
  std::string get_appid();
  std::string get_mf();
  std::string get_model();
  std::string get_os();
  std::string get_osver();
  std::string get_channel();
  int32_t get_src();
  int32_t get_vip();
  int32_t get_networkType();

 private:
  template <class V>
  void setValue(V& member, const char* name, const V& value);
  template <class V>
  V getValue(const V& member);

  std::string uuid;
  std::string termid;
  std::string did;
  std::string aver;
  std::string appid;
  std::string mf;
  std::string model;
  std::string os;
  std::string osver;
  std::string channel;
  int32_t src = 1;
  int32_t vip = 0;
  int32_t networkType = 0;
  EasyRWMutex lock;
};

}  // namespace VXABR
