// A host built from VXAbr's exported header alone (the build gives it no other include folder)
// and linked against the shared library only: every member the header declares that a host can
// call is called here, so a declaration without an exported definition fails the link. It plays
// one task through the class VXABR::VXAbr and the same calls through the C functions; prints
// "FAIL: ..." and exits with 1 at the first wrong answer, "OK" otherwise.
//
// With an argument it is a careless host instead (see carelessMain):
//   throw-log, throw-http, throw-switch, throw-other  one of its operations throws every time
//   return-from-main                                   plays a task and returns from main without deinit
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VXABR/VXAbr.h"

using namespace VXABR;

namespace {

#define CHECK(cond)                                          \
  do {                                                       \
    if (!(cond)) {                                           \
      std::printf("FAIL: %s (line %d)\n", #cond, __LINE__); \
      std::fflush(stdout);                                   \
      std::_Exit(1);                                         \
    }                                                        \
  } while (0)

bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Answers every request at once: the online decision names definition 4.
class Host : public IVXAbrDelegate {
 public:
  void onLog(int32_t, const char*, const char*) override { ++logs; }
  void onHttpRequest(uint64_t reqId, int32_t, const char*, const char* url, const char*, uint64_t,
                     HttpCompletion completion) override {
    ++requests;
    const char* answer = std::strstr(url, "/abr/playing")
                             ? R"({"code":0,"data":{"quality":4,"qualityLevel":0,"abrConfig":{"checkInterval":1}}})"
                             : "ok";
    completion(reqId, 0, answer);
  }
  std::atomic<int> logs{0};
  std::atomic<int> requests{0};
};

class Player : public IVXAbrTaskDelegate {
 public:
  void onSwitchQuality(const char* taskId, const InternalVideoDefDescr* quality) override {
    std::lock_guard<std::mutex> held(mutex);
    lastTask = taskId;
    lastDefinition = quality->definition;
    ++switches;
  }
  std::mutex mutex;
  std::string lastTask;
  int32_t lastDefinition = -1;
  std::atomic<int> switches{0};
};

// The interfaces' own members: constructors, copies, assignments and destructors.
class QuietHost : public IVXAbrDelegate {
 public:
  void onLog(int32_t, const char*, const char*) override {}
  void onHttpRequest(uint64_t, int32_t, const char*, const char*, const char*, uint64_t, HttpCompletion) override {}
};
class QuietPlayer : public IVXAbrTaskDelegate {
 public:
  void onSwitchQuality(const char*, const InternalVideoDefDescr*) override {}
};

const char kSources[] =
    R"([{"definition":"2","filebitrate":"800"},{"definition":"3","filebitrate":"1500"},)"
    R"({"definition":"4","filebitrate":"3000"}])";
const char kConfig[] =
    R"({"enableAbr":true,"algorithm":1,"checkInterval":1,"minCheckInterval":0,)"
    R"("enhanceAPI":"http://127.0.0.1:9/abr/playing"})";

TaskPayload payloadFor(IVXAbrTaskDelegate* player, const char* vid) {
  TaskPayload payload{};
  payload.taskDelegate = player;
  std::snprintf(payload.vid, sizeof(payload.vid), "%s", vid);
  payload.videoSourcesJson = kSources;
  payload.videoSourcesJsonLen = static_cast<uint32_t>(std::strlen(kSources));
  payload.abrConfigJson = kConfig;
  payload.abrConfigJsonLen = static_cast<uint32_t>(std::strlen(kConfig));
  return payload;
}

// A host whose chosen operation throws each time it is called; the others work as Host's.
class CarelessHost : public IVXAbrDelegate {
 public:
  explicit CarelessHost(std::string mode) : mode(std::move(mode)) {}
  void onLog(int32_t, const char*, const char* line) override {
    {
      std::lock_guard<std::mutex> held(mutex);
      lines.emplace_back(line);
    }
    if (mode == "throw-log") throw std::runtime_error("host log failed");
  }
  void onHttpRequest(uint64_t reqId, int32_t method, const char* contentType, const char* url, const char* body,
                     uint64_t bodyLen, HttpCompletion completion) override {
    ++requests;
    if (mode == "throw-http") throw std::runtime_error("host request failed");
    if (mode == "throw-other") throw 42;
    answering.onHttpRequest(reqId, method, contentType, url, body, bodyLen, completion);
  }
  bool sawLine(const char* text) {
    std::lock_guard<std::mutex> held(mutex);
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int linesWith(const char* text) {
    std::lock_guard<std::mutex> held(mutex);
    int n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }
  const std::string mode;
  Host answering;
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<int> requests{0};
};

class CarelessPlayer : public Player {
 public:
  explicit CarelessPlayer(bool throws) : throws(throws) {}
  void onSwitchQuality(const char* taskId, const InternalVideoDefDescr* quality) override {
    Player::onSwitchQuality(taskId, quality);
    if (throws) throw std::runtime_error("player switch failed");
  }
  const bool throws;
};

// Plays one task with a careless host; "OK" when the library carried on as the mode asks. The
// host and the player live to the process's end: the library may call them until then.
CarelessHost* g_host = nullptr;
CarelessPlayer* g_player = nullptr;

int carelessMain(const std::string& mode) {
  g_host = new CarelessHost(mode);
  g_player = new CarelessPlayer(mode == "throw-switch");
  CarelessHost& host = *g_host;
  CarelessPlayer& player = *g_player;
  CHECK(vxabr_init(&host) == 0);
  char id[40];
  auto play = [&](const char* vid) {
    TaskPayload payload = payloadFor(&player, vid);
    CHECK(vxabr_runTask(&payload, id, sizeof(id)) == 0);
    int32_t duration = 600, two = 2, zero = 0, playing = 1, buffer = 20;
    CHECK(vxabr_setProperty(id, PropVideoDuration, &duration, nullptr) == 0);
    CHECK(vxabr_setProperty(id, PropQualityChanged, &two, &zero) == 0);
    CHECK(vxabr_setProperty(id, PropPlayStatus, &playing, nullptr) == 0);
    CHECK(vxabr_setProperty(id, PropPlayerBuffer, &buffer, nullptr) == 0);
    SegmentDownloadInfo segment{2, 1, 1 << 20, 1 << 20, 1700000000000ull, 40, 800, 2, 0};
    CHECK(vxabr_setSegmentDownloadInfo(id, &segment) == 0);
    CHECK(vxabr_enableAbrCheck(id, true) == 0);
  };
  // What each task must have brought about, n being the task's number (1, 2).
  auto carriedOut = [&](int n) {
    if (mode == "throw-switch") {
      return waitFor([&] { return player.switches.load() >= n; }) &&
             waitFor([&] { return host.linesWith("host onSwitchQuality threw: player switch failed") >= n; });
    }
    if (mode == "throw-http" || mode == "throw-other") {
      return waitFor([&] { return host.requests.load() >= n; }) &&
             waitFor([&] {
               return host.linesWith(mode == "throw-http" ? "host onHttpRequest threw: host request failed"
                                                          : "host onHttpRequest threw: unknown exception") >= n;
             });
    }
    return waitFor([&] { return player.switches.load() >= n; }) && host.linesWith("threw") == 0;
  };
  if (mode != "return-from-main" && mode != "throw-log" && mode != "throw-switch" && mode != "throw-http" &&
      mode != "throw-other") {
    std::printf("FAIL: unknown mode %s\n", mode.c_str());
    return 2;
  }
  play("7001");
  if (mode == "return-from-main") {
    // The library's threads are busy with the task while the process ends.
    std::printf("OK\n");
    std::fflush(stdout);
    return 0;
  }
  CHECK(carriedOut(1));
  CHECK(vxabr_stopTask(id) == 0);
  // The library still works: a second task does the same.
  play("7002");
  CHECK(carriedOut(2));
  CHECK(vxabr_stopTask(id) == 0);
  CHECK(vxabr_deinit() == 0);
  std::printf("OK\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return carelessMain(argv[1]);

  {
    QuietHost a;
    QuietHost b(a);
    b = a;
    QuietPlayer c;
    QuietPlayer d(c);
    d = c;
    IVXAbrDelegate* heapHost = new QuietHost(a);
    delete heapHost;
    IVXAbrTaskDelegate* heapPlayer = new QuietPlayer(c);
    delete heapPlayer;
  }

  VXAbr* abr = VXAbr::shared();
  CHECK(abr != nullptr);
  CHECK(VXAbr::shared() == abr);
  *abr = *VXAbr::shared();  // the one instance, assigned to itself
  CHECK(std::strcmp(VXAbr::sdkVersion(), vxabr_sdkVersion()) == 0);
  CHECK(std::strncmp(VXAbr::sdkVersion(), "1.0.3.", 6) == 0);
  CHECK(abr->setGlobalConfig(R"({"did":"header-host","vip":0})") == 0);
  CHECK(vxabr_setGlobalConfig(R"({"aver":"1.0"})") == 0);

  Host host;
  Player player;
  CHECK(!abr->isInited());
  CHECK(abr->init(&host) == 0);
  CHECK(abr->isInited() && vxabr_isInited());
  CHECK(vxabr_init(&host) == -3);

  // Through the class.
  char id[40];
  TaskPayload payload = payloadFor(&player, "6001");
  CHECK(abr->runTask(payload, id, sizeof(id)) == 0);
  CHECK(std::strlen(id) == 32);
  CHECK(abr->getTaskDelegate(id) == &player);
  int32_t duration = 600, two = 2, zero = 0, playing = 1, buffer = 20;
  float speed = 1.0f;
  CHECK(abr->setProperty(id, PropVideoDuration, &duration, nullptr) == 0);
  CHECK(abr->setProperty(id, PropQualityChanged, &two, &zero) == 0);
  CHECK(abr->setProperty(id, PropPlaySpeed, &speed, nullptr) == 0);
  CHECK(abr->setProperty(id, PropPlayStatus, &playing, nullptr) == 0);
  CHECK(abr->setProperty(id, PropPlayerBuffer, &buffer, nullptr) == 0);
  SegmentDownloadInfo segment{2, 1, 1 << 20, 1 << 20, 1700000000000ull, 40, 800, 2, 0};
  CHECK(abr->setSegmentDownloadInfo(id, segment) == 0);
  CHECK(abr->setSegmentDownloadInfo(id, R"({"_def":2,"_seq":2,"_partSize":1048576,"_totalElapsed":700})") == 0);
  CHECK(abr->enableAbrCheck(id, true) == 0);
  CHECK(waitFor([&] { return player.switches.load() > 0; }));
  {
    std::lock_guard<std::mutex> held(player.mutex);
    CHECK(player.lastTask == id);
    CHECK(player.lastDefinition == 4);
  }
  CHECK(abr->stopTask(id) == 0);
  CHECK(abr->stopTask(id) == -14);

  // The same through the C functions.
  payload = payloadFor(&player, "6002");
  CHECK(vxabr_runTask(&payload, id, sizeof(id)) == 0);
  CHECK(vxabr_getTaskDelegate(id) == &player);
  CHECK(vxabr_setProperty(id, PropQualityChanged, &two, &zero) == 0);
  CHECK(vxabr_setProperty(id, PropPlayStatus, &playing, nullptr) == 0);
  CHECK(vxabr_setSegmentDownloadInfo(id, &segment) == 0);
  CHECK(vxabr_setSegmentDownloadInfoEx(id, "{}") == 0);
  CHECK(vxabr_enableAbrCheck(id, false) == 0);
  CHECK(vxabr_stopTask(id) == 0);

  payload = payloadFor(&player, "6003");
  CHECK(abr->runTask(payload, id, sizeof(id)) == 0);
  CHECK(abr->deinit() == 0);
  CHECK(!abr->isInited());
  CHECK(vxabr_deinit() == -3);
  CHECK(abr->stopTask(id) == -14);
  CHECK(host.logs.load() > 0);
  CHECK(host.requests.load() > 0);
  std::printf("OK\n");
  std::fflush(stdout);
  return 0;
}
