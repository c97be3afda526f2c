/*
 * Keeps a fixed number of child processes going from one event loop until the wanted number has
 * run, while spinning threads compete for the cores. Each ending run frees its slot and starts the
 * next, and the last one quits the loop. Process signals and the watchdog timer are handled on the
 * calling thread, so the counters and lists need no lock; only the spin flag is shared with other
 * threads.
 */
#include "support/ParallelRuns.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vxtest {

QStringList runInParallel(const ParallelRuns& runs, int maxReports) {
  // The sanitizer builds, many times slower a run, set fewer through VX_PARALLEL_RUNS.
  const int total = qEnvironmentVariableIsSet("VX_PARALLEL_RUNS")
                        ? qBound(1, qEnvironmentVariableIntValue("VX_PARALLEL_RUNS"), runs.runs)
                        : runs.runs;
  std::atomic<bool> spinning{true};
  std::vector<std::thread> busy;
  for (int i = 0; i < runs.busyThreads; ++i) {
    busy.emplace_back([&spinning] {
      // volatile keeps the counting from being optimised away.
      volatile unsigned long long n = 0;
      while (spinning.load(std::memory_order_relaxed)) n = n + 1;
    });
  }

  QStringList failures;
  int failed = 0;
  int started = 0;
  int finished = 0;
  QEventLoop loop;
  struct Run {
    std::unique_ptr<QProcess> process;
    QByteArray output;
    QElapsedTimer since;
    bool terminated = false;
    bool timedOut = false;
  };
  // Runs are held by pointer so that the address captured in the signal handlers stays good while
  // the vector grows and shrinks.
  std::vector<std::unique_ptr<Run>> active;

  auto report = [&](const QString& what, const QByteArray& output) {
    // Every failure is counted, but only the first maxReports are kept, each with the last 2000
    // bytes of its output.
    if (++failed <= maxReports) failures << what + ": " + QString::fromLocal8Bit(output.right(2000));
  };
  std::function<void()> startOne = [&] {
    auto run = std::make_unique<Run>();
    Run* r = run.get();
    r->process = std::make_unique<QProcess>();
    r->process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(r->process.get(), &QProcess::readyRead, [&, r] {
      r->output += r->process->readAll();
      // The search covers all output so far because the text may arrive split over two reads. The
      // flag makes sure terminate() is called once.
      if (!r->terminated && !runs.terminateWhen.isEmpty() && r->output.contains(runs.terminateWhen)) {
        r->terminated = true;
        r->process->terminate();
      }
    });
    // The run is over: its slot goes to the next one once the signal has returned.
    auto over = [&, r] {
      ++finished;
      // Erasing the run destroys its QProcess, which must not happen inside that object's own
      // signal, so it waits for the next turn of the event loop.
      QTimer::singleShot(0, [&, r] {
        for (auto it = active.begin(); it != active.end(); ++it) {
          if (it->get() == r) {
            active.erase(it);
            break;
          }
        }
        if (started < total) {
          startOne();
        } else if (active.empty()) {
          loop.quit();
        }
      });
    };
    QObject::connect(r->process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     [&, r, over](int code, QProcess::ExitStatus status) {
                       r->output += r->process->readAll();
                       // The watchdog has already reported this run, and its kill would otherwise
                       // count a second time as a crash.
                       if (r->timedOut) {
                       } else if (status != QProcess::NormalExit) {
                         report("crashed", r->output);
                       } else if (code != 0) {
                         report(QString("exit %1").arg(code), r->output);
                       } else if (!runs.terminateWhen.isEmpty() && !r->output.contains(runs.terminateWhen)) {
                         report("ended before its start line", r->output);
                       }
                       over();
                     });
    QObject::connect(r->process.get(), &QProcess::errorOccurred, [&, r, over](QProcess::ProcessError error) {
      // Only a failed start comes without a finished signal. The other errors are left to that
      // handler, or the run would be ended twice.
      if (error != QProcess::FailedToStart) return;
      report("failed to start", r->process->errorString().toLocal8Bit());
      over();
    });
    ++started;
    r->since.start();
    r->process->start(runs.program, runs.arguments);
    // A failed start may be signalled before this line is reached; the removal is deferred, so the
    // run is in the list by then.
    active.push_back(std::move(run));
  };
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    for (auto& r : active) {
      if (r->since.elapsed() > runs.runTimeoutMs && r->process->state() != QProcess::NotRunning) {
        if (!r->timedOut) report("timed out", r->output);
        r->timedOut = true;
        r->process->kill();
      }
    }
  });
  // The check runs once a second, so a run can pass its limit by about that much before it is
  // killed.
  watchdog.start(1000);
  for (int i = 0; i < runs.atOnce && started < total; ++i) startOne();
  if (!active.empty()) loop.exec();

  spinning = false;
  // The threads read a local flag and must be joined before it goes away; destroying an unjoined
  // thread would also end the process.
  for (std::thread& t : busy) t.join();
  if (failed > maxReports) failures << QString("%1 more failed runs").arg(failed - maxReports);
  return failures;
}

}  // namespace vxtest
