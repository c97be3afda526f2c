// Small GETs on loopback: through NetworkMgr beside one QNetworkAccessManager, with the same number of requests
// in flight, in one run (requests per second, p50/p99 latency). Then a long run through NetworkMgr prints the
// thread count and resident memory at checkpoints: they must not grow with the number of requests.
//
//   network_bench [--total=100000] [--inflight=8] [benchmark flags]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/base/MThreadManager.h"
#include "framework/network/NetworkMgr.h"
#include "support.h"
#include "support/TestHttpServer.h"

namespace {

// Loopback GETs are driven through one closed loop, closedLoop, which both clients share, so only
// the `send` step differs between them. Each completion records a latency and starts the next
// request from inside the callback, while the caller pumps the event loop until everything started
// has ended. The measured comparison runs first; longRun then reuses the NetworkMgr path with a
// progress callback in place of latencies. The server and the manager must both be up before
// either phase, and g_server points at a local of main.
constexpr int kRequestsPerRun = 10000;
int g_inflight = 8;
long g_total = 100000;
vxtest::TestHttpServer* g_server = nullptr;

struct Latencies {
  std::vector<qint64> ns;
  // Sorts the samples in place, so arrival order is lost, and turns nanoseconds into milliseconds.
  // With 10000 samples, p = 0.50 picks index 5000; the min keeps p = 1.0 on the last sample
  // instead of one past it. Without samples the result is 0.
  double percentile(double p) {
    if (ns.empty()) return 0;
    std::sort(ns.begin(), ns.end());
    const size_t i = std::min(ns.size() - 1, static_cast<size_t>(p * static_cast<double>(ns.size())));
    return static_cast<double>(ns[i]) / 1e6;
  }
};

// Keeps g_inflight requests going until `count` have finished. `send` starts one request and calls its argument
// with the outcome when it ends; it returns false when the request could not be started.
using Done = std::function<void(bool)>;
// The callbacks hold references to this function's locals, so it may not return while a started
// request is still unfinished. `lat` and `onDone` may both be empty.
bool closedLoop(long count, Latencies* lat, const std::function<void(long)>& onDone,
                const std::function<bool(const Done&)>& send) {
  long started = 0, finished = 0;
  bool ok = true;
  QElapsedTimer clock;
  clock.start();
  std::function<void()> startOne = [&]() {
    const qint64 t0 = clock.nsecsElapsed();
    // Counted before `send`, so a callback that runs inside `send` still finds its own request
    // counted. A refused start takes the count back, otherwise the wait below would never end.
    ++started;
    const bool sent = send([&, t0](bool success) {
      if (lat) lat->ns.push_back(clock.nsecsElapsed() - t0);
      if (!success) ok = false;
      ++finished;
      if (onDone) onDone(finished);
      // One completion starts at most one request, which keeps the number in flight level. After a
      // failure nothing new starts from here and the rest drain.
      if (started < count && ok) startOne();
    });
    if (!sent) {
      --started;
      ok = false;
    }
  };
  // Fills the window: with 8 in flight and a count of 3, only 3 are started.
  for (int i = 0; i < g_inflight && started < count; ++i) startOne();
  while (finished < started) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return ok && finished == count;
}

bool runNetworkMgr(long count, Latencies* lat, const std::function<void(long)>& onDone = nullptr) {
  NetworkMgr* mgr = NetworkMgr::getInstance();
  const QUrl url = g_server->url("/small");
  return closedLoop(count, lat, onDone, [&](const Done& done) {
    RequestTask task;
    task.nType = Get;
    task.url = url;
    task.bUseBackupHosts = false;
    NetworkReply* reply = mgr->addRequest(task);
    if (!reply) return false;
    // The lambda copies `done`, because the reference passed in ends with this call while the
    // signal comes later.
    QObject::connect(
        reply, &NetworkReply::requestFinished, reply, [done](const RequestTask& r) { done(r.bSuccess); },
        Qt::DirectConnection);
    return true;
  });
}

bool runQnam(long count, Latencies* lat) {
  QNetworkAccessManager nam;
  const QUrl url = g_server->url("/small");
  return closedLoop(count, lat, nullptr, [&](const Done& done) {
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done]() {
      const bool success = reply->error() == QNetworkReply::NoError;
      reply->readAll();
      // Deferred, since the reply is still emitting its own signal here. The outcome was read
      // beforehand, and `done` may start the next request at once.
      reply->deleteLater();
      done(success);
    });
    return true;
  });
}

