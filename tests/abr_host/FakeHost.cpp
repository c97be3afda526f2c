// A stand-in player for VXAbr: links the shared library as a player does and uses only its exported
// header and the vxabr_ C functions. It performs the library's HTTP requests on a thread of its
// own (answering the online decision requests with a scripted quality), applies every switch it
// is told, and checks what the library answers. One scenario per run (the first argument); prints
// "FAIL: ..." and exits with 1 at the first wrong answer, prints "OK" and exits with 0 otherwise.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VXABR/VXAbr.h"
#include "win/kernel.h"
#include "win/tlhelp32.h"

using namespace VXABR;

namespace {

#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) {                                                      \
      std::printf("FAIL: %s (line %d)\n", #cond, __LINE__);             \
      std::fflush(stdout);                                              \
      std::_Exit(1);                                                    \
    }                                                                   \
  } while (0)

#define CHECK_EQ(a, b)                                                                              \
  do {                                                                                              \
    const long long va = static_cast<long long>(a), vb = static_cast<long long>(b);                 \
    if (va != vb) {                                                                                 \
      std::printf("FAIL: %s == %s: %lld != %lld (line %d)\n", #a, #b, va, vb, __LINE__);            \
      std::fflush(stdout);                                                                          \
      std::_Exit(1);                                                                                \
    }                                                                                               \
  } while (0)

bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The threads of this process.
int threadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = -1;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) count = static_cast<int>(entry.cntThreads);
  }
  CloseHandle(snapshot);
  return count;
}

struct Request {
  uint64_t id;
  std::string contentType;
  std::string url;
  std::string body;
  HttpCompletion completion;
};

// Counts a call of the library into the host while it runs.
class CallCount {
 public:
  void enter() {
    std::lock_guard<std::mutex> held(m_mutex);
    ++m_calls;
  }
  void leave() {
    // Under the lock: the waiter may destroy the count as soon as it sees 0.
    std::lock_guard<std::mutex> held(m_mutex);
    --m_calls;
    m_idle.notify_all();
  }
  // Returns once no call runs.
  void waitIdle() {
    std::unique_lock<std::mutex> held(m_mutex);
    m_idle.wait(held, [this] { return m_calls == 0; });
  }
  int running() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_calls = 0;
};

struct InCall {
  explicit InCall(CallCount& count) : m_count(count) { m_count.enter(); }
  ~InCall() { m_count.leave(); }
  CallCount& m_count;
};

// The player's side: its network thread, its log and the switches it was told.
class Host : public IVXAbrDelegate, public IVXAbrTaskDelegate {
 public:
  using LogHook = std::function<void(const char* tag, const char* line)>;
  using SwitchHook = std::function<void(const char* taskId, const InternalVideoDefDescr& quality)>;

  Host() : m_network([this] { networkLoop(); }) {}
  ~Host() override {
    {
      std::lock_guard<std::mutex> held(m_mutex);
      m_closing = true;
    }
    m_wake.notify_all();
    m_network.join();
    // A call the library is still making (the line in which the host de-initialised the library)
    // ends before the host goes.
    m_calls.waitIdle();
  }

  void onLog(int32_t level, const char* tag, const char* line) override {
    InCall call(m_calls);
    if (!m_live.load()) afterDeinit("onLog", line);
    m_logs++;
    if (m_verbose || (level >= 4 && std::strstr(line, "invalid") == nullptr && std::strstr(line, "not exist") == nullptr)) std::printf("log: %s\n", line);
    if (const std::shared_ptr<const LogHook> hook = logHook()) (*hook)(tag, line);
  }

  void onHttpRequest(uint64_t reqId, int32_t, const char* contentType, const char* url, const char* body,
                     uint64_t bodyLen, HttpCompletion completion) override {
    InCall call(m_calls);
    if (!m_live.load()) afterDeinit("onHttpRequest", url);
    const int slowMs = slowRequestMs.load();
    if (slowMs > 0) {
      m_inRequest = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
      m_inRequest = false;
    }
    {
      std::lock_guard<std::mutex> held(m_mutex);
      m_queue.push_back({reqId, contentType, url, std::string(body, bodyLen), completion});
      m_seen.push_back(m_queue.back());
    }
    m_wake.notify_all();
  }

