#include "vxplatform/process_life.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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

// Children told to stop with this process; 0 is a free slot.
constexpr int kChildSlots = 64;
std::atomic<pid_t> g_children[kChildSlots];

std::atomic<int> g_graceMs{10000};

std::atomic<StopRoutine> g_routine{nullptr};
std::atomic<bool> g_stopping{false};
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_dispatchStarted{false};

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void stopHeldChildren() noexcept {
  for (std::atomic<pid_t>& child : g_children) {
    const pid_t pid = child.load();
    if (pid > 0) kill(pid, SIGTERM);
  }
}

[[noreturn]] void endWithDefault(int signal) {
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
  stopHeldChildren();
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
      // The routine has had its time when the process is still here at the end of the grace.
      const int grace = g_graceMs.load();
      if (grace > 0) {
        struct pollfd none = {-1, 0, 0};
        int left = grace;
        while (left > 0) {
          const int step = left < 1000 ? left : 1000;
          poll(&none, 1, step);
          left -= step;
        }
        endWithSignal(byte);
      }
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

// A process started with a standard descriptor closed hands that number to the first file it opens, and
// every write meant for the console lands in that file (a log, an archive, a download). Before anything
// else runs, a closed one is opened on /dev/null.
__attribute__((constructor(101))) void openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

thread_local int t_watchedStarts = 0;

// What Qt's thread start writes when pthread_create (or its stack) fails.
constexpr char kLostThreadReport[] = "QThread::start: Thread";

std::atomic<QtMessageHandler> g_nextHandler{nullptr};

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (const QtMessageHandler next = g_nextHandler.load()) next(type, context, message);
  endIfLostThread(static_cast<int>(type), message.toLocal8Bit().constData());
}

}  // namespace

ThreadStartWatch::ThreadStartWatch() { ++t_watchedStarts; }
ThreadStartWatch::~ThreadStartWatch() { --t_watchedStarts; }

void endIfLostThread(int qtMessageType, const char* message) {
  if (qtMessageType != QtCriticalMsg && qtMessageType != QtWarningMsg) return;
  if (!message || std::strncmp(message, kLostThreadReport, sizeof kLostThreadReport - 1) != 0) return;
  if (t_watchedStarts > 0) return;
  // The caller may hold a lock of Qt's pool: nothing here takes a lock or returns to Qt.
  removeHeldPartialFiles();
  stopHeldChildren();
  // One write, so that another thread's line does not come between its parts.
  char line[512];
  const int length = std::snprintf(line, sizeof line, "a thread could not be started (%.400s): the program ends\n", message);
  if (length > 0) (void)!write(STDERR_FILENO, line, std::strlen(line));
  _exit(kLostThreadExit);
}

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

  static std::once_flag watched;
  std::call_once(watched, [] { g_nextHandler.store(qInstallMessageHandler(&watchMessages)); });

  // Without a dispatch thread (none could be started) a stop ends the process at once.
  g_routine.store(routine && startDispatch() ? routine : nullptr);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

void setStopGrace(int milliseconds) { g_graceMs.store(milliseconds > 0 ? milliseconds : 0); }

void endWithSignal(int signal) {
  removeHeldPartialFiles();
  endWithDefault(signal);
}

int holdChildProcess(pid_t pid) {
  if (pid <= 0) return -1;
  for (int i = 0; i < kChildSlots; ++i) {
    pid_t expected = 0;
    if (g_children[i].compare_exchange_strong(expected, pid)) return i;
  }
  return -1;
}

void releaseChildProcess(int token) {
  if (token < 0 || token >= kChildSlots) return;
  g_children[token].store(0);
}

bool threadCanStart() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

bool processGone(pid_t pid) {
  if (pid <= 0) return false;
  if (pid == getpid()) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

namespace {

// Reads the decimal digits of text from `at`; false when there are none or the number is not a pid.
bool readPid(const std::string& text, size_t& at, pid_t& pid) {
  const size_t start = at;
  long long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    if (value > INT_MAX) return false;
    ++at;
  }
  if (at == start || value <= 0) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

bool readHex8(const std::string& text, size_t& at) {
  for (int i = 0; i < 8; ++i, ++at) {
    if (at >= text.size()) return false;
    const char c = text[at];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool readText(const std::string& text, size_t& at, const char* expected) {
  const size_t n = std::strlen(expected);
  if (text.compare(at, n, expected) != 0) return false;
  at += n;
  return true;
}

}  // namespace

std::string partialFileName(const std::string& file) {
  static std::atomic<unsigned> counter{0};
  return file + ".~" + std::to_string(getpid()) + "." + std::to_string(++counter);
}

pid_t partialFileOwner(const std::string& name) {
  pid_t pid = 0;
  size_t at = 0;
  if (readText(name, at, ".vxdownload-")) {
    if (readHex8(name, at) && readText(name, at, "-") && readPid(name, at, pid) && readText(name, at, "-") &&
        readHex8(name, at) && readText(name, at, ".part") && at == name.size())
      return pid;
    return 0;
  }
  const size_t mark = name.rfind(".~");
  if (mark == std::string::npos || mark == 0) return 0;
  at = mark + 2;
  pid_t counter = 0;
  if (readPid(name, at, pid) && readText(name, at, ".") && readPid(name, at, counter) && at == name.size())
    return pid;
  return 0;
}

int sweepPartialFiles(const std::string& folder) {
  const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return 0;
  }
  int removed = 0;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t owner = partialFileOwner(name);
    if (owner == 0 || !processGone(owner)) continue;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

void sweepPartialFilesOnce(const std::string& folder) {
  static std::mutex mutex;
  static auto* swept = new std::set<std::string>();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept->insert(folder).second) return;
  }
  sweepPartialFiles(folder);
}

}  // namespace vxplatform