// One run of kRequestsPerRun requests per iteration, with the latency percentiles as counters.
void measure(benchmark::State& state, const std::function<bool(long, Latencies*)>& runner) {
  Latencies lat;
  bool ok = true;
  // The runner stands left of &&, so a failed iteration does not make later ones skip their
  // requests. Samples from all iterations gather in one `lat`.
  for (auto _ : state) ok = runner(kRequestsPerRun, &lat) && ok;
  if (!ok) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations() * kRequestsPerRun);
  state.counters["p50_ms"] = lat.percentile(0.50);
  state.counters["p99_ms"] = lat.percentile(0.99);
}

void BM_NetworkMgr(benchmark::State& state) {
  measure(state, [](long count, Latencies* lat) { return runNetworkMgr(count, lat); });
}
// A single iteration is already a full run of kRequestsPerRun requests, so the library need not
// search for an iteration count.
BENCHMARK(BM_NetworkMgr)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_QNetworkAccessManager(benchmark::State& state) { measure(state, runQnam); }
BENCHMARK(BM_QNetworkAccessManager)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// "Threads" and "VmRSS" of this process.
void processFigures(long& threads, long& rssKiB) {
  // A figure stays -1 when the file cannot be opened or lacks its line.
  threads = rssKiB = -1;
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("Threads:")) threads = line.mid(8).trimmed().toLong();
    // The value carries a unit, so "VmRSS:   5120 kB" is trimmed and split at the space to give
    // 5120.
    if (line.startsWith("VmRSS:")) rssKiB = line.mid(6).trimmed().split(' ').value(0).toLong();
  }
}

void longRun() {
  std::printf("\nNetworkMgr, %ld requests, %d in flight:\n", g_total, g_inflight);
  std::printf("%10s %8s %10s\n", "requests", "threads", "rss_KiB");
  // For 100000 requests these are 10000, 25000, 50000 and 100000. The minimum total of 10 gives 1,
  // 2, 5 and 10, still strictly rising, which the single `next` index relies on.
  const std::vector<long> checkpoints = {g_total / 10, g_total / 4, g_total / 2, g_total};
  size_t next = 0;
  // No latencies are collected, as a growing sample vector would show up in the resident memory
  // being watched.
  const bool ok = runNetworkMgr(g_total, nullptr, [&](long done) {
    if (next < checkpoints.size() && done == checkpoints[next]) {
      ++next;
      long threads = 0, rss = 0;
      processFigures(threads, rss);
      std::printf("%10ld %8ld %10ld\n", done, threads, rss);
      std::fflush(stdout);
    }
  });
  if (!ok) std::printf("a request failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The two flags of this program are taken out here and the rest, program name included, goes on
  // to Qt and the benchmark library.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--total=", 8) == 0)
      g_total = std::max(10L, std::atol(argv[i] + 8));
    else if (std::strncmp(argv[i], "--inflight=", 11) == 0)
      g_inflight = std::max(1, std::atoi(argv[i] + 11));
    else
      args.push_back(argv[i]);
  }
  // QCoreApplication keeps a reference to this count and uses the argument array, so both must
  // outlive it.
  int n = static_cast<int>(args.size());

  QTemporaryDir dir;
  qputenv("VEXO_PLATFORM_ROOT", dir.path().toUtf8());
  QCoreApplication app(n, args.data());
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  MThreadManager::getInstance();
  NetworkMgr::initialize();

  vxtest::TestHttpServer server;
  if (!server.start()) {
    std::fprintf(stderr, "cannot start the server\n");
    return 1;
  }
  server.setRoute("/small", vxtest::HttpResponse::text(200, "ok"));
  // The server object lives in this process, so whatever it kept per request would count in the
  // memory figures of longRun.
  server.setRecordRequests(false);
  g_server = &server;

  vxbench::runAndCompare(n, args.data(), {{"BM_NetworkMgr", "BM_QNetworkAccessManager"}});
  longRun();

  // The manager is shut down while the server still runs, in the reverse of the order they were
  // started.
  NetworkMgr::unInitialize();
  server.stop();
  return 0;
}
