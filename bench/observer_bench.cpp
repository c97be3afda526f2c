// Queued events per second through GlobalObserver::notify beside a raw queued
// QMetaObject::invokeMethod to the same receiver and method. Each posted call is delivered
// within the measured loop.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include "framework/base/GlobalObserver.h"
#include "support.h"

namespace {

// Both benchmarks post integers to one shared receiver through runQueued and differ only in the
// posting call. Calls pile up in the event queue and are delivered in batches on the same thread,
// so the time covers posting and delivery.
class Sink : public QObject {
  Q_OBJECT
 public slots:
  void onValue(int v) { sum += v; }

 public:
  long long sum = 0;
};

constexpr int kBatch = 256;

Sink* sink() {
  static Sink s;
  return &s;
}

template <class Post>
void runQueued(benchmark::State& state, Post post) {
  Sink* s = sink();
  // The receiver outlives each run, so its sum starts afresh.
  s->sum = 0;
  int pending = 0;
  long long posted = 0;
  for (auto _ : state) {
    post(s, static_cast<int>(posted & 0xff));
    ++posted;
    // Delivering every kBatch posts bounds the queue and keeps that cost inside the timed loop.
    if (++pending == kBatch) {
      QCoreApplication::sendPostedEvents();
      pending = 0;
    }
  }
  // Delivers the remainder: 1000 iterations make three batches of 256 and leave 232. Without it
  // they would reach the sink during a later run.
  QCoreApplication::sendPostedEvents();
  benchmark::DoNotOptimize(s->sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_ObserverNotifyQueued(benchmark::State& state) {
  static const char* kMethod = "onValue";
  GlobalObserver::getInstance()->registerListenner("bench_evt", sink(), kMethod);
  runQueued(state, [](Sink*, int v) { GlobalObserver::getInstance()->notify("bench_evt", true, Q_ARG(int, v)); });
  // Undoes the registration above, so repeated calls of this benchmark do not add up listeners.
  GlobalObserver::getInstance()->removeListenner("bench_evt", sink());
}
BENCHMARK(BM_ObserverNotifyQueued)->UseRealTime();

void BM_RawInvokeQueued(benchmark::State& state) {
  runQueued(state, [](Sink* s, int v) { QMetaObject::invokeMethod(s, "onValue", Qt::QueuedConnection, Q_ARG(int, v)); });
}
BENCHMARK(BM_RawInvokeQueued)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return vxbench::runAndCompare(argc, argv, {{"BM_ObserverNotifyQueued", "BM_RawInvokeQueued"}});
}

#include "observer_bench.moc"
