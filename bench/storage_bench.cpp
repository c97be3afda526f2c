// Key-value store: save and load of a store holding a 1000-entry list (about 0.5 MB).
// MD5: calcFileMd5 on a 1 GiB file beside md5sum run as a separate process on the same file,
// with the peak memory of this process before and after hashing.
// Run by hand; the 1 GiB file is made in a temporary folder and removed at the end.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "framework/base/MThreadManager.h"
#include "framework/md5/MD5.h"
#include "framework/storage/StorageBase.h"
#include "support.h"

namespace {

// Filled by main before any benchmark runs: the benchmarks only read these three.
QString g_storeDir;
QString g_bigFile;
QString g_md5sumDigest;
// A 64-bit value because it is multiplied by the iteration count: three passes make 3,221,225,472
// bytes, more than a 32-bit int holds.
const qint64 kBigSize = qint64(1) << 30;

class BenchStore : public StorageBase {
 public:
  // init() runs here, in the body, when m_dir is set and virtual calls already reach the two
  // overrides below. From the base constructor they would not.
  explicit BenchStore(const QString& dir) : m_dir(dir) { init(); }

 protected:
  QString getXmlStorageDir() override { return m_dir; }
  QString getXmlStorageFileName() override { return "record.dat"; }

 private:
  QString m_dir;
};

// A JSON list of 1000 play records, about 0.5 MB once escaped into the file.
std::string makeList(int variant) {
  // The variant only shifts each progress value: entry 10 holds 70 in list 0 and 71 in list 1. The
  // two lists have the same length.
  std::string list = "[";
  for (int i = 0; i < 1000; ++i) {
    if (i) list += ",";
    list += "{\"vid\":\"" + std::to_string(100000 + i) + "\",\"title\":\"Episode " + std::to_string(i) +
            " & friends\",\"cover\":\"https://img.example.com/cover/" + std::to_string(i) +
            ".jpg?w=320&h=180\",\"progress\":" + std::to_string(i * 7 + variant) +
            ",\"duration\":2700,\"time\":1700000000,\"episode\":\"" + std::to_string(i % 40) +
            "\",\"source\":\"vod\",\"extra\":\"<none>\",\"desc\":\"A long-running drama about a family "
            "business, its rivals and the city around it.\"}";
  }
  return list + "]";
}

// Returns once every task queued before has finished: all ten workers are then held here.
void drainPool() {
  // The tasks share ownership of both semaphores, since a worker may still be inside
  // gate->acquire() when this function has returned.
  auto started = std::make_shared<QSemaphore>();
  auto gate = std::make_shared<QSemaphore>();
  for (int i = 0; i < 10; ++i) {
    MThreadManager::getInstance()->addBackgroundTask([started, gate] {
      started->release();
      gate->acquire();
    });
  }
  // Each task blocks on the gate, so a worker can take only one of them, and the tenth start means
  // that ten workers are held. A pool with fewer than ten would wait here forever.
  started->acquire(10);
  gate->release(10);
}

void BM_StoreSave(benchmark::State& state) {
  BenchStore store(g_storeDir);
  const std::string lists[2] = {makeList(0), makeList(1)};
  int i = 0;
  for (auto _ : state) {
    // The index alternates 0, 1, 0, 1, so each save brings a value that differs from the last. The
    // drain is inside the timed loop, so background work queued by the save counts towards its
    // time.
    store.setValue(std::string("list"), lists[i++ & 1]);
    drainPool();
  }
  state.SetBytesProcessed(state.iterations() * QFile(g_storeDir + "/record.dat").size());
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreLoad(benchmark::State& state) {
  size_t length = 0;
  for (auto _ : state) {
    // A new store for each pass, so the time covers init() as well as the lookup.
    BenchStore store(g_storeDir);
    length = store.getValue(std::string("list"), std::string()).size();
    benchmark::DoNotOptimize(length);
  }
  // The whole list is longer than this, so a missing or cut-off one is reported as an error
  // instead of as a fast load.
  if (length < 250000) state.SkipWithError(("list was not stored: " + std::to_string(length)).c_str());
  state.SetBytesProcessed(state.iterations() * QFile(g_storeDir + "/record.dat").size());
}
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The highest resident size so far, which Linux gives in KiB. It never falls, so a later reading
// shows growth only where it passes the earlier peak.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_CalcFileMd5(benchmark::State& state) {
  const long before = peakRssKiB();
  QString digest;
  for (auto _ : state) digest = MD5::calcFileMd5(g_bigFile);
  if (digest != g_md5sumDigest) state.SkipWithError("digest differs from md5sum's");
  // Bytes are counted as items too, because runAndCompare reads items_per_second and skips a pair
  // that lacks it.
  state.SetItemsProcessed(state.iterations() * kBigSize);
  state.SetBytesProcessed(state.iterations() * kBigSize);
  state.counters["peak_rss_before_MiB"] = before / 1024.0;
  state.counters["peak_rss_after_MiB"] = peakRssKiB() / 1024.0;
}
BENCHMARK(BM_CalcFileMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps the text before the first blank of "digest  path". The result is empty when the program
// cannot start or exits with an error. The wait has no time limit.
QString runMd5sum() {
  QProcess proc;
  proc.start("md5sum", {g_bigFile});
  if (!proc.waitForFinished(-1) || proc.exitCode() != 0) return QString();
  return QString::fromLatin1(proc.readAllStandardOutput()).section(' ', 0, 0);
}

void BM_Md5sum(benchmark::State& state) {
  QString digest;
  // Each pass starts a new process, so its start-up is part of the time.
  for (auto _ : state) digest = runMd5sum();
  if (digest.isEmpty()) state.SkipWithError("md5sum did not run");
  state.SetItemsProcessed(state.iterations() * kBigSize);
  state.SetBytesProcessed(state.iterations() * kBigSize);
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

bool makeBigFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray block(4 << 20, Qt::Uninitialized);
  // The fixed seed gives the same file, and so the same digest, on each run.
  std::mt19937_64 gen(42);
  for (int i = 0; i + 8 <= block.size(); i += 8) {
    const quint64 v = gen();
    std::memcpy(block.data() + i, &v, 8);
  }
  // 1 GiB is exactly 256 blocks of 4 MiB, so the file ends at kBigSize. The offset overwrites the
  // first 8 bytes of each block.
  for (qint64 written = 0; written < kBigSize; written += block.size()) {
    std::memcpy(block.data(), &written, sizeof(written));  // no two blocks alike
    if (file.write(block) != block.size()) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir dir(QDir::tempPath() + "/vexo-storage-bench-XXXXXX");
  if (!dir.isValid()) return 1;
  qputenv("VEXO_PLATFORM_ROOT", (dir.path() + "/root").toUtf8());
  QCoreApplication app(argc, argv);
  // Drops every Qt message, among them the echo that Log sends through qt_message_output, so that
  // none mixes with the printed results.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

  g_storeDir = dir.path() + "/dat";
  {
    // Stores the list once up front, so BM_StoreLoad finds it even when a filter leaves
    // BM_StoreSave out.
    BenchStore store(g_storeDir);
    store.setValue(std::string("list"), makeList(0));
  }
  std::printf("store file: %lld bytes\n", static_cast<long long>(QFile(g_storeDir + "/record.dat").size()));
  g_bigFile = dir.path() + "/big.bin";
  std::printf("writing %lld bytes to %s\n", static_cast<long long>(kBigSize), qPrintable(g_bigFile));
  if (!makeBigFile(g_bigFile)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(g_bigFile));
    return 1;
  }
  // Warms the page cache so that both sides read from memory.
  g_md5sumDigest = runMd5sum();
  std::printf("md5sum: %s\n", qPrintable(g_md5sumDigest));

  int rc = vxbench::runAndCompare(argc, argv, {{"BM_CalcFileMd5", "BM_Md5sum"}});
  QFile::remove(g_bigFile);
  return rc;
}
