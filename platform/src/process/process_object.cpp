#include "process/process_object.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/posix_file.h"
#include "win/error.h"
#include "win/process.h"
#include "win/synch.h"

namespace vxplatform {

struct ProcessObject::State {
  std::mutex mutex;
  pid_t pid = 0;
  detail::UniqueFd pidfd;
  bool child = false;
  bool ended = false;
  bool codeKnown = false;
  DWORD code = 0;
  bool terminated = false;
  DWORD terminateCode = 0;

  ~State();
  // Reaps the child when it has ended; call with the mutex held.
  void reapLocked();
  // Notes the end of a process that is not reaped here; call with the mutex held.
  void noteEndLocked();
};

void sweepOrphans();

namespace {

struct Orphan {
  pid_t pid;
  detail::UniqueFd pidfd;
};

// The state of each process that a handle here stands for, by pid.
std::mutex g_statesMutex;
std::map<pid_t, std::weak_ptr<ProcessObject::State>>& states() {
  static auto* m = new std::map<pid_t, std::weak_ptr<ProcessObject::State>>();
  return *m;
}

void rememberState(const std::shared_ptr<ProcessObject::State>& state) {
  std::lock_guard<std::mutex> lock(g_statesMutex);
  states()[state->pid] = state;
}

// A program that a signal ended reports an error status (severity bits set) with the signal's number.
constexpr DWORD kSignalledExitStatus = 0xC0000000u;
// A wait looks again at least this often; one on a child without a pidfd polls more often.
constexpr long long kWaitSliceMs = 1000;
constexpr int kChildPollMs = 5;

DWORD codeFromWaitInfo(const siginfo_t& info, bool terminated, DWORD terminateCode) {
  if (info.si_code == CLD_EXITED) return static_cast<DWORD>(info.si_status);
  if (terminated) return terminateCode;
  return kSignalledExitStatus | static_cast<DWORD>(info.si_status);
}

std::mutex g_orphansMutex;
std::vector<Orphan>& orphans() {
  static auto* v = new std::vector<Orphan>();
  return *v;
}

// True when the child was reaped (or is gone); fills the wait status.
bool reapNow(pid_t pid, siginfo_t& info) {
  info = siginfo_t();
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0) return info.si_pid != 0;
    if (errno == EINTR) continue;
    info.si_pid = 0;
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
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void ProcessObject::State::reapLocked() {
  if (ended) return;
  if (!child) {
    noteEndLocked();
    return;
  }
  siginfo_t info;
  if (!reapNow(pid, info)) return;
  ended = true;
  if (info.si_pid == 0) return;  // reaped elsewhere: the code is lost
  codeKnown = true;
  code = codeFromWaitInfo(info, terminated, terminateCode);
}

void ProcessObject::State::noteEndLocked() {
  if (ended || !pidfd.valid()) return;
  pollfd p{pidfd.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  ended = true;
  if (terminated) {
    codeKnown = true;
    code = terminateCode;
    return;
  }
  // A child started by other means can be read without reaping it, while its parent code
  // has not reaped it yet; the code of any other process is not known here.
  siginfo_t info = siginfo_t();
#ifdef P_PIDFD
  int r = ::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG | WNOWAIT);
#else
  int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
#endif
  if (r == 0 && info.si_pid == pid) {
    codeKnown = true;
    code = codeFromWaitInfo(info, false, 0);
  }
}

ProcessObject::State::~State() {
  {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto it = states().find(pid);
    if (it != states().end() && it->second.expired()) states().erase(it);
  }
  if (child && !ended) {
    reapLocked();
    if (!ended) {
      std::lock_guard<std::mutex> lock(g_orphansMutex);
      orphans().push_back(Orphan{pid, std::move(pidfd)});
    }
  }
}

ProcessObject::ProcessObject(std::shared_ptr<State> state) : m_state(std::move(state)) {}

ProcessObject::~ProcessObject() {
  m_state.reset();
  sweepOrphans();
}

std::unique_ptr<ProcessObject> ProcessObject::forChild(pid_t pid, int pidfd) {
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->pidfd.reset(pidfd);
  state->child = true;
  rememberState(state);
  return std::unique_ptr<ProcessObject>(new ProcessObject(state));
}

std::unique_ptr<ProcessObject> ProcessObject::open(pid_t pid) {
  if (pid <= 0) {
    errno = ESRCH;
    return nullptr;
  }
  std::shared_ptr<State> existing;  // released after the lock: it may be the last reference
  {
    std::lock_guard<std::mutex> lock(g_statesMutex);
    auto it = states().find(pid);
    if (it != states().end()) existing = it->second.lock();
  }
  if (existing) {
    std::lock_guard<std::mutex> lock(existing->mutex);
    existing->reapLocked();
    if (!existing->ended) return std::unique_ptr<ProcessObject>(new ProcessObject(existing));
  }
  detail::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) return nullptr;
  auto state = std::make_shared<State>();
  state->pid = pid;
  state->pidfd = std::move(pidfd);
  rememberState(state);
  return std::unique_ptr<ProcessObject>(new ProcessObject(state));
}

std::unique_ptr<ProcessObject> ProcessObject::finished(DWORD exitCode) {
  auto state = std::make_shared<State>();
  state->ended = true;
  state->codeKnown = true;
  state->code = exitCode;
  return std::unique_ptr<ProcessObject>(new ProcessObject(state));
}

std::unique_ptr<ProcessObject> ProcessObject::share() const {
  return std::unique_ptr<ProcessObject>(new ProcessObject(m_state));
}

pid_t ProcessObject::pid() const { return m_state->pid; }

int ProcessObject::pidfd() const { return m_state->pidfd.get(); }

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
    if (hasEnded()) return WAIT_OBJECT_0;
    long long left =
        forever ? kWaitSliceMs : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return WAIT_TIMEOUT;
    int slice = static_cast<int>(left > kWaitSliceMs ? kWaitSliceMs : left);
    if (m_state->pidfd.valid()) {
      pollfd p{m_state->pidfd.get(), POLLIN, 0};
      int r = ::poll(&p, 1, slice);
      if (r < 0 && errno != EINTR) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      if (r > 0 && !m_state->child) {
        // Not ours to reap: a readable pidfd means it has ended.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->noteEndLocked();
      }
    } else if (m_state->child) {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice < kChildPollMs ? slice : kChildPollMs));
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
  m_state->reapLocked();
  if (m_state->ended || m_state->pid <= 0) return false;
  int r = m_state->pidfd.valid()
              ? static_cast<int>(::syscall(SYS_pidfd_send_signal, m_state->pidfd.get(), SIGKILL, nullptr, 0))
                              : ::kill(m_state->pid, SIGKILL);
  if (r != 0) return false;
  if (!m_state->terminated) {
    m_state->terminated = true;
    m_state->terminateCode = code;
  }
  return true;
}

}  // namespace vxplatform
