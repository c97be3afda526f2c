// Lines per second through Log beside a raw spdlog rotating file logger with the same settings.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "framework/base/Log.h"
#include "support.h"

namespace {

// The benchmark library may call this several times with growing iteration counts, so nothing here
// may depend on being the first call. Log must already be initialised, which main does before any
// benchmark runs.
void BM_Log(benchmark::State& state) {
  for (auto _ : state) {
    LOG_INFO("benchmark line %d with some text %s", 42, "payload");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log)->UseRealTime();

void BM_RawSpdlog(benchmark::State& state) {
  // Static because spdlog registers loggers by name and throws when "raw" is created twice, while
  // the library can enter this function repeatedly. 0x500000 bytes is 5 MiB per file.
  static auto raw = spdlog::rotating_logger_mt("raw", qgetenv("VEXO_PLATFORM_ROOT").toStdString() + "/raw/raw.dat",
                                               0x500000, 3, false);
  raw->set_level(spdlog::level::debug);
  for (auto _ : state) {
    raw->info("[{}:{}] [{}][{}] benchmark line {} with some text {}", "BM_RawSpdlog", __LINE__, 1, 1, 42, "payload");
    raw->flush();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSpdlog)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir;
  // Must come before init and the benchmarks: BM_RawSpdlog reads this variable for its path.
  qputenv("VEXO_PLATFORM_ROOT", dir.path().toUtf8());
  QCoreApplication app(argc, argv);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  Log::getInstance().init("bench", L"logs/bench.dat");
  return vxbench::runAndCompare(argc, argv, {{"BM_Log", "BM_RawSpdlog"}});
}
