// VXAbr's rule work: one Bola decision over 2 to 20 qualities with an empty and a full
// throughput history (the decision reads the history's stored averages, so its cost must not
// grow with the history), and one throughput-history update with 0, 90 and 500 records already
// in the three-minute window (the update walks its records: linear by design). Prints the ratio
// of the Bola decision's cost with 500 records to its cost with 0, and the update's cost per record.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Common/EasyLogger/EasyLogger.h"
#include "Common/Utils/Utils.h"
#include "VXABR/AbrRule/BolaRule/BolaRule.h"
#include "abr_rules/RuleTestController.h"

namespace {

using namespace VXABR;

constexpr int64_t kStartMs = 1700000000000LL;
std::atomic<int64_t> g_clockMs{kStartMs};
int64_t benchClock() { return g_clockMs.load(std::memory_order_relaxed); }

void quietSink(LogLevel, const std::string&, const std::string&) {}

// A quality list of count bitrates, 500 kbit/s apart.
std::vector<abrtest::Q> qualities(int count) {
  std::vector<abrtest::Q> rows;
  for (int i = 1; i <= count; ++i) rows.push_back({500 * i, i});
  return rows;
}

void BM_BolaDecision(benchmark::State& state) {
  const int qualityCount = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  g_clockMs = kStartMs;
  auto controller = abrtest::RuleTestController::make(qualities(qualityCount));
  controller->play(qualityCount - 1, 16);
  for (int i = 0; i < records; ++i) controller->download(2000000, 1000, 10);
  BolaRule rule(controller);
  rule.initial();
  const std::string checkId = "check";
  for (auto _ : state) benchmark::DoNotOptimize(rule.getMaxQuality(checkId));
  state.SetItemsProcessed(state.iterations());
}
// With 0 records there is no throughput quality and the decision ends early; 1 record takes the
// full path, the like-for-like base of the 500-record run.
BENCHMARK(BM_BolaDecision)->ArgsProduct({{2, 5, 10, 20}, {0, 1, 500}});

// Each push moves the clock by 180000 / records ms, so the oldest record leaves the window and
// every update finds the same number of records.
void BM_ThroughputHistoryUpdate(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const int64_t stepMs = records > 0 ? ThroughputHistory::kWindowMs / records : ThroughputHistory::kWindowMs + 1;
  g_clockMs = kStartMs;
  ThroughputHistory history;
  SegmentDownloadInfo info{};
  info._partSize = 1000000;
  info._totalElapsed = 1000;
  info._firstByteElapsed = 20;
  for (int i = 0; i < records; ++i) {
    g_clockMs += stepMs;
    history.pushSegmentDownloadInfo(info);
  }
  for (auto _ : state) {
    g_clockMs += stepMs;
    benchmark::DoNotOptimize(history.pushSegmentDownloadInfo(info));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThroughputHistoryUpdate)->Arg(0)->Arg(90)->Arg(500);

// Keeps the real time per iteration (ns) of every run by its name.
class TimeCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations > 0) nsPerIteration[r.benchmark_name()] = r.real_accumulated_time * 1e9 / r.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ns(const std::string& name) const {
    auto it = nsPerIteration.find(name);
    return it == nsPerIteration.end() ? 0 : it->second;
  }
  std::map<std::string, double> nsPerIteration;
};

}  // namespace

int main(int argc, char** argv) {
  EasyLogger::setCallback(quietSink);
  setClockSource(benchClock);
  benchmark::Initialize(&argc, argv);
  TimeCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int count : {2, 5, 10, 20}) {
    const std::string base = "BM_BolaDecision/" + std::to_string(count) + "/";
    const double empty = reporter.ns(base + "0"), one = reporter.ns(base + "1"), full = reporter.ns(base + "500");
    if (empty > 0 && one > 0 && full > 0) {
      std::printf(
          "Bola decision, %d qualities: %.0f ns with 0 records, %.0f with 1, %.0f with 500; "
          "ratio 500/0 %.3f, 500/1 %.3f\n",
          count, empty, one, full, full / empty, full / one);
    }
  }
  // The update's fixed part (making, logging and storing the record) is its cost with 0 records;
  // what the records add is the walk.
  const double none = reporter.ns("BM_ThroughputHistoryUpdate/0");
  if (none > 0) std::printf("Throughput-history update, 0 records: %.0f ns\n", none);
  for (int records : {90, 500}) {
    const double ns = reporter.ns("BM_ThroughputHistoryUpdate/" + std::to_string(records));
    if (ns > 0 && none > 0) {
      std::printf("Throughput-history update, %d records: %.0f ns, %.1f ns per record over the 0-record cost\n",
                  records, ns, (ns - none) / records);
    }
  }
  setClockSource(nullptr);
  benchmark::Shutdown();
  return 0;
}
