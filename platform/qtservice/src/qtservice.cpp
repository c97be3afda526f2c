// The service kit on this platform. A started service is a daemon (double fork, own session,
// no descriptor of its starter kept) that keeps its entry in the layer's service table up to date
// and answers control requests on an abstract local socket. One request per connection: a line
// "stop", "pause", "resume" or "command <code>"; the answer is a line "ok" or "error <reason>".
// An abstract socket has no file permissions, so the daemon asks the kernel who connected: only
// its own user and root may control it, as the service manager lets only those with rights do.
#include "qtservice.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/local_peer.h"
#include "core/posix_file.h"
#include "vx_version.h"
#include "vxplatform/process_life.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/services.h"
#include "win/winsvc.h"

using vxplatform::detail::UniqueFd;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// How long a starter waits for the daemon to report itself running, a controller for an
// answer, and a stop request for the service to end.
constexpr int kStartTimeoutMs = 30000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 30000;
// A caller's request line must be in within this time of its connection (not restarted by each
// byte); at most kMaxWaiting callers wait for theirs at once, the oldest is turned away first.
constexpr int kRequestReadTimeoutMs = 5000;
constexpr size_t kMaxWaiting = 32;
constexpr size_t kMaxRequest = 256;
constexpr int kListenBacklog = 8;
// Connections taken from the backlog in one turn of the control loop, so that a stop signal is
// never left waiting behind a stream of callers.
constexpr int kAcceptsPerTurn = 16;
// A caller that cannot be taken for want of descriptors or memory stays queued this long before the next
// try, so that a full table of descriptors does not keep the control thread turning.
constexpr int kAcceptPauseMs = 250;
// A refused caller gets its answer once its request is in, or after this time; at most this many
// wait at once (the oldest is answered first), so that refused callers never hold up the others.
constexpr int kRefusedWaitMs = 2000;
constexpr size_t kMaxRefused = 16;
// Refusals are logged one line each up to this many per interval; the rest of the interval's are
// counted and logged as one line when it ends (or when the service stops).
constexpr int kRefusalLinesPerInterval = 10;
constexpr int kRefusalIntervalMs = 60000;
// The service log is rotated as the framework's logs are: at this size the file becomes
// "<service>.1.log" (the older ones move up by one), and this many rotated files are kept.
constexpr qint64 kMaxLogFileSize = 0x500000;
constexpr int kRotatedLogFiles = 3;
// How often the control thread looks at the log's size (lines of the kit and of Qt's message
// handler look at it before they are written).
constexpr int kLogCheckMs = 1000;

// The daemon's log file (empty in every other process) and the lock of its rotation. Never
// destroyed: Qt may write a message while the process's statics are being destroyed.
struct ServiceLog {
  std::mutex mutex;
  QString path;
};
ServiceLog& serviceLog() {
  static ServiceLog* const log = new ServiceLog;
  return *log;
}

// The rotated file number n (0: the log itself) of the service log at path.
QString rotatedLogFile(const QString& path, int n) {
  if (n == 0) return path;
  const QString base = path.endsWith(".log") ? path.left(path.size() - 4) : path;
  return QString("%1.%2.log").arg(base).arg(n);
}

// When the daemon's standard error (its log) has reached its size, moves the log files up by one
// and opens a fresh log in its place. A log that cannot be moved is emptied: it stays bounded.
void rotateLogIfFull() {
  ServiceLog& log = serviceLog();
  std::lock_guard<std::mutex> held(log.mutex);
  if (log.path.isEmpty()) return;
  struct stat st;
  if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kMaxLogFileSize) return;
  bool moved = true;
  for (int n = kRotatedLogFiles; n > 0 && moved; --n) {
    const QByteArray from = QFile::encodeName(rotatedLogFile(log.path, n - 1));
    const QByteArray to = QFile::encodeName(rotatedLogFile(log.path, n));
    if (::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) moved = false;
  }
  const int fresh = moved ? ::open(QFile::encodeName(log.path).constData(),
                                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, vxplatform::detail::kPrivateFileMode)
                          : -1;
  if (fresh >= 0) {
    ::dup2(fresh, STDERR_FILENO);
    ::close(fresh);
  } else {
    (void)::ftruncate(STDERR_FILENO, 0);
  }
}

