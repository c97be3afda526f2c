/*
 * Tracks a started process so that several handles can wait for it, read its exit code or kill it.
 * The handles share one State, whose mutex guards the result; reapLocked collects the exit status
 * once, and each query goes through it first. When the last handle closes on a running child, its
 * pid and pidfd move to a list that sweepOrphans clears later, so that no zombie stays behind
 * unnoticed.
 */
#include "vxplatform/process_object.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "win/error.h"
#include "win/process.h"
#include "win/synch.h"

namespace vxplatform {

struct ProcessObject::State {
  std::mutex mutex;
  pid_t pid = 0;
  // Owned by the state, -1 when there is none.
  int pidfd = -1;
  bool child = false;
  bool ended = false;
  // False together with ended means that the exit code was lost.
  bool codeKnown = false;
  DWORD code = 0;
  bool terminated = false;
  DWORD terminateCode = 0;

  ~State();
  // Reaps the child when it has ended; call with the mutex held.
  void reapLocked();
};

void sweepOrphans();

namespace {

struct Orphan {
  pid_t pid;
  int pidfd;
};

std::mutex g_orphansMutex;
// Never destroyed, so objects released while the program exits can still use the list.
std::vector<Orphan>& orphans() {
  static auto* v = new std::vector<Orphan>();
  return *v;
}

// True when the child was reaped (or is gone); fills the wait status.
bool reapNow(pid_t pid, siginfo_t& info) {
  // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid 0 then tells the two apart.
  info = siginfo_t();
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0) return info.si_pid != 0;
    if (errno == EINTR) continue;
    info.si_pid = 0;
    // ECHILD counts as gone, with si_pid 0 telling reapLocked that there is no status to read.
    return errno == ECHILD;
  }
}

}  // namespace

void sweepOrphans() {
  std::lock_guard<std::mutex> lock(g_orphansMutex);
  auto& list = orphans();
  for (auto it = list.begin(); it != list.end();) {
    siginfo_t info;
    if (reapNow(it->pid, info)) {
      if (it->pidfd >= 0) ::close(it->pidfd);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void ProcessObject::State::reapLocked() {
  // After the reap the system may give the pid to another process, so it must not be waited on
  // again.
  if (ended || !child) return;
  siginfo_t info;
  if (!reapNow(pid, info)) return;
  ended = true;
  if (info.si_pid == 0) return;  // reaped elsewhere: the code is lost
  codeKnown = true;
  // A normal exit keeps its own code even if terminate was called. A child ended by signal 11
  // without terminate gets 0xC000000B.
  if (info.si_code == CLD_EXITED) {
    code = static_cast<DWORD>(info.si_status);
  } else if (terminated) {
    code = terminateCode;
  } else {
    code = 0xC0000000u | static_cast<DWORD>(info.si_status);
  }
}

ProcessObject::State::~State() {
  // No lock is needed here, as the last reference is gone.
  if (child && !ended) {
    reapLocked();
    if (!ended) {
      std::lock_guard<std::mutex> lock(g_orphansMutex);
      orphans().push_back(Orphan{pid, pidfd});
      // The orphan entry owns the descriptor now; without this the line below would close it.
      pidfd = -1;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
}

ProcessObject::ProcessObject(std::shared_ptr<State> state) : m_state(std::move(state)) {}

ProcessObject::~ProcessObject() {
  // Released before the sweep, so a child put on the list by this very release is looked at too.
  m_state.reset();
  sweepOrphans();
}

std::unique_ptr<ProcessObject> ProcessObject::forChild(pid_t pid, int pidfd) {
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->pidfd = pidfd;
  state->child = true;
  return std::unique_ptr<ProcessObject>(new ProcessObject(state));
}

std::unique_ptr<ProcessObject> ProcessObject::finished(DWORD exitCode) {
  auto state = std::make_shared<State>();
  // With pid 0 and no pidfd, waits succeed at once and terminate refuses.
  state->ended = true;
  state->codeKnown = true;
  state->code = exitCode;
  return std::unique_ptr<ProcessObject>(new ProcessObject(state));
}

std::unique_ptr<ProcessObject> ProcessObject::share() const {
  return std::unique_ptr<ProcessObject>(new ProcessObject(m_state));
}

pid_t ProcessObject::pid() const { return m_state->pid; }

int ProcessObject::pidfd() const { return m_state->pidfd; }

bool ProcessObject::isChild() const { return m_state->child; }

bool ProcessObject::hasEnded() {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->reapLocked();
  return m_state->ended;
}

DWORD ProcessObject::waitFor(DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
  for (;;) {
    // Tested before the time left, so a timeout of 0 is a plain query and an end just before the
    // deadline still counts.
    if (hasEnded()) return WAIT_OBJECT_0;
    long long left = forever ? 1000 : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return WAIT_TIMEOUT;
    // A wait of 2500 ms sleeps for at most 1000, 1000 and 500. The mutex is free meanwhile, so
    // other threads can query or terminate.
    int slice = static_cast<int>(left > 1000 ? 1000 : left);
    if (m_state->pidfd >= 0) {
      pollfd p{m_state->pidfd, POLLIN, 0};
      int r = ::poll(&p, 1, slice);
      if (r < 0 && errno != EINTR) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      if (r > 0 && !m_state->child) {
        // Not ours to reap: a readable pidfd means it has ended.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->ended = true;
      }
    } else if (m_state->child) {
      // Without a pidfd there is nothing to wake the wait, so the child is checked about every 5
      // ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(slice < 5 ? slice : 5));
    } else {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
}

bool ProcessObject::exitCode(DWORD& code) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->reapLocked();
  if (!m_state->ended) {
    code = STILL_ACTIVE;
    return true;
  }
  if (!m_state->codeKnown) return false;
  code = m_state->code;
  return true;
}

bool ProcessObject::terminate(DWORD code) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  // An ended child is reaped first and refused below. The mutex then keeps this state from reaping
  // until the signal is sent, so the pid cannot pass to another process in between.
  m_state->reapLocked();
  if (m_state->ended || m_state->pid <= 0) return false;
  int r = m_state->pidfd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, m_state->pidfd, SIGKILL, nullptr, 0))
                              : ::kill(m_state->pid, SIGKILL);
  if (r != 0) return false;
  // The first accepted call decides the exit code; later ones only repeat the signal.
  if (!m_state->terminated) {
    m_state->terminated = true;
    m_state->terminateCode = code;
  }
  return true;
}

}  // namespace vxplatform