  void onSwitchQuality(const char* taskId, const InternalVideoDefDescr* quality) override {
    InCall call(m_calls);
    if (!m_live.load()) afterDeinit("onSwitchQuality", taskId);
    {
      std::lock_guard<std::mutex> held(m_mutex);
      m_switches.push_back({taskId, quality->definition, quality->defLevel});
    }
    if (const std::shared_ptr<const SwitchHook> hook = switchHook()) (*hook)(taskId, *quality);
  }

  // Returns once no call of the library into the host runs.
  void waitCallsIdle() { m_calls.waitIdle(); }

  // The hooks may be replaced while the library's threads call the host: each call runs the hook
  // that was set when it began, and keeps it alive while it runs.
  void setLogHook(LogHook hook) {
    auto shared = hook ? std::make_shared<const LogHook>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> held(m_hookMutex);
    m_logHook = std::move(shared);
  }
  void setSwitchHook(SwitchHook hook) {
    auto shared = hook ? std::make_shared<const SwitchHook>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> held(m_hookMutex);
    m_switchHook = std::move(shared);
  }

  void afterDeinit(const char* call, const char* what) {
    m_callsAfterDeinit++;
    std::printf("called after deinit: %s %s\n", call, what);
  }

  struct Switch {
    std::string taskId;
    int32_t definition;
    int32_t defLevel;
  };
  std::vector<Switch> switches() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_switches;
  }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> held(m_mutex);
    return m_seen;
  }
  // Drops what was recorded so far: a host that plays for hours keeps only what a check still needs.
  void forget() {
    std::lock_guard<std::mutex> held(m_mutex);
    m_seen.clear();
    m_switches.clear();
  }
  size_t requestsTo(const char* path) {
    size_t n = 0;
    for (const Request& r : requests()) n += r.url.find(path) != std::string::npos;
    return n;
  }

  // The library is in use between init and deinit; a call outside is counted.
  std::atomic<bool> m_live{false};
  std::atomic<int> m_callsAfterDeinit{0};
  std::atomic<int> m_logs{0};
  std::atomic<int32_t> answerQuality{4};
  // How long each onHttpRequest takes; while it runs m_inRequest is set.
  std::atomic<int> slowRequestMs{0};
  std::atomic<bool> m_inRequest{false};
  const bool m_verbose = std::getenv("VXABR_HOST_VERBOSE") != nullptr;  // every log line to the output

 private:
  std::shared_ptr<const LogHook> logHook() {
    std::lock_guard<std::mutex> held(m_hookMutex);
    return m_logHook;
  }
  std::shared_ptr<const SwitchHook> switchHook() {
    std::lock_guard<std::mutex> held(m_hookMutex);
    return m_switchHook;
  }

  void networkLoop() {
    std::unique_lock<std::mutex> held(m_mutex);
    for (;;) {
      m_wake.wait(held, [this] { return m_closing || !m_queue.empty(); });
      if (m_queue.empty()) return;
      Request request = m_queue.front();
      m_queue.pop_front();
      held.unlock();
      std::string answer = "ok";
      if (request.url.find("/abr/playing") != std::string::npos) {
        // An answer without intervals would set them back to 60 and 30 s.
        answer = "{\"code\":0,\"msg\":\"host\",\"data\":{\"quality\":" + std::to_string(answerQuality.load()) +
                 ",\"qualityLevel\":0,\"abrConfig\":{\"checkInterval\":1,\"minCheckInterval\":0}}}";
      }
      request.completion(request.id, 0, answer.c_str());
      held.lock();
    }
  }

  CallCount m_calls;
  std::mutex m_hookMutex;
  std::shared_ptr<const LogHook> m_logHook;
  std::shared_ptr<const SwitchHook> m_switchHook;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Request> m_queue;
  std::vector<Request> m_seen;
  std::vector<Switch> m_switches;
  bool m_closing = false;
  std::thread m_network;
};

const char kSources[] =
    R"([{"definition":"2","filebitrate":"800","name":"sd"},{"definition":"3","filebitrate":"1500","name":"hd"},)"
    R"({"definition":"4","filebitrate":"3000","name":"fhd"},{"definition":"5","filebitrate":"6000","needPay":1}])";