void say(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void complain(const QString& text) {
  rotateLogIfFull();
  std::fputs(text.toLocal8Bit().constData(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::wstring wide(const QString& text) { return text.toStdWString(); }

// The abstract socket address of a service: one per service name (without case) and platform
// root, so that services of different roots never meet.
QByteArray controlName(const QString& serviceName) {
  const QByteArray key = QByteArray::fromStdString(vxplatform::platformRoot()) + '\0' + serviceName.toLower().toUtf8();
  return "vexo-service:" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
}

socklen_t controlAddress(const QString& serviceName, sockaddr_un& addr) {
  const QByteArray name = controlName(serviceName);
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));  // sun_path[0] = 0: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
}

// Whether a process listens on the service's control socket: the one thing only a running
// instance of the service holds. The kernel lists the bound local sockets of this network
// namespace (where abstract names live) in /proc/net/unix, a listening one with the flag
// __SO_ACCEPTCON (0x10000). When that list cannot be read, true: the service table decides alone.
bool controlSocketListening(const QString& serviceName) {
  std::ifstream list("/proc/net/unix");
  if (!list) return true;
  const std::string path = "@" + controlName(serviceName).toStdString();
  std::string line;
  std::getline(list, line);  // the heading
  while (std::getline(list, line)) {
    // "Num RefCount Protocol Flags Type St Inode Path"
    char num[32], flags[16];
    unsigned refCount = 0, protocol = 0, type = 0, state = 0;
    unsigned long inode = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%31s %x %x %15s %x %x %lu %n", num, &refCount, &protocol, flags, &type, &state,
                    &inode, &pathAt) < 7 ||
        pathAt <= 0)
      continue;
    if (line.compare(static_cast<size_t>(pathAt), std::string::npos, path) != 0) continue;
    if (std::strtoul(flags, nullptr, 16) & 0x10000u) return true;
  }
  return false;
}

bool findEntry(const QString& name, vxplatform::ServiceRecord& out) {
  for (const auto& r : vxplatform::services()) {
    if (QString::fromStdWString(r.name).compare(name, Qt::CaseInsensitive) == 0) {
      out = r;
      return true;
    }
  }
  return false;
}

// The service's entry as its control socket shows it: a record that names a process while no
// instance listens is left from one that was killed (its process number may belong to another
// process by now). Such a record reads as stopped and is put right in the table, unless the
// service started again meanwhile.
bool liveEntry(const QString& name, vxplatform::ServiceRecord& out) {
  if (!findEntry(name, out)) return false;
  if (out.state == SERVICE_STOPPED || controlSocketListening(name)) return true;
  const DWORD stale = out.processId;
  vxplatform::changeService(wide(name), [&](vxplatform::ServiceRecord& r) {
    if (r.state != SERVICE_STOPPED && r.processId == stale && !controlSocketListening(name)) {
      r.state = SERVICE_STOPPED;
      r.processId = 0;
      r.controlsAccepted = 0;
    }
  });
  out.state = SERVICE_STOPPED;
  out.processId = 0;
  out.controlsAccepted = 0;
  return true;
}

// Waits until fd is readable (or closed); false on time-out.
bool waitReadable(int fd, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int left = timeoutMs - static_cast<int>(clock.elapsed());
    if (left <= 0) return false;
    const int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Reads up to a line feed or the end; false on time-out or error.
bool readLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  char c;
  while (line.size() < kMaxRequest) {
    if (!waitReadable(fd, timeoutMs)) return false;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0 || c == '\n') return true;
    line.push_back(c);
  }
  return true;
}

// Writes all of text to a socket; a peer that has gone gives false, never a SIGPIPE. With
// wait false a peer that reads nothing gives false instead of a wait.
bool sendAll(int fd, const std::string& text, bool wait = true) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void answer(const std::shared_ptr<UniqueFd>& client, const std::string& text) {
  if (!client || !client->valid()) return;
  sendAll(client->get(), text + "\n", false);
}

