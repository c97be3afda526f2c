// A process that ends by a stop signal, for the process-life tests. Arguments: mode, partial file, grace ms.
//   mode "default":  stop signals with no routine
//   mode "routine":  a routine that prints "routine <signal>" and ends the process with exit code 0
//   mode "stuck":    a routine that prints "routine <signal>" and does not end the process
//   mode "pipe":     writes to its standard output until a write fails, then prints the error on stderr
//   mode "lost":     after "ready", starts a Qt thread that cannot be started (its stack does not fit the
//                    address space left), and prints "went on" if the process is still there
//   mode "watched":  the same within a ThreadStartWatch
// It holds the partial file (made here) and a child ("sleep 300") of its own, prints "ready <child pid>" and
// waits.
#include <spawn.h>
#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QThread>

#include "vxplatform/process_life.h"

extern char** environ;

namespace {

void routine(int signal) {
  std::printf("routine %d\n", signal);
  std::fflush(stdout);
}

// The process's address space now, from /proc.
rlim_t addressSpace() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) break;
  std::fclose(status);
  return static_cast<rlim_t>(kb) * 1024;
}

// A thread whose 1 GiB stack does not fit in the 64 MiB of address space left.
void startThreadThatCannotStart() {
  const struct rlimit limit = {addressSpace() + (64 << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  std::unique_ptr<QThread> thread(QThread::create([] {}));
  thread->setStackSize(1u << 30);
  thread->start();
  thread->wait();
}

void routineThatEnds(int signal) {
  routine(signal);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  vxplatform::setStopGrace(std::atoi(argv[3]));
  if (mode == "routine") vxplatform::installStopSignals(&routineThatEnds);
  else if (mode == "stuck") vxplatform::installStopSignals(&routine);
  else vxplatform::installStopSignals();

  if (mode == "pipe") {
    // The reader is gone: each write fails with EPIPE instead of ending the process.
    for (int i = 0; i < 1000000; ++i) {
      if (write(STDOUT_FILENO, "x\n", 2) < 0) {
        std::fprintf(stderr, "write failed: %s\n", std::strerror(errno));
        return 3;
      }
    }
    return 4;
  }

  FILE* partial = std::fopen(argv[2], "w");
  if (!partial) return 2;
  std::fputs("half", partial);
  std::fclose(partial);
  vxplatform::holdPartialFile(argv[2]);

  pid_t child = 0;
  char sleepProgram[] = "sleep";
  char seconds[] = "300";
  char* childArgs[] = {sleepProgram, seconds, nullptr};
  if (posix_spawnp(&child, "sleep", nullptr, nullptr, childArgs, environ) != 0) return 2;
  vxplatform::holdChildProcess(child);

  std::printf("ready %d\n", static_cast<int>(child));
  std::fflush(stdout);
  if (mode == "lost" || mode == "watched") {
    if (mode == "watched") {
      vxplatform::ThreadStartWatch watch;
      startThreadThatCannotStart();
    } else {
      startThreadThatCannotStart();
    }
    std::printf("went on\n");
    std::fflush(stdout);
    kill(child, SIGTERM);
    return 0;
  }
  for (;;) pause();
}