const char kOnlineConfig[] =
    R"({"enableAbr":true,"algorithm":1,"checkInterval":1,"minCheckInterval":0,"fts":"f1",)"
    R"("enhanceAPI":"http://127.0.0.1:9/abr/playing"})";

TaskPayload payloadFor(IVXAbrTaskDelegate* delegate, const char* vid, const char* sources, const char* config) {
  TaskPayload payload{};
  payload.taskDelegate = delegate;
  std::snprintf(payload.vid, sizeof(payload.vid), "%s", vid);
  payload.videoSourcesJson = sources;
  payload.videoSourcesJsonLen = sources ? static_cast<uint32_t>(std::strlen(sources)) : 0;
  payload.abrConfigJson = config;
  payload.abrConfigJsonLen = config ? static_cast<uint32_t>(std::strlen(config)) : 0;
  return payload;
}

std::string runTask(IVXAbrTaskDelegate* delegate, const char* vid, const char* config = kOnlineConfig) {
  const TaskPayload payload = payloadFor(delegate, vid, kSources, config);
  char id[40];
  CHECK_EQ(vxabr_runTask(&payload, id, sizeof(id)), 0);
  return id;
}

int prop(const std::string& id, PropertyID property, int32_t value, const int32_t* value2 = nullptr) {
  return vxabr_setProperty(id.c_str(), property, &value, const_cast<int32_t*>(value2));
}

// Plays the task: quality definition, playing, a position, a buffer and one downloaded segment.
void play(const std::string& id, int32_t definition) {
  const int32_t zero = 0;
  CHECK_EQ(prop(id, PropVideoDuration, 600), 0);
  CHECK_EQ(prop(id, PropQualityChanged, definition, &zero), 0);
  CHECK_EQ(prop(id, PropPlayStatus, 1), 0);
  CHECK_EQ(prop(id, PropPlayPosition, 30), 0);
  CHECK_EQ(prop(id, PropPlayerBuffer, 25), 0);
  SegmentDownloadInfo segment{definition, 1, 1 << 20, 1 << 20, 1700000000000ull, 40, 800, 2, 0};
  CHECK_EQ(vxabr_setSegmentDownloadInfo(id.c_str(), &segment), 0);
  CHECK_EQ(vxabr_setSegmentDownloadInfoEx(id.c_str(), R"({"_def":2,"_seq":2,"_partSize":1048576,"_totalElapsed":700})"),
           0);
  CHECK_EQ(vxabr_enableAbrCheck(id.c_str(), true), 0);
}

// A played session: switches arrive, are applied and reported; stop and deinit end every call.
void session() {
  Host host;
  CHECK(!vxabr_isInited());
  CHECK(std::strcmp(vxabr_sdkVersion(), "1.0.3.20251219111402") == 0);
  CHECK_EQ(vxabr_setGlobalConfig(R"({"did":"dev-1","aver":"5.2.0","uuid":"u-1","netType":1,"vip":0})"), 0);
  // Live from the moment the library has it: lines of init may arrive before init returns.
  host.m_live = true;
  CHECK_EQ(vxabr_init(&host), 0);
  CHECK(vxabr_isInited());

  const std::string id = runTask(&host, "9001");
  CHECK_EQ(id.size(), 32u);
  CHECK(vxabr_getTaskDelegate(id.c_str()) == &host);
  play(id, 2);
  // The service names definition 4: the host is told, applies it, and the switch is reported.
  CHECK(waitFor([&] { return !host.switches().empty(); }));
  const Host::Switch first = host.switches()[0];
  CHECK(first.taskId == id);
  CHECK_EQ(first.definition, 4);
  const int32_t zero = 0;
  CHECK_EQ(prop(id, PropQualityChanged, 4, &zero), 0);
  CHECK(waitFor([&] { return host.requestsTo("/s.gif") >= 1; }));
  for (const Request& r : host.requests()) {
    if (r.url.find("/s.gif") == std::string::npos) continue;
    CHECK(r.contentType == "application/x-www-form-urlencoded");
    CHECK(r.body.find("heartbeat") != std::string::npos);
  }
  // The next answer names the quality playing: no switch; then definition 3 again after the window.
  host.answerQuality = 4;
  const size_t online = host.requestsTo("/abr/playing");
  CHECK(waitFor([&] { return host.requestsTo("/abr/playing") >= online + 2; }));
  CHECK_EQ(host.switches().size(), 1u);

  // A falling buffer forces a check at once.
  CHECK_EQ(prop(id, PropPlayPosition, 100), 0);
  const size_t before = host.requestsTo("/abr/playing");
  for (int32_t buffer = 30; buffer >= 10; --buffer) CHECK_EQ(prop(id, PropPlayerBuffer, buffer), 0);
  CHECK(waitFor([&] { return host.requestsTo("/abr/playing") > before; }, 3000));

  CHECK_EQ(vxabr_stopTask(id.c_str()), 0);
  CHECK_EQ(vxabr_stopTask(id.c_str()), -14);
  CHECK(vxabr_getTaskDelegate(id.c_str()) == nullptr);

  const std::string other = runTask(&host, "9002");
  play(other, 3);
  CHECK_EQ(vxabr_deinit(), 0);
  host.m_live = false;
  CHECK_EQ(vxabr_deinit(), -3);
  CHECK_EQ(vxabr_stopTask(other.c_str()), -14);
  // Nothing reaches the host any more, although requests it completes late may still be open.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  CHECK_EQ(host.m_callsAfterDeinit.load(), 0);
}

