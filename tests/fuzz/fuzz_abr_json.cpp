// The JSON readers of the adaptive-bitrate library: the payload's video-sources and configuration
// texts, a segment record's JSON form and the global configuration. The input is split at 0x1F
// bytes into the first video-sources text, the second one and the configuration text (a part that
// is missing is the whole input); the whole input is also read as a segment record and as a
// global configuration and as an online decision answer.
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Common/EasyLogger/EasyLogger.h"
#include "VXABR/AbrRule/OnlineRule/OnlineRule.h"
#include "VXABR/Config/GlobalConfig.h"
#include "VXABR/VXAbrTask/VXAbrTask.h"
#include "fuzz/FuzzTarget.h"

namespace {

void dropLine(VXABR::LogLevel, const std::string&, const std::string&) {}

std::vector<std::string> parts(const std::string& input) {
  std::vector<std::string> out;
  size_t from = 0;
  while (out.size() < 2) {
    const size_t at = input.find('\x1f', from);
    if (at == std::string::npos) break;
    out.push_back(input.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(input.substr(from));
  while (out.size() < 3) out.push_back(input);
  return out;
}

// The configuration read straight from text, or false when the text is rejected.
bool readConfig(const std::string& text, VXABR::AbrConfig& config) {
  try {
    VXABR::readAbrConfig(nlohmann::json::parse(text), config);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray(R"([{"filebitrate":"800","definition":"1","name":"sd","needPay":0,"defLevel":0},)"
                 R"({"filebitrate":"3000","definition":"4","needPay":true,"defLevel":2.9}])"
                 "\x1f"
                 R"([{"filebitrate":" 1500k","definition":"2"},7,{}])"
                 "\x1f"
                 R"({"enableAbr":true,"fts":"f","algorithm":3,"checkInterval":12.9,"minCheckInterval":true,)"
                 R"("enhanceAPI":"http://127.0.0.1/abr/playing","maxIdleQuality":4,"minIdleQuality":1,)"
                 R"("busyPeriod":{"startTs":1,"endTs":2e9,"maxQuality":4,"minQuality":1},"switchLimit":{"up":2,"down":-1}})"),
      QByteArray(R"({"_def":4,"_seq":17,"_partSize":1048576,"_totalSize":2097152,"_startTimestamp":1700000000123,)"
                 R"("_firstByteElapsed":35,"_totalElapsed":800,"_provider":8,"_defLevel":1})"),
      QByteArray(R"({"_partSize":1e300,"_def":-1e300,"_seq":true,"_provider":"x"})"),
      QByteArray(R"({"uuid":"u","termid":"7","did":"d","aver":"1","appid":"a","mf":"m","model":"x","os":"o",)"
                 R"("osver":"1","channel":"c","src":2,"vip":4000000000,"netType":"wifi"})"),
      QByteArray(R"([{"filebitrate":1500}])" "\x1f" "[]" "\x1f" R"({"enableAbr":1})"),
      QByteArray(R"({"busyPeriod":[],"switchLimit":null,"checkInterval":-9223372036854775808})"),
      QByteArray(R"({"code":0,"msg":"m","seqId":"s","data":{"quality":4,"qualityLevel":0,)"
                 R"("abrConfig":{"checkInterval":15,"minCheckInterval":0}}})"),
      QByteArray("not json"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (VXABR::EasyLogger::setCallback(dropLine), true);
  (void)quiet;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> texts = parts(input);

  VXABR::TaskPayload payload{};
  std::memcpy(payload.vid, input.data(), std::min(input.size(), sizeof(payload.vid)));  // maybe unterminated
  payload.videoSourcesJson = texts[0].data();
  payload.videoSourcesJsonLen = static_cast<uint32_t>(texts[0].size());
  payload.extraVideoSourcesJson = texts[1].data();
  payload.extraVideoSourcesJsonLen = static_cast<uint32_t>(texts[1].size());
  payload.abrConfigJson = texts[2].data();
  payload.abrConfigJsonLen = static_cast<uint32_t>(texts[2].size());
  auto task = std::make_shared<VXABR::VXAbrTask>("0123456789ABCDEF0123456789ABCDEF", payload, nullptr);

  // The list is sorted by bitrate, highest first, and numbered.
  const auto& qualities = task->getVideoPlayInfo()->_qualities;
  for (size_t i = 0; i < qualities.size(); ++i) {
    VX_FUZZ_CHECK(qualities[i]->index == static_cast<int32_t>(i));
    if (i > 0) VX_FUZZ_CHECK(qualities[i - 1]->filebitrate >= qualities[i]->filebitrate);
  }
  VX_FUZZ_CHECK(task->getVideoPlayInfo()->_vid.size() <= sizeof(payload.vid));

  // The task keeps a configuration exactly when the text reads without fault, and the same one.
  VXABR::AbrConfig direct;
  const bool readable = !texts[2].empty() && readConfig(texts[2], direct);
  const std::shared_ptr<VXABR::AbrConfig> kept = task->getAbrConfig();
  VX_FUZZ_CHECK(readable == (kept != nullptr));
  if (kept) {
    VX_FUZZ_CHECK(kept->enableAbr == direct.enableAbr && kept->checkInterval == direct.checkInterval &&
                  kept->busyPeriod.endTs == direct.busyPeriod.endTs && kept->enhanceAPI == direct.enhanceAPI);
  }

  // A segment text is rejected (-12) or reaches the controller, which has nothing to store it in yet.
  const int segment = task->setSegmentDownloadInfo(input);
  VX_FUZZ_CHECK(segment == -12 || segment == -1);

  VXABR::GlobalConfig global;
  const int applied = global.applyJson(input.c_str());
  VX_FUZZ_CHECK(applied == 0 || applied == -1);

  // An online answer reads, or is rejected with the JSON library's error and nothing else.
  try {
    const VXABR::OnlineResponse answer = VXABR::OnlineResponse::read(nlohmann::json::parse(input));
    (void)answer;
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