// Reads what has arrived without waiting, so that closing the connection does not reset it
// before the peer has read its answer.
void drain(int fd) {
  char buffer[kMaxRequest];
  for (size_t total = 0; total < 16 * kMaxRequest;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    total += static_cast<size_t>(n);
  }
}

// Where a started service's standard error goes (its debug output and the kit's own lines).
QString serviceLogFile(const QString& serviceName) {
  QString file = serviceName;
  file.replace('/', '_').replace('\\', '_');
  return QString::fromStdString(vxplatform::platformRoot()) + "/ServiceLogs/" + file + ".log";
}

// Points the daemon's standard streams away from its starter: input and output to /dev/null,
// standard error to the service's log (or /dev/null when that cannot be opened).
void detachStandardStreams(const QString& serviceName) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const QString logFile = serviceLogFile(serviceName);
  QDir().mkpath(QFileInfo(logFile).path());
  int log = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                   vxplatform::detail::kPrivateFileMode);
  if (log < 0) log = null;
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
  }
  if (log >= 0) ::dup2(log, STDERR_FILENO);
  if (log >= 0 && log != null) {
    ::close(log);
    std::lock_guard<std::mutex> held(serviceLog().mutex);
    serviceLog().path = logFile;
  }
  if (null >= 0) ::close(null);
  rotateLogIfFull();
}

// Qt's messages in the daemon: written as Qt's own handler would write them, to the log, after
// its size has been looked at.
void logMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
  rotateLogIfFull();
  vxplatform::detail::writeAll(STDERR_FILENO, text.constData(), static_cast<size_t>(text.size()));
  if (type == QtFatalMsg) std::abort();
  vxplatform::endIfLostThread(type, message.toLocal8Bit().constData());
}

// Closes every descriptor above the standard ones except keep: whatever the starter's caller
// left open (a pipe it reads to its end, a lock) must not stay open in the daemon.
void closeInheritedDescriptors(int keep) {
  std::vector<int> inherited;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0' && fd > STDERR_FILENO && fd != keep && fd != own) {
        inherited.push_back(static_cast<int>(fd));
      }
    }
    ::closedir(dir);
  } else {
    const long max = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = STDERR_FILENO + 1; fd < max; ++fd) {
      if (fd != keep) inherited.push_back(fd);
    }
  }
  for (const int fd : inherited) ::close(fd);
}

enum class Option { Start, Install, Uninstall, Exec, Terminate, Pause, Resume, Command, Version, Help, Unknown };

Option optionOf(const QString& arg) {
  struct Name {
    const char* shortName;
    const char* longName;
    Option option;
  };
  static const Name names[] = {
      {"-i", "-install", Option::Install},     {"-u", "-uninstall", Option::Uninstall},
      {"-e", "-exec", Option::Exec},           {"-t", "-terminate", Option::Terminate},
      {"-p", "-pause", Option::Pause},         {"-r", "-resume", Option::Resume},
      {"-c", "-command", Option::Command},     {"-v", "-version", Option::Version},
      {"-h", "-help", Option::Help},
  };
  // --help, --version ... as well.
  const QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(1) : arg;
  for (const Name& n : names) {
    if (name.compare(QLatin1String(n.shortName), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String(n.longName), Qt::CaseInsensitive) == 0)
      return n.option;
  }
  return Option::Unknown;
}

}  // namespace

class QtServiceBasePrivate {
 public:
  QtServiceBase* q = nullptr;
  QString name;
  QString description;
  QtServiceBase::ServiceFlags flags = QtServiceBase::Default;
  QString program;
  QStringList args;  // after the program's name

  // What createApplication gets; kept alive as long as the application.
  std::vector<std::string> appArgs;
  std::vector<char*> appArgv;
  int appArgc = 0;

  // Service run state (application thread).
  bool daemon = false;
  bool stopping = false;
  bool paused = false;

  int usage(bool asked);
  int install(const QString& account);
  int uninstall();
  int startDaemon();
  int run(int readyFd);
  int control(const std::string& request, bool waitForStop);
  int version();