// Every status code of the interface.
void codes() {
  Host host;
  const TaskPayload good = payloadFor(&host, "1", kSources, kOnlineConfig);
  char id[40];
  CHECK_EQ(vxabr_runTask(&good, id, sizeof(id)), -11);
  CHECK_EQ(vxabr_deinit(), -3);
  CHECK_EQ(vxabr_stopTask("0123456789ABCDEF0123456789ABCDEF"), -14);
  CHECK_EQ(vxabr_init(nullptr), -12);
  host.m_live = true;
  CHECK_EQ(vxabr_init(&host), 0);
  CHECK_EQ(vxabr_init(&host), -3);
  CHECK_EQ(vxabr_setGlobalConfig(nullptr), -12);
  CHECK_EQ(vxabr_setGlobalConfig("{oops"), -1);
  CHECK_EQ(vxabr_setGlobalConfig(R"({"aver":3})"), -1);

  char small[40];
  std::memset(small, 'x', sizeof(small));
  CHECK_EQ(vxabr_runTask(&good, small, 39), -12);
  CHECK(small[0] == 'x');
  CHECK_EQ(vxabr_runTask(&good, nullptr, 40), -12);
  CHECK_EQ(vxabr_runTask(nullptr, id, 40), -12);
  const TaskPayload disabled = payloadFor(&host, "1", kSources, R"({"enableAbr":false})");
  CHECK_EQ(vxabr_runTask(&disabled, id, sizeof(id)), -4);
  const TaskPayload noConfig = payloadFor(&host, "1", kSources, nullptr);
  CHECK_EQ(vxabr_runTask(&noConfig, id, sizeof(id)), -4);
  const TaskPayload single = payloadFor(&host, "1", R"([{"definition":"2","filebitrate":"800"}])", kOnlineConfig);
  CHECK_EQ(vxabr_runTask(&single, id, sizeof(id)), -15);
  // The lengths count: a text with a NUL byte inside them is no valid text.
  const std::string nulSources = std::string(kSources) + '\0' + " not JSON";
  TaskPayload nul = payloadFor(&host, "1", kSources, kOnlineConfig);
  nul.videoSourcesJson = nulSources.data();
  nul.videoSourcesJsonLen = static_cast<uint32_t>(nulSources.size());
  CHECK_EQ(vxabr_runTask(&nul, id, sizeof(id)), -15);
  const std::string nulConfig = std::string(kOnlineConfig) + '\0';
  nul = payloadFor(&host, "1", kSources, kOnlineConfig);
  nul.abrConfigJson = nulConfig.data();
  nul.abrConfigJsonLen = static_cast<uint32_t>(nulConfig.size());
  CHECK_EQ(vxabr_runTask(&nul, id, sizeof(id)), -4);

  std::memset(id, 'x', sizeof(id));
  CHECK_EQ(vxabr_runTask(&good, id, sizeof(id)), 0);
  for (size_t i = 32; i < sizeof(id); ++i) CHECK(id[i] == '\0');
  int32_t value = 1;
  SegmentDownloadInfo segment{};
  CHECK_EQ(vxabr_setProperty(nullptr, PropPlayStatus, &value, nullptr), -12);
  CHECK_EQ(vxabr_setProperty("unknown", PropPlayStatus, &value, nullptr), -14);
  CHECK_EQ(vxabr_setProperty(id, PropPlayStatus, nullptr, nullptr), -12);
  CHECK_EQ(vxabr_setProperty(id, static_cast<PropertyID>(8), nullptr, nullptr), -12);
  CHECK_EQ(vxabr_setProperty(id, static_cast<PropertyID>(8), &value, nullptr), -2);
  CHECK_EQ(vxabr_setProperty(id, static_cast<PropertyID>(0), &value, nullptr), -2);
  CHECK_EQ(vxabr_setProperty(id, PropPlayStatus, &value, nullptr), 0);
  CHECK_EQ(vxabr_setSegmentDownloadInfo(id, nullptr), -12);
  CHECK_EQ(vxabr_setSegmentDownloadInfo(nullptr, &segment), -12);
  CHECK_EQ(vxabr_setSegmentDownloadInfo("unknown", &segment), -14);
  CHECK_EQ(vxabr_setSegmentDownloadInfo(id, &segment), 0);
  CHECK_EQ(vxabr_setSegmentDownloadInfoEx(id, nullptr), -12);
  CHECK_EQ(vxabr_setSegmentDownloadInfoEx(id, R"({"_seq":"1"})"), -12);
  CHECK_EQ(vxabr_setSegmentDownloadInfoEx(id, "[1"), -12);
  CHECK_EQ(vxabr_setSegmentDownloadInfoEx(id, "{}"), 0);
  CHECK_EQ(vxabr_setSegmentDownloadInfoEx("unknown", "{}"), -14);
  CHECK_EQ(vxabr_enableAbrCheck(nullptr, true), -12);
  CHECK_EQ(vxabr_enableAbrCheck("unknown", true), -14);
  CHECK_EQ(vxabr_enableAbrCheck(id, true), 0);
  CHECK(vxabr_getTaskDelegate(nullptr) == nullptr);
  CHECK(vxabr_getTaskDelegate("unknown") == nullptr);
  CHECK_EQ(vxabr_stopTask(nullptr), -12);
  CHECK_EQ(vxabr_stopTask(id), 0);
  CHECK_EQ(vxabr_stopTask(id), -14);
  CHECK_EQ(vxabr_deinit(), 0);
  host.m_live = false;
  // A second init with another delegate after deinit uses it; the first hears nothing more.
  Host second;
  second.m_live = true;
  CHECK_EQ(vxabr_init(&second), 0);
  CHECK(waitFor([&] { return second.m_logs.load() > 0; }));
  CHECK_EQ(vxabr_deinit(), 0);
  second.m_live = false;
  CHECK_EQ(host.m_callsAfterDeinit.load(), 0);
}

