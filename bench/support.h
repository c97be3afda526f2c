#pragma once
// Runs the registered benchmarks and prints the ratio of two of them by items per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace vxbench {

class RateCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates[r.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// Runs every benchmark, then prints "<ours> / <peer>" for each pair.
inline int runAndCompare(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  RateCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& p : pairs) {
    auto a = reporter.rates.find(p.first), b = reporter.rates.find(p.second);
    if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) continue;
    std::printf("%s: %.0f/s  %s: %.0f/s  ratio %.3f\n", p.first.c_str(), a->second, p.second.c_str(), b->second,
                a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace vxbench
