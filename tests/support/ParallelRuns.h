#pragma once
// Runs one program many times, several at once, each to its end, while other threads keep cores
// busy: for faults that show only now and then, such as a process that does not end cleanly.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vxtest {

struct ParallelRuns {
  QString program;
  QStringList arguments;
  // VX_PARALLEL_RUNS, when set, lowers it.
  int runs = 1000;
  int atOnce = 16;
  // Threads that spin beside the runs.
  int busyThreads = 4;
  // When set, a run is sent SIGTERM once its output (standard output and error) holds this text;
  // until then it gets none. A run that ends without having printed it counts as failed.
  QByteArray terminateWhen;
  // A run that has not ended this long after its start counts as failed (and is killed).
  int runTimeoutMs = 60000;
};

// The failed runs, each as "exit <code>" or "crashed" or "timed out" and its output; at most
// maxReports of them are described, the count of the others follows.
QStringList runInParallel(const ParallelRuns& runs, int maxReports = 5);

}  // namespace vxtest