// The host calls back into the library from a switch notification and from log lines.
void reentry() {
  Host host;
  // Live from the moment the library has it: lines of init may arrive before init returns.
  host.m_live = true;
  CHECK_EQ(vxabr_init(&host), 0);
  std::atomic<int> stopped{0};
  host.setSwitchHook([&](const char* taskId, const InternalVideoDefDescr& quality) {
    const int32_t level = quality.defLevel;
    int32_t definition = quality.definition;
    CHECK_EQ(vxabr_setProperty(taskId, PropQualityChanged, &definition, const_cast<int32_t*>(&level)), 0);
    CHECK_EQ(vxabr_stopTask(taskId), 0);
    stopped++;
  });
  std::atomic<int> lookups{0};
  host.setLogHook([&](const char*, const char*) {
    vxabr_getTaskDelegate("0123456789ABCDEF0123456789ABCDEF");
    vxabr_isInited();
    lookups++;
  });
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(runTask(&host, ("77" + std::to_string(i)).c_str()));
    play(ids.back(), 2);
  }
  CHECK(waitFor([&] { return stopped.load() == 5; }));
  for (const std::string& id : ids) CHECK_EQ(vxabr_stopTask(id.c_str()), -14);
  CHECK(lookups.load() > 0);
  // Deinit from inside a log line, on the library's logger thread.
  std::atomic<int> deinitResult{1};
  std::string last;
  std::mutex lastMutex;
  host.setLogHook([&](const char*, const char* line) {
    std::string tag;
    {
      std::lock_guard<std::mutex> held(lastMutex);
      tag = last.substr(0, 8);
    }
    // The last line of play(): the task's checks are enabled.
    if (tag.empty() || std::strstr(line, (tag + ", enableAbrCheck:true").c_str()) == nullptr) return;
    int expected = 1;
    if (!deinitResult.compare_exchange_strong(expected, 2)) return;  // 2 while deinit runs
    const int result = vxabr_deinit();
    host.m_live = false;
    deinitResult = result;
  });
  {
    const std::string id = runTask(&host, "7799");
    std::lock_guard<std::mutex> held(lastMutex);
    last = id;
  }
  play(last, 2);
  CHECK(waitFor([&] { return deinitResult.load() != 1 && deinitResult.load() != 2; }));
  CHECK_EQ(deinitResult.load(), 0);
  CHECK(!vxabr_isInited());
  CHECK_EQ(vxabr_deinit(), -3);
  CHECK_EQ(vxabr_stopTask(last.c_str()), -14);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  CHECK_EQ(host.m_callsAfterDeinit.load(), 0);
  // The hooks refer to this function's locals.
  host.setLogHook(nullptr);
  host.setSwitchHook(nullptr);
  host.waitCallsIdle();
}

