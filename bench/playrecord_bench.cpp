// The play records store: updateValue on a full list (1000 records), in place and with the
// oldest record pushed out, and a burst of 1000 updates that must end in a correct file.
//
//   playrecord_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "framework/vexo/playerRecord/VexoPlayerRecordStorage.h"
#include "support.h"
#include "win/shell.h"

namespace {

VexoPlayerRecordData rec(int vid, int watchTime) {
  VexoPlayerRecordData d;
  d.vid = vid;
  d.cid = vid + 1000000;
  d.pid = vid + 2000000;
  d.sid = 3;
  d.duration = 2700;
  d.videoType = 1;
  d.updateTime = 1700000000 + vid;
  d.watchTime = watchTime;
  return d;
}

// A started store holding records 1..1000.
struct FullStore {
  FullStore() {
    store.init();
    for (int vid = 1; vid <= 1000; ++vid) store.updateValue(rec(vid, vid));
  }
  VexoPlayerRecordStorage store;
};

void BM_UpdateInPlace(benchmark::State& state) {
  FullStore full;
  int i = 0;
  for (auto _ : state) {
    ++i;
    full.store.updateValue(rec(1 + (i % 1000), i));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateInPlace);

void BM_UpdatePushOut(benchmark::State& state) {
  FullStore full;
  int vid = 5000;
  for (auto _ : state) full.store.updateValue(rec(vid++, 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdatePushOut);

// 1000 updates as fast as they come, then the store goes (saving what is pending) and a new
// one loads the file: it must hold the last state of all 1000 records.
void BM_Burst1000(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    ++round;
    QString expected;
    {
      VexoPlayerRecordStorage store;
      store.init();
      store.clearAll();
      for (int vid = 1; vid <= 1000; ++vid) store.updateValue(rec(vid, round));
      expected = store.getPull2ServerData();
    }
    state.PauseTiming();
    VexoPlayerRecordStorage check;
    check.init();
    if (check.getPull2ServerData() != expected) state.SkipWithError("the file does not hold the last state");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Burst1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root(QDir::tempPath() + "/vexo-bench-XXXXXX");
  qputenv("VEXO_PLATFORM_ROOT", root.path().toUtf8());
  QCoreApplication app(argc, argv);
  wchar_t appData[MAX_PATH] = {0};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
  QDir().mkpath(QString::fromWCharArray(appData) + "/VEXO");
  return vxbench::runAndCompare(argc, argv, {});
}
