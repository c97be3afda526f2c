#include "vxplatform/process_life.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vxplatform {
namespace {

// A fixed table, so that the signal handler reads it without locks or allocation. Pages of the
// table are touched only as slots are used.
constexpr int kSlots = 256;
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Slot g_slots[kSlots];

std::atomic<StopRoutine> g_routine{nullptr};
std::atomic<bool> g_stopping{false};
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_dispatchStarted{false};

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void endWithDefault(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void onStopSignal(int signal) {
  const int saved = errno;
  removeHeldPartialFiles();
  const bool again = g_stopping.exchange(true);
  if (again || !g_routine.load() || !g_dispatchStarted.load()) endWithDefault(signal);
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (write(g_pipe[1], &byte, 1) != 1) endWithDefault(signal);
  errno = saved;
}

void* dispatch(void*) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(g_pipe[0], &byte, 1);
    if (got == 1) {
      if (StopRoutine routine = g_routine.load()) routine(byte);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return nullptr;
  }
}

// The dispatch thread blocks the stop signals, so that the handler runs on another thread and a
// routine in progress is never interrupted by its own signal.
bool startDispatch() {
  if (g_dispatchStarted.load()) return true;
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return false;
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kStopSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, dispatch, nullptr) == 0;
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  g_dispatchStarted.store(true);
  return true;
}

}  // namespace

int holdPartialFile(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kHeld);
    return i;
  }
  return -1;
}

void releasePartialFile(int token) {
  if (token < 0 || token >= kSlots) return;
  int expected = kHeld;
  g_slots[token].state.compare_exchange_strong(expected, kFree);
}

void removeHeldPartialFiles() noexcept {
  for (Slot& slot : g_slots) {
    int expected = kHeld;
    // Taken out of the table first: a file is removed once, even by two signals at once.
    if (slot.state.compare_exchange_strong(expected, kFilling)) {
      unlink(slot.path);
      slot.state.store(kFree);
    }
  }
}

void installStopSignals(StopRoutine routine) {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // Without a dispatch thread (none could be started) a stop ends the process at once.
  g_routine.store(routine && startDispatch() ? routine : nullptr);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

bool processGone(pid_t pid) {
  if (pid <= 0) return false;
  if (pid == getpid()) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace vxplatform