// A task delegate that the host frees as soon as stopTask has returned. Its switch handler takes
// a while; the library must neither be inside it when stopTask returns nor call it afterwards.
class SlowTaskDelegate : public IVXAbrTaskDelegate {
 public:
  static constexpr uint32_t kAlive = 0x600DCA11;
  explicit SlowTaskDelegate(int handlerMs) : m_handlerMs(handlerMs) {}
  ~SlowTaskDelegate() override { m_magic = 0; }

  void onSwitchQuality(const char*, const InternalVideoDefDescr*) override {
    CHECK(m_magic == kAlive);  // not freed yet
    m_inside = true;
    m_entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(m_handlerMs));
    m_inside = false;
  }

  std::atomic<bool> m_inside{false};
  std::atomic<bool> m_entered{false};

 private:
  volatile uint32_t m_magic = kAlive;
  const int m_handlerMs;
};

// Another thread stops a task while the host is inside one of the task's calls (a switch that
// takes 600 ms, on the host's network thread for an online decision and on the library's timer
// thread for a local one; an HTTP request that takes 600 ms). stopTask returns only once that call
// has returned, and nothing of the task reaches the host afterwards: neither a switch (the task
// delegate is freed at once) nor a request (the switch's report is not sent).
void slowCalls() {
  Host host;
  host.m_live = true;
  CHECK_EQ(vxabr_init(&host), 0);
  const char kLocalConfig[] =
      R"({"enableAbr":true,"algorithm":0,"checkInterval":1,"minCheckInterval":0,)"
      R"("busyPeriod":{"startTs":1,"endTs":4000000000,"maxQuality":2}})";
  struct Case {
    const char* name;
    const char* config;
    int32_t playing;
    bool slowRequest;  // else a slow switch
  };
  const Case cases[] = {
      {"online switch", kOnlineConfig, 2, false},
      {"local switch", kLocalConfig, 4, false},
      {"online request", kOnlineConfig, 2, true},
  };
  int vid = 4100;
  for (const Case& c : cases) {
    std::printf("case: %s\n", c.name);
    host.answerQuality = 4;
    auto* delegate = new SlowTaskDelegate(600);
    const std::string id = runTask(delegate, std::to_string(++vid).c_str(), c.config);
    if (c.slowRequest) host.slowRequestMs = 600;
    play(id, c.playing);
    if (c.slowRequest) {
      CHECK(waitFor([&] { return host.m_inRequest.load(); }));
    } else {
      CHECK(waitFor([&] { return delegate->m_inside.load(); }));
    }
    CHECK_EQ(vxabr_stopTask(id.c_str()), 0);
    // Returned: no call of the task runs any more.
    CHECK(!delegate->m_inside.load());
    CHECK(!host.m_inRequest.load());
    const size_t requests = host.requests().size();
    const bool switched = delegate->m_entered.load();
    delete delegate;
    host.slowRequestMs = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CHECK_EQ(host.requests().size(), requests);
    if (c.slowRequest) CHECK(!switched);
  }
  CHECK_EQ(vxabr_deinit(), 0);
  host.m_live = false;
}

