// VXAbr in a simulated play session: a 10-minute video of 4-second segments at four qualities,
// downloaded over generated bandwidth traces (steps, a square wave, a Markov chain, outages; seeded),
// with a 30-second buffer. The real library decides through its C interface on simulated time (the
// library's clock seam) and each switch it notifies applies from the next segment. Beside it, two
// reference policies of this harness: a throughput rule (the highest quality at or below 0.9 of
// the harmonic mean of the last 5 segment throughputs) and buffer-based BBA (reservoir 5 s, cushion
// 20 s). Prints, per trace and policy, the average bitrate, rebuffer and start-up time, switch count
// and the linear QoE (sum of segment bitrates in Mbit/s minus 4.3 x rebuffer seconds minus the sum
// of bitrate changes), and the process CPU time per rule check of the library (its logging and
// timer passes included). Figures to watch,
// not limits: the library's rules are as specified.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Common/Utils/Utils.h"
#include "VXABR/Define/AbrDefine.h"
#include "VXABR/VXAbr.h"

namespace {

using namespace VXABR;

constexpr int kSessionSeconds = 600;
constexpr double kSegmentSeconds = 4.0;
constexpr double kMaxBuffer = 30.0;
constexpr double kLatencySeconds = 0.05;
constexpr int64_t kStartMs = 1700000000000LL;

struct Quality {
  int32_t definition;
  int32_t kbps;
  double segmentSeconds;
};
const std::vector<Quality> kQualities = {
    {2, 800, kSegmentSeconds}, {3, 1500, kSegmentSeconds}, {4, 3000, kSegmentSeconds}, {5, 6000, kSegmentSeconds}};

// Bandwidth in kbit/s for each second of the session (and beyond: the last value repeats).
struct Trace {
  std::string name;
  std::vector<double> kbps;
  double at(double t) const {
    const size_t i = static_cast<size_t>(std::max(0.0, t));
    return kbps[std::min(i, kbps.size() - 1)];
  }
};

std::vector<Trace> makeTraces(uint32_t seed) {
  std::mt19937 random(seed);
  const size_t n = kSessionSeconds * 2;
  std::vector<Trace> traces;
  Trace steps{"steps", {}};
  for (size_t i = 0; i < n; ++i) steps.kbps.push_back(i < 200 ? 5000 : i < 400 ? 1200 : 3500);
  traces.push_back(steps);
  Trace square{"square", {}};
  for (size_t i = 0; i < n; ++i) square.kbps.push_back((i / 30) % 2 ? 900 : 4500);
  traces.push_back(square);
  Trace markov{"markov", {}};
  const double levels[] = {600, 1500, 3000, 6000, 10000};
  int state = 2;
  std::uniform_real_distribution<double> uniform(0, 1);
  for (size_t i = 0; i < n; ++i) {
    const double u = uniform(random);
    if (u < 0.05 && state > 0) --state;
    if (u > 0.95 && state < 4) ++state;
    markov.kbps.push_back(levels[state]);
  }
  traces.push_back(markov);
  Trace outages{"outages", {}};
  std::uniform_int_distribution<int> gap(60, 120), length(5, 15);
  size_t nextOutage = static_cast<size_t>(gap(random));
  for (size_t i = 0; i < n;) {
    if (i == nextOutage) {
      const int len = length(random);
      for (int k = 0; k < len && i < n; ++k, ++i) outages.kbps.push_back(0);
      nextOutage = i + static_cast<size_t>(gap(random));
    } else {
      outages.kbps.push_back(4000);
      ++i;
    }
  }
  traces.push_back(outages);
  return traces;
}

struct Result {
  double avgKbps = 0;
  double rebufferS = 0;
  double startupS = 0;
  int switches = 0;
  double qoe = 0;
  int checks = 0;
  double cpuMsPerCheck = 0;
};

// What a policy sees after each segment, and the quality index it asks for next.
struct Observation {
  double bufferS;
  std::vector<double> throughputKbps;  // per segment, oldest first
  size_t current;
};
using Policy = std::function<size_t(const Observation&)>;

size_t highestAtOrBelow(double kbps) {
  size_t best = 0;
  for (size_t i = 0; i < kQualities.size(); ++i) {
    if (kQualities[i].kbps <= kbps) best = i;
  }
  return best;
}

size_t throughputRule(const Observation& o) {
  if (o.throughputKbps.empty()) return 0;
  const size_t n = std::min<size_t>(5, o.throughputKbps.size());
  double inverse = 0;
  for (size_t i = o.throughputKbps.size() - n; i < o.throughputKbps.size(); ++i) {
    inverse += 1.0 / std::max(1.0, o.throughputKbps[i]);
  }
  return highestAtOrBelow(0.9 * n / inverse);
}

size_t bba(const Observation& o) {
  constexpr double reservoir = 5, cushion = 20;
  if (o.bufferS <= reservoir) return 0;
  if (o.bufferS >= reservoir + cushion) return kQualities.size() - 1;
  const double low = kQualities.front().kbps, high = kQualities.back().kbps;
  return highestAtOrBelow(low + (high - low) * (o.bufferS - reservoir) / cushion);
}

// The player's side of the library: it completes every request at once and keeps the last switch.
class Host : public IVXAbrDelegate, public IVXAbrTaskDelegate {
 public:
  void onLog(int32_t, const char*, const char* line) override {
    if (verbose) std::printf("%s\n", line);
    if (std::strstr(line, "trigger rule check by")) {
      std::lock_guard<std::mutex> held(mutex);
      checks++;
      checked.notify_all();
    }
  }
  void onHttpRequest(uint64_t reqId, int32_t, const char*, const char*, const char*, uint64_t,
                     HttpCompletion completion) override {
    completion(reqId, 0, "ok");
  }
  void onSwitchQuality(const char*, const InternalVideoDefDescr* quality) override {
    switchTo.store(quality->definition);
  }
  // Waits (at most timeoutMs) for a check after the first before checks.
  void waitForCheck(int before, int timeoutMs) {
    std::unique_lock<std::mutex> held(mutex);
    checked.wait_for(held, std::chrono::milliseconds(timeoutMs), [&] { return checks.load() > before; });
  }
  std::atomic<int> checks{0};
  std::atomic<int32_t> switchTo{-1};
  std::mutex mutex;
  std::condition_variable checked;
  const bool verbose = std::getenv("VXABR_SIM_VERBOSE") != nullptr;  // every library log line to the output
};

std::atomic<int64_t> g_clockMs{kStartMs};
int64_t simulatedClock() { return g_clockMs.load(); }

// One session over trace; the library decides when policy is empty.
Result play(const Trace& trace, const Policy& policy) {
  Host host;
  std::string taskId;
  const bool library = !policy;
  if (library) {
    g_clockMs = kStartMs;
    setClockSource(&simulatedClock);
    vxabr_init(&host);
    std::string sources = "[";
    for (const Quality& q : kQualities) {
      sources += (sources.size() > 1 ? "," : "") + std::string("{\"definition\":\"") + std::to_string(q.definition) +
                 "\",\"filebitrate\":\"" + std::to_string(q.kbps) + "\"}";
    }
    sources += "]";
    const std::string config = R"({"enableAbr":true,"algorithm":0,"checkInterval":4,"minCheckInterval":3})";
    TaskPayload payload{};
    payload.taskDelegate = &host;
    std::snprintf(payload.vid, sizeof(payload.vid), "%s", "31337");
    payload.videoSourcesJson = sources.c_str();
    payload.videoSourcesJsonLen = static_cast<uint32_t>(sources.size());
    payload.abrConfigJson = config.c_str();
    payload.abrConfigJsonLen = static_cast<uint32_t>(config.size());
    char id[40];
    if (vxabr_runTask(&payload, id, sizeof(id)) != 0) return {};
    taskId = id;
    int32_t value = kSessionSeconds;
    vxabr_setProperty(id, PropVideoDuration, &value, nullptr);
    value = kQualities[0].definition;
    int32_t level = 0;
    vxabr_setProperty(id, PropQualityChanged, &value, &level);
    vxabr_enableAbrCheck(id, true);
  }
  auto setInt = [&](PropertyID property, int32_t value, int32_t value2 = 0) {
    if (library) vxabr_setProperty(taskId.c_str(), property, &value, &value2);
  };
  // Moves the library's clock and lets its timer thread run the checks that fell due.
  int64_t lastCheckMs = kStartMs;
  auto advanceTo = [&](double t) {
    if (!library) return;
    g_clockMs = kStartMs + static_cast<int64_t>(t * 1000);
    if (g_clockMs - lastCheckMs < 4000) return;
    host.waitForCheck(host.checks.load(), 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the notification follows the check's line
    lastCheckMs = g_clockMs;
  };

  const std::clock_t cpuStart = std::clock();
  Result result;
  Observation seen{0, {}, 0};
  double t = 0, buffer = 0, played = 0;
  bool started = false, stalled = false;
  double kbpsSum = 0, changes = 0, previousKbps = 0;
  int segments = 0;
  const int totalSegments = static_cast<int>(kSessionSeconds / kSegmentSeconds);
  size_t current = 0;
  for (int segment = 0; segment < totalSegments; ++segment) {
    // Wait for room in the buffer.
    if (buffer > kMaxBuffer - kSegmentSeconds) {
      const double wait = buffer - (kMaxBuffer - kSegmentSeconds);
      t += wait;
      buffer -= wait;
      played += wait;
      advanceTo(t);
    }
    // The next quality.
    size_t next = current;
    if (library) {
      const int32_t to = host.switchTo.exchange(-1);
      for (size_t i = 0; i < kQualities.size(); ++i) {
        if (kQualities[i].definition == to) next = i;
      }
    } else if (started) {
      next = policy(seen);
    }
    if (next != current) {
      if (segments > 0) result.switches++;
      current = next;
      setInt(PropQualityChanged, kQualities[current].definition, 0);
    }
    // Download it in 100 ms steps; playback drains the buffer meanwhile.
    const Quality& q = kQualities[current];
    double bits = q.kbps * 1000.0 * q.segmentSeconds;
    const double startT = t;
    t += kLatencySeconds;
    while (bits > 0) {
      const double dt = 0.1;
      bits -= trace.at(t) * 1000.0 * dt;
      t += dt;
      if (started) {
        if (buffer >= dt) {
          buffer -= dt;
          played += dt;
        } else {
          if (!stalled) {
            stalled = true;
            setInt(PropPlayStatus, 3, BufferingCommon);
          }
          played += buffer;
          result.rebufferS += dt - buffer;
          buffer = 0;
        }
      }
      if (library && std::fmod(t, 1.0) < dt) advanceTo(t);
    }
    const double elapsed = t - startT;
    buffer += q.segmentSeconds;
    if (!started) {
      started = true;
      result.startupS = t;
      setInt(PropPlayStatus, 1);
    } else if (stalled) {
      stalled = false;
      setInt(PropPlayStatus, 4, BufferingCommon);
      setInt(PropPlayStatus, 1);
    }
    const double throughput = q.kbps * q.segmentSeconds / std::max(0.001, elapsed);
    seen.throughputKbps.push_back(throughput);
    seen.bufferS = buffer;
    seen.current = current;
    if (library) {
      SegmentDownloadInfo info{q.definition, segment, 0, 0, 0, 0, 0, 2, 0};
      info._totalSize = info._partSize = static_cast<uint64_t>(q.kbps * 1000.0 * q.segmentSeconds / 8);
      info._startTimestamp = static_cast<uint64_t>(kStartMs + startT * 1000);
      info._firstByteElapsed = static_cast<uint32_t>(kLatencySeconds * 1000);
      info._totalElapsed = static_cast<uint32_t>(elapsed * 1000);
      vxabr_setSegmentDownloadInfo(taskId.c_str(), &info);
      setInt(PropPlayPosition, static_cast<int32_t>(played));
      setInt(PropPlayerBuffer, static_cast<int32_t>(buffer));
      advanceTo(t);
    }
    if (segments > 0) changes += std::abs(q.kbps - previousKbps) / 1000.0;
    previousKbps = q.kbps;
    kbpsSum += q.kbps;
    segments++;
  }
  result.avgKbps = kbpsSum / segments;
  result.qoe = kbpsSum / 1000.0 - 4.3 * result.rebufferS - changes;
  result.checks = host.checks.load();
  if (library) {
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    result.cpuMsPerCheck = result.checks ? cpuMs / result.checks : 0;
    vxabr_stopTask(taskId.c_str());
    vxabr_deinit();
    setClockSource(nullptr);
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 7u;
  std::printf("seed %u, %d s sessions of %.0f s segments, qualities 800/1500/3000/6000 kbit/s, buffer %.0f s\n", seed,
              kSessionSeconds, kSegmentSeconds, kMaxBuffer);
  std::printf("%-8s %-10s %9s %10s %9s %8s %9s %s\n", "trace", "policy", "avg kbps", "rebuffer s", "start s",
              "switches", "QoE", "process CPU per check");
  for (const Trace& trace : makeTraces(seed)) {
    const std::pair<const char*, Policy> policies[] = {
        {"VXAbr", Policy()}, {"throughput", throughputRule}, {"BBA", bba}};
    for (const auto& entry : policies) {
      const Result r = play(trace, entry.second);
      std::printf("%-8s %-10s %9.0f %10.1f %9.2f %8d %9.1f", trace.name.c_str(), entry.first, r.avgKbps, r.rebufferS,
                  r.startupS, r.switches, r.qoe);
      if (!entry.second) std::printf(" %.3f ms (%d checks)", r.cpuMsPerCheck, r.checks);
      std::printf("\n");
    }
  }
  return 0;
}