  bool installedEntry(vxplatform::ServiceRecord& entry);
  bool request(const std::string& text, std::string& reply);
  bool waitUntilStopped();
  void setState(DWORD state);
  void handle(const std::string& request, const std::shared_ptr<UniqueFd>& client);
  void controlLoop(int signalFd, int listenFd, int wakeFd);
};

int QtServiceBasePrivate::usage(bool asked) {
  const QString text = QString(
                           "Usage: %1 [option]\n"
                           "  -i(nstall) [account] [password]  install the service, optionally to run under the\n"
                           "                                   given account and password\n"
                           "  -u(ninstall)                     uninstall the service\n"
                           "  -e(xec)                          run as a regular program (for debugging)\n"
                           "  -t(erminate)                     stop the service\n"
                           "  -p(ause)                         pause the service\n"
                           "  -r(esume)                        resume a paused service\n"
                           "  -c(ommand) num                   send the command code num to the service\n"
                           "  -v(ersion)                       print version and status information\n"
                           "  -h(elp)                          show this text\n"
                           "  (every option also with two dashes: --help, --version)\n"
                           "  (no option)                      start the service")
                           .arg(program);
  if (asked) {
    say(text);
    return kOk;
  }
  complain(text);
  return kUsage;
}

int QtServiceBasePrivate::install(const QString& account) {
  vxplatform::ServiceRecord entry;
  if (findEntry(name, entry)) {
    complain(QString("The service %1 is already installed.").arg(name));
    return kFailed;
  }
  entry = vxplatform::ServiceRecord();
  entry.name = wide(name);
  entry.serviceType = SERVICE_WIN32_OWN_PROCESS;
  entry.state = SERVICE_STOPPED;
  entry.description = wide(description);
  entry.account = wide(account);  // the password is not kept: services run as their starter here
  if (!vxplatform::setService(entry)) {
    complain(QString("The service %1 could not be installed: the service table cannot be written.").arg(name));
    return kFailed;
  }
  say(QString("The service %1 has been installed.").arg(name));
  return kOk;
}

int QtServiceBasePrivate::uninstall() {
  vxplatform::ServiceRecord entry;
  if (!installedEntry(entry)) return kFailed;
  if (entry.state != SERVICE_STOPPED && control("stop", true) != kOk) return kFailed;
  if (!vxplatform::removeService(wide(name))) {
    complain(QString("The service %1 could not be uninstalled: the service table cannot be written.").arg(name));
    return kFailed;
  }
  say(QString("The service %1 has been uninstalled.").arg(name));
  return kOk;
}

int QtServiceBasePrivate::version() {
  say(QString("%1 %2: %3 (%4), service kit 1.0").arg(program, QLatin1String(VX_VERSION_TEXT), name, description));
  vxplatform::ServiceRecord entry;
  if (!liveEntry(name, entry)) {
    say(QString("The service %1 is not installed.").arg(name));
    return kOk;
  }
  switch (entry.state) {
    case SERVICE_STOPPED:
      say(QString("The service %1 is installed and stopped.").arg(name));
      break;
    case SERVICE_PAUSED:
      say(QString("The service %1 is installed and paused (process %2).").arg(name).arg(entry.processId));
      break;
    default:
      say(QString("The service %1 is installed and running (process %2).").arg(name).arg(entry.processId));
  }
  return kOk;
}

// The service's entry; false, with the reason told, when it is not installed.
bool QtServiceBasePrivate::installedEntry(vxplatform::ServiceRecord& entry) {
  if (liveEntry(name, entry)) return true;
  complain(QString("The service %1 is not installed.").arg(name));
  return false;
}

bool QtServiceBasePrivate::request(const std::string& text, std::string& reply) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  sockaddr_un addr;
  const socklen_t len = controlAddress(name, addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  if (!sendAll(fd.get(), text + "\n")) return false;
  ::shutdown(fd.get(), SHUT_WR);
  return readLine(fd.get(), reply, kAnswerTimeoutMs);
}