// 100 tasks at once: the library keeps its two threads, whatever the number of tasks.
void many() {
  Host host;
  const int before = threadCount();
  // Live from the moment the library has it: lines of init may arrive before init returns.
  host.m_live = true;
  CHECK_EQ(vxabr_init(&host), 0);
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    ids.push_back(runTask(&host, std::to_string(5000 + i).c_str()));
    play(ids.back(), 2 + i % 3);
  }
  CHECK(waitFor([&] { return host.switches().size() >= 50; }, 20000));
  CHECK_EQ(threadCount(), before + 2);
  for (size_t i = 0; i < ids.size(); i += 2) CHECK_EQ(vxabr_stopTask(ids[i].c_str()), 0);
  CHECK_EQ(vxabr_deinit(), 0);
  host.m_live = false;
  CHECK_EQ(threadCount(), before + 2);
}

// Plays tasks until the standard input ends, as a player does for its whole run: a few tasks at once,
// the oldest stopped and a new one started in turn, each told its switches. Each task starts in a
// quality other than the one the service always names (3), and lives two seconds, so that every second
// of play brings switches. Prints "playing" once the first tasks play and a line "cycles N switches M" (both
// counted from the start) about every second. The library keeps its two threads throughout and reaches
// the host no more after deinit.
void soak() {
  std::atomic<bool> inputOpen{true};
  std::thread input([&] {
    char buffer[256];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    inputOpen = false;
  });
  Host host;
  const int before = threadCount();
  CHECK_EQ(vxabr_setGlobalConfig(R"({"did":"dev-soak","aver":"5.2.0","uuid":"u-soak","netType":1,"vip":0})"), 0);
  host.m_live = true;
  CHECK_EQ(vxabr_init(&host), 0);
  const int32_t zero = 0;
  host.answerQuality = 3;
  host.setSwitchHook([&](const char* taskId, const InternalVideoDefDescr& quality) {
    int32_t definition = quality.definition;
    vxabr_setProperty(taskId, PropQualityChanged, &definition, const_cast<int32_t*>(&zero));
  });
  std::deque<std::string> tasks;
  long long cycles = 0, switches = 0;
  auto lastLine = std::chrono::steady_clock::now();
  for (int vid = 20000; inputOpen.load(); ++vid) {
    if (tasks.size() >= 8) {
      CHECK_EQ(vxabr_stopTask(tasks.front().c_str()), 0);
      tasks.pop_front();
    }
    tasks.push_back(runTask(&host, std::to_string(vid).c_str()));
    play(tasks.back(), vid % 2 == 0 ? 2 : 4);
    if (++cycles == 4) {
      std::printf("playing\n");
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (std::chrono::steady_clock::now() - lastLine >= std::chrono::seconds(1)) {
      switches += static_cast<long long>(host.switches().size());
      host.forget();
      // Counted while the input's reader still ran: it ends only after it has cleared inputOpen.
      const int threads = threadCount();
      if (inputOpen.load()) CHECK_EQ(threads, before + 2);
      std::printf("cycles %lld switches %lld\n", cycles, switches);
      std::fflush(stdout);
      lastLine = std::chrono::steady_clock::now();
    }
  }
  input.join();
  for (const std::string& id : tasks) CHECK_EQ(vxabr_stopTask(id.c_str()), 0);
  CHECK_EQ(vxabr_deinit(), 0);
  host.m_live = false;
  host.setSwitchHook(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  CHECK_EQ(host.m_callsAfterDeinit.load(), 0);
  CHECK_EQ(threadCount(), before + 2 - 1);  // the input's reader has ended
  host.waitCallsIdle();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "session") {
    session();
  } else if (scenario == "codes") {
    codes();
  } else if (scenario == "reentry") {
    reentry();
  } else if (scenario == "many") {
    many();
  } else if (scenario == "slowcalls") {
    slowCalls();
  } else if (scenario == "soak") {
    soak();
  } else {
    std::printf("usage: %s session|codes|reentry|many|slowcalls|soak\n", argv[0]);
    return 2;
  }
  std::printf("OK\n");
  std::fflush(stdout);
  return 0;
}