bool QtServiceBasePrivate::waitUntilStopped() {
  QElapsedTimer clock;
  clock.start();
  vxplatform::ServiceRecord entry;
  while (clock.elapsed() < kStopTimeoutMs) {
    if (!findEntry(name, entry) || entry.state == SERVICE_STOPPED) return true;
    QThread::msleep(20);
  }
  return false;
}

int QtServiceBasePrivate::control(const std::string& requestText, bool waitForStop) {
  vxplatform::ServiceRecord entry;
  if (!installedEntry(entry)) return kFailed;
  if (entry.state == SERVICE_STOPPED) {
    complain(QString("The service %1 is not running.").arg(name));
    return kFailed;
  }
  std::string reply;
  if (!request(requestText, reply)) {
    complain(QString("The service %1 does not answer.").arg(name));
    return kFailed;
  }
  if (reply != "ok") {
    complain(QString("The service %1 refused the request: %2")
                 .arg(name, QString::fromStdString(reply.rfind("error ", 0) == 0 ? reply.substr(6) : reply)));
    return kFailed;
  }
  if (waitForStop && !waitUntilStopped()) {
    complain(QString("The service %1 did not stop in time.").arg(name));
    return kFailed;
  }
  return kOk;
}

int QtServiceBasePrivate::startDaemon() {
  vxplatform::ServiceRecord entry;
  if (!installedEntry(entry)) return kFailed;
  if (entry.state != SERVICE_STOPPED) {
    complain(QString("The service %1 is already running.").arg(name));
    return kFailed;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    complain(QString("The service %1 could not be started: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    return kFailed;
  }
  UniqueFd readEnd(ready[0]);
  UniqueFd writeEnd(ready[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    complain(QString("The service %1 could not be started: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    return kFailed;
  }
  if (child == 0) {
    // The middle process leaves the starter's session and hands the daemon to the system.
    readEnd.reset();
    ::setsid();
    const pid_t daemonPid = ::fork();
    if (daemonPid != 0) ::_exit(daemonPid < 0 ? kFailed : kOk);
    // The starter's caller may read the starter's output to its end: the daemon keeps none of it.
    closeInheritedDescriptors(writeEnd.get());
    detachStandardStreams(name);
    qInstallMessageHandler(logMessage);
    daemon = true;
    return run(writeEnd.release());
  }
  writeEnd.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  char mark = 0;
  if (waitReadable(readEnd.get(), kStartTimeoutMs) && ::read(readEnd.get(), &mark, 1) == 1 && mark == 'R') {
    say(QString("The service %1 has been started.").arg(name));
    return kOk;
  }
  complain(QString("The service %1 could not be started.").arg(name));
  return kFailed;
}

void QtServiceBasePrivate::setState(DWORD state) {
  if (!daemon) return;
  const DWORD controls = state == SERVICE_STOPPED ? 0u
                         : state == SERVICE_START_PENDING
                             ? 0u
                             : SERVICE_ACCEPT_STOP |
                                   (flags.testFlag(QtServiceBase::CanBeSuspended) ? SERVICE_ACCEPT_PAUSE_CONTINUE : 0u);
  const DWORD pid = state == SERVICE_STOPPED ? 0u : static_cast<DWORD>(::getpid());
  vxplatform::changeService(wide(name), [&](vxplatform::ServiceRecord& r) {
    r.state = state;
    r.processId = pid;
    r.controlsAccepted = controls;
  });
}

int QtServiceBasePrivate::run(int readyFd) {
  UniqueFd ready(readyFd);
  // Stop signals are taken by the control thread; every thread made from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);  // a daemon has no terminal: a hang-up is a stop
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a reader that went away (a foreground run's standard error) must not end it
  UniqueFd signalFd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
  UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC));
  if (!signalFd.valid() || !wakeFd.valid()) {
    complain(QString("The service %1 could not be started: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    return kFailed;
  }

  UniqueFd listenFd;
  if (daemon) {
    listenFd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un addr;
    const socklen_t len = controlAddress(name, addr);
    if (!listenFd.valid() || ::bind(listenFd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listenFd.get(), kListenBacklog) != 0) {
      // The address is taken while another instance of the service runs.
      complain(QString("The service %1 could not be started: %2")
                   .arg(name, errno == EADDRINUSE ? QString("it is already running")
                                                  : QString::fromLocal8Bit(std::strerror(errno))));
      return kFailed;
    }
    bool installed = vxplatform::changeService(wide(name), [](vxplatform::ServiceRecord& r) {
      r.state = SERVICE_START_PENDING;
      r.processId = static_cast<DWORD>(::getpid());
      r.controlsAccepted = 0;
    });
    if (!installed) {
      // A service that is not in the table could not be found by those who control it.
      vxplatform::ServiceRecord entry;
      complain(findEntry(name, entry)
                   ? QString("The service %1 could not be started: the service table cannot be written.").arg(name)
                   : QString("The service %1 is not installed.").arg(name));
      return kFailed;
    }
  }

  for (auto& a : appArgs) appArgv.push_back(&a[0]);
  appArgv.push_back(nullptr);
  appArgc = static_cast<int>(appArgs.size());
  q->createApplication(appArgc, appArgv.data());
  q->start();
  setState(SERVICE_RUNNING);
  if (ready.valid()) {
    const char mark = 'R';
    vxplatform::detail::writeAll(ready.get(), &mark, 1);
    ready.reset();
  }

  std::thread controller;
  try {
    controller = std::thread([this, s = signalFd.get(), l = listenFd.get(), w = wakeFd.get()] { controlLoop(s, l, w); });
  } catch (const std::system_error& e) {
    // Without its control thread the service takes no requests, and a stop signal ends it at once.
    complain(QString("The service %1 runs without its control thread: %2").arg(name, QString::fromLocal8Bit(e.what())));
    ::pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  }
  const int code = q->executeApplication();
  const uint64_t one = 1;
  vxplatform::detail::writeAll(wakeFd.get(), &one, sizeof(one));
  if (controller.joinable()) controller.join();
  listenFd.reset();
  setState(SERVICE_STOPPED);
  return code;
}

// Runs on the control thread: takes stop signals and control requests and hands them to the
// application thread, which carries them out and answers. The thread never waits on a caller:
// every connection is read as its bytes arrive, so no caller holds up another or a stop signal,
// and one whose request is not in within its time is dropped. Callers that may not control the
// service are answered here.
void QtServiceBasePrivate::controlLoop(int signalFd, int listenFd, int wakeFd) {
  auto post = [this](std::string request, std::shared_ptr<UniqueFd> client) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, request, client] { handle(request, client); }, Qt::QueuedConnection);
  };
  struct Caller {
    std::shared_ptr<UniqueFd> client;
    QElapsedTimer since;
    std::string line;
  };
  std::deque<Caller> waiting;  // callers of the service's own user and root, reading their line
  std::deque<Caller> refused;
  auto turnAway = [](Caller& r) {
    drain(r.client->get());
    answer(r.client, "error access denied");
  };

  // Refusals: a line each up to the interval's limit, then one line with the number of the rest.
  QElapsedTimer refusalWindow;
  int refusalLines = 0;
  quint64 unloggedRefusals = 0;
  auto summariseRefusals = [&] {
    if (unloggedRefusals > 0) {
      complain(QString("The service %1 refused %2 more control requests from other users in the last %3 seconds.")
                   .arg(name)
                   .arg(unloggedRefusals)
                   .arg((refusalWindow.elapsed() + 999) / 1000));
    }
    unloggedRefusals = 0;
    refusalLines = 0;
    refusalWindow.invalidate();
  };
  auto logRefusal = [&](const ucred& peer) {
    if (refusalWindow.isValid() && refusalWindow.elapsed() >= kRefusalIntervalMs) summariseRefusals();
    if (!refusalWindow.isValid()) refusalWindow.start();
    if (refusalLines >= kRefusalLinesPerInterval) {
      ++unloggedRefusals;
      return;
    }
    ++refusalLines;
    complain(QString("The service %1 refused a control request from process %2 of user %3.")
                 .arg(name)
                 .arg(peer.pid)
                 .arg(peer.uid == static_cast<uid_t>(-1) ? QString("unknown") : QString::number(peer.uid)));
  };

  const bool ownLog = !serviceLog().path.isEmpty();  // set before this thread began
  QElapsedTimer logCheck;
  logCheck.start();
  QElapsedTimer acceptPause;  // running while callers cannot be taken
  bool acceptStarved = false;  // said once until a caller is taken again
  for (;;) {
    std::vector<pollfd> fds = {{wakeFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (acceptPause.isValid() && acceptPause.elapsed() >= kAcceptPauseMs) acceptPause.invalidate();
    const bool accepting = listenFd >= 0 && !acceptPause.isValid();
    if (accepting) fds.push_back({listenFd, POLLIN, 0});
    const size_t firstWaiting = fds.size();
    int timeoutMs = ownLog ? kLogCheckMs : -1;
    auto dueIn = [&timeoutMs](qint64 left) {
      const int ms = static_cast<int>(std::max<qint64>(0, left));
      timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
    };
    for (const Caller& c : waiting) {
      fds.push_back({c.client->get(), POLLIN, 0});
      dueIn(kRequestReadTimeoutMs - c.since.elapsed());
    }
    const size_t firstRefused = fds.size();
    for (const Caller& r : refused) {
      fds.push_back({r.client->get(), POLLIN, 0});
      dueIn(kRefusedWaitMs - r.since.elapsed());
    }
    if (unloggedRefusals > 0) dueIn(kRefusalIntervalMs - refusalWindow.elapsed());
    if (acceptPause.isValid()) dueIn(kAcceptPauseMs - acceptPause.elapsed());
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[0].revents) {
      summariseRefusals();
      return;
    }
    // A stop signal first: it is served whatever the callers do.
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(signalFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) post("stop", nullptr);
    }
    // A caller's request is handed on once its line is complete (or it closed its end); one that
    // takes longer than its time is dropped without an answer.
    for (size_t i = waiting.size(); i-- > 0;) {
      Caller& c = waiting[i];
      bool done = false;
      bool failed = false;
      if (fds[firstWaiting + i].revents) {
        char buffer[kMaxRequest];
        const ssize_t got = ::recv(c.client->get(), buffer, kMaxRequest - c.line.size(), MSG_DONTWAIT);
        if (got == 0) {
          done = true;
        } else if (got > 0) {
          const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(got)));
          c.line.append(buffer, end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(got));
          done = end != nullptr || c.line.size() >= kMaxRequest;
        } else {
          failed = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
      }
      if (done) post(c.line, c.client);
      if (done || failed || c.since.elapsed() >= kRequestReadTimeoutMs)
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A refused caller is answered once its request is in (or it hung up), or when its time is up.
    for (size_t i = refused.size(); i-- > 0;) {
      if (fds[firstRefused + i].revents || refused[i].since.elapsed() >= kRefusedWaitMs) {
        turnAway(refused[i]);
        refused.erase(refused.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (refusalWindow.isValid() && refusalWindow.elapsed() >= kRefusalIntervalMs) summariseRefusals();
    if (ownLog && logCheck.elapsed() >= kLogCheckMs) {
      rotateLogIfFull();
      logCheck.restart();
    }
    if (!accepting || !(fds[2].revents & POLLIN)) continue;
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
      auto client = std::make_shared<UniqueFd>(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client->valid()) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (!acceptStarved)
            complain(QString("The service %1 cannot take control requests now: %2")
                         .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
          acceptStarved = true;
          acceptPause.start();
        }
        break;
      }
      acceptStarved = false;
      ucred peer;
      const bool allowed = vxplatform::detail::peerIsOwnUserOrRoot(client->get(), peer);
      std::deque<Caller>& queue = allowed ? waiting : refused;
      if (!allowed) {
        logRefusal(peer);
        if (refused.size() >= kMaxRefused) {
          turnAway(refused.front());
          refused.pop_front();
        }
      } else if (waiting.size() >= kMaxWaiting) {
        answer(waiting.front().client, "error too many requests at once");
        waiting.pop_front();
      }
      queue.push_back({std::move(client), {}, {}});
      queue.back().since.start();
    }
  }
}

void QtServiceBasePrivate::handle(const std::string& request, const std::shared_ptr<UniqueFd>& client) {
  if (request == "stop") {
    if (!stopping) {
      stopping = true;
      q->stop();
      QCoreApplication::exit(0);
    }
    answer(client, "ok");
    return;
  }
  if (stopping) {
    answer(client, "error the service is stopping");
    return;
  }
  if (request == "pause" || request == "resume") {
    if (!flags.testFlag(QtServiceBase::CanBeSuspended)) {
      answer(client, "error the service cannot be paused");
      return;
    }
    const bool pause = request == "pause";
    if (pause != paused) {
      paused = pause;
      if (pause)
        q->pause();
      else
        q->resume();
      setState(pause ? SERVICE_PAUSED : SERVICE_RUNNING);
    }
    answer(client, "ok");
    return;
  }
  if (request.rfind("command ", 0) == 0) {
    bool ok = false;
    const int code = QString::fromStdString(request.substr(8)).toInt(&ok);
    if (ok) {
      q->processCommand(code);
      answer(client, "ok");
      return;
    }
  }
  answer(client, "error unknown request");
}

QtServiceBase::QtServiceBase(int argc, char** argv, const QString& name) : d(new QtServiceBasePrivate) {
  d->q = this;
  d->name = name;
  d->program = argc > 0 && argv[0] ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QString();
  for (int i = 1; i < argc; ++i) d->args << QString::fromLocal8Bit(argv[i]);
  d->appArgs.push_back(argc > 0 && argv[0] ? argv[0] : "");
}

QtServiceBase::~QtServiceBase() { delete d; }

QString QtServiceBase::serviceName() const { return d->name; }
QString QtServiceBase::serviceDescription() const { return d->description; }
void QtServiceBase::setServiceDescription(const QString& description) { d->description = description; }
QtServiceBase::ServiceFlags QtServiceBase::serviceFlags() const { return d->flags; }
void QtServiceBase::setServiceFlags(ServiceFlags flags) { d->flags = flags; }

int QtServiceBase::exec() {
  const QStringList& args = d->args;
  const Option option = args.isEmpty() ? Option::Start : optionOf(args.first());
  const int extra = args.size() - 1;
  switch (option) {
    case Option::Start:
      return d->startDaemon();
    case Option::Install:
      if (extra > 2) break;
      return d->install(extra >= 1 ? args.at(1) : QString());
    case Option::Uninstall:
      if (extra > 0) break;
      return d->uninstall();
    case Option::Exec:
      // The arguments after the option are the application's.
      for (int i = 1; i < args.size(); ++i) d->appArgs.push_back(args.at(i).toLocal8Bit().toStdString());
      return d->run(-1);
    case Option::Terminate:
      if (extra > 0) break;
      if (d->control("stop", true) != kOk) return kFailed;
      say(QString("The service %1 has been stopped.").arg(d->name));
      return kOk;
    case Option::Pause:
    case Option::Resume:
      if (extra > 0) break;
      if (d->control(option == Option::Pause ? "pause" : "resume", false) != kOk) return kFailed;
      say(QString("The service %1 has been %2.").arg(d->name, option == Option::Pause ? "paused" : "resumed"));
      return kOk;
    case Option::Command: {
      bool ok = false;
      const int code = extra == 1 ? args.at(1).toInt(&ok) : 0;
      if (!ok) break;
      if (d->control("command " + std::to_string(code), false) != kOk) return kFailed;
      say(QString("The command %1 has been sent to the service %2.").arg(code).arg(d->name));
      return kOk;
    }
    case Option::Version:
      if (extra > 0) break;
      return d->version();
    case Option::Help:
      return d->usage(true);
    case Option::Unknown:
      break;
  }
  complain(QString("Unknown or incomplete option: %1").arg(args.join(' ')));
  return d->usage(false);
}
