// Top-level windows. Windows of this process are its created top-level QWindows; windows of
// other programs are endpoints registered in "<root>/windows" (one JSON record each: address,
// class, title, pid, creation time) that listen on an abstract local socket.
//
// One message per connection. Request: "VXWM", kind (0 message, 1 window position), then
//   kind 0: msg u32, wParam u64, lParam i64, dwData u64, cbData u32, cbData bytes
//   kind 1: insertAfter i64, x, y, cx, cy i32, flags u32
// Answer: the result as i64. All numbers in the machine's byte order.
#include "vxplatform/testing/window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/local_peer.h"
#include "core/posix_file.h"
#include "vxplatform/testing/control.h"
#include "window/window_internal.h"
#include "win/error.h"
#include "win/user.h"

namespace {

// On a little-endian machine the bytes 56 58 57 4d go out, which read "VXWM".
constexpr uint32_t kMagic = 0x4d575856;  // "VXWM"
constexpr uint32_t kKindMessage = 0;
constexpr uint32_t kKindPosition = 1;
// 64 MiB, or 67108864 bytes. The sender checks it before sending and the endpoint before it
// allocates.
constexpr uint32_t kMaxData = 64u << 20;
constexpr int kPositionTimeoutMs = 5000;
constexpr int kEndpointReadTimeoutMs = 5000;
// Handles of other programs' windows are numbers counted up from here and are never dereferenced.
constexpr uintptr_t kRemoteHandleBase = 0x7e5700000000ULL;
constexpr int kListenBacklog = 16;
// An answer to a message has this long to be taken by a sender that waits.
constexpr int kAnswerWriteTimeoutMs = 1000;

using vxplatform::detail::UniqueFd;

std::string windowsFolder() { return vxplatform::platformRoot() + "/windows"; }

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Signal 0 only tests whether the process exists, and EPERM means that it does but belongs to
// someone else. The test for a positive pid matters, as kill treats 0 and negative values as
// process groups.
bool processAlive(qint64 pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The length must be exact, since every byte it covers belongs to an abstract name, zeros
// included: a name of 3 bytes gives 2 + 1 + 3 = 6. A name that is too long is cut the same way for
// bind and connect.
socklen_t abstractAddress(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);  // sun_path[0] = 0: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// ---- handles of other programs' windows -------------------------------------------------

std::mutex g_handleMutex;
// This table and addressOfHandle mirror each other; both change together under g_handleMutex.
std::map<std::string, HWND>& handleOfAddress() {
  static std::map<std::string, HWND> table;
  return table;
}
std::map<HWND, std::string>& addressOfHandle() {
  static std::map<HWND, std::string> table;
  return table;
}

HWND handleFor(const std::string& address) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = handleOfAddress().find(address);
  if (it != handleOfAddress().end()) return it->second;
  // Entries are never removed, so the size plus one is always a new number: the first handle is
  // 0x7e5700000001. An address keeps its handle for the life of the process, even after its window
  // has gone.
  HWND h = reinterpret_cast<HWND>(kRemoteHandleBase + handleOfAddress().size() + 1);
  handleOfAddress()[address] = h;
  addressOfHandle()[h] = address;
  return h;
}

// False means that the handle was not given out by handleFor; callers then try the windows of this
// process.
bool remoteAddress(HWND window, std::string& address) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = addressOfHandle().find(window);
  if (it == addressOfHandle().end()) return false;
  address = it->second;
  return true;
}

struct WindowRecord {
  std::string address;
  QString className;
  QString title;
  qint64 pid = 0;
  qint64 created = 0;
};

// Reads the folder afresh on each call, so windows opened or closed since the last one are seen.
// Records left by processes that ended without removing them are passed over, not deleted.
std::vector<WindowRecord> registeredWindows() {
  std::vector<WindowRecord> out;
  QDir dir(QString::fromStdString(windowsFolder()));
  for (const QString& name : dir.entryList({"*.wnd"}, QDir::Files)) {
    std::string text;
    if (!vxplatform::detail::readFile(dir.filePath(name).toStdString(), text)) continue;
    // Text that is not a JSON object gives an empty one, hence an empty address, and the check
    // below skips it.
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    WindowRecord r;
    r.address = o.value("address").toString().toStdString();
    r.className = o.value("class").toString();
    r.title = o.value("title").toString();
    r.pid = static_cast<qint64>(o.value("pid").toDouble());
    // JSON numbers are doubles, so a present-day time in nanoseconds comes back in steps of 256
    // ns; it is used for ordering only.
    r.created = static_cast<qint64>(o.value("created").toDouble());
    if (r.address.empty() || !processAlive(r.pid)) continue;
    out.push_back(r);
  }
  // Newest first, as the top of the window order.
  std::sort(out.begin(), out.end(), [](const WindowRecord& a, const WindowRecord& b) { return a.created > b.created; });
  return out;
}

// ---- windows of this process -------------------------------------------------------------

using vxplatform::detail::localWindow;
using vxplatform::detail::onGuiThread;

// ---- socket helpers ----------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever".
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket; false with ERROR_TIMEOUT when the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is worked out again on each turn, so a signal that interrupts poll does not
    // lengthen the wait.
    const int rc = poll(&p, 1, remainingMs(deadline));
    // Errors and hang-ups count as ready too; the send or recv that follows reports them.
    if (rc > 0) return true;
    if (rc == 0) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    if (errno != EINTR) {
      vxplatform::setLastErrorFromErrno(errno);
      return false;
    }
  }
}

// Sends first and waits only when the socket is full, so the descriptor must be non-blocking for
// the deadline to hold. On failure part of the data may already have gone out.
bool writeAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE and could end the process; here it
    // becomes an ordinary error.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
  }
  return true;
}

// Succeeds only with exactly size bytes. A peer that closes early gives 0 from recv and ends in
// the error branch, with part of data possibly filled.
bool readAll(int fd, char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLIN, deadline)) return false;
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // the window went away
      return false;
    }
  }
  return true;
}

// The type of value sets the width of the field, so callers cast to fixed-size types. A change of
// type or order must be matched in WindowEndpoint::Impl::handle.
template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Sends one request to the window at address and reads its answer within timeoutMs.
bool exchange(const std::string& address, const std::string& request, int timeoutMs, int64_t& answer) {
  // One deadline covers connecting, writing and reading together, so a slow step leaves less time
  // for the next.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const UniqueFd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = socketFd.get();
  if (fd < 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return false;
  }
  sockaddr_un addr;
  const socklen_t len = abstractAddress(address, addr);
  bool ok = true;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (errno == EAGAIN || errno == EINPROGRESS) {
      ok = waitFor(fd, POLLOUT, deadline);
      int err = 0;
      socklen_t errLen = sizeof(err);
      if (ok && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        ok = false;
      }
    } else {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      ok = false;
    }
  }
  // Each step runs only if the one before it worked, so the last error stays that of the first
  // failure.
  ok = ok && writeAll(fd, request.data(), request.size(), deadline);
  ok = ok && readAll(fd, reinterpret_cast<char*>(&answer), sizeof(answer), deadline);
  return ok;
}

QString fromWide(LPCWSTR text) { return text ? QString::fromWCharArray(text) : QString(); }

}  // namespace

// A null class or title matches anything. Windows of this process are looked at only for a search
// by title alone on the GUI thread; otherwise the newest matching registered window wins, which
// may be an endpoint of this same process.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  const QString cls = fromWide(className);
  const QString title = fromWide(windowName);
  if (!className && windowName && onGuiThread()) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      // handle() is tested first because winId() would create the native window of one that has
      // none yet.
      if (w->handle() && w->title().compare(title, Qt::CaseInsensitive) == 0) return reinterpret_cast<HWND>(w->winId());
    }
  }
  for (const WindowRecord& r : registeredWindows()) {
    if (className && r.className.compare(cls, Qt::CaseInsensitive) != 0) continue;
    if (windowName && r.title.compare(title, Qt::CaseInsensitive) != 0) continue;
    return handleFor(r.address);
  }
  // Finding nothing is not an error: the caller gets null with ERROR_SUCCESS.
  SetLastError(ERROR_SUCCESS);
  return nullptr;
}

// Sends to a registered window and waits for its answer. On failure it returns 0 with the last
// error set and *result untouched; a return of TRUE says only that the answer came, whatever its
// value.
LRESULT SendMessageTimeoutW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            DWORD_PTR* result) {
  std::string address;
  if (!remoteAddress(window, address)) {
    if (localWindow(window)) {
      // No window procedure handles the message here: the default answer.
      if (result) *result = 0;
      return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::string request;
  put(request, kMagic);
  put(request, kKindMessage);
  put(request, static_cast<uint32_t>(msg));
  put(request, static_cast<uint64_t>(wParam));
  // lParam here points into this process's memory and would mean nothing to the receiver, so the
  // data itself travels and the lParam field is zero. With 5 bytes of data the request is 40 + 5 =
  // 45 bytes long.
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // A null lpData is accepted only when cbData is zero.
    if (!cds || (cds->cbData && !cds->lpData) || cds->cbData > kMaxData) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    put(request, static_cast<int64_t>(0));
    put(request, static_cast<uint64_t>(cds->dwData));
    put(request, static_cast<uint32_t>(cds->cbData));
    request.append(static_cast<const char*>(cds->lpData), cds->cbData);
  } else {
    put(request, static_cast<int64_t>(lParam));
    // The layout is fixed, so the two data fields are sent as zeros for other messages too; the
    // endpoint would otherwise wait for them until its deadline.
    put(request, static_cast<uint64_t>(0));
    put(request, static_cast<uint32_t>(0));
  }
  int64_t answer = 0;
  // Without the limit INFINITE would become -1 and the deadline would already have passed; it now
  // means about 24.8 days.
  if (!exchange(address, request, static_cast<int>(std::min<UINT>(timeoutMs, 0x7fffffff)), answer)) return 0;
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return TRUE;
}

// For a registered window TRUE means that the endpoint answered; the answer's value is not looked
// at. For a window of this process it can mean that the change is only queued.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  std::string address;
  if (remoteAddress(window, address)) {
    std::string request;
    put(request, kMagic);
    put(request, kKindPosition);
    put(request, static_cast<int64_t>(reinterpret_cast<std::intptr_t>(insertAfter)));
    put(request, static_cast<int32_t>(x));
    put(request, static_cast<int32_t>(y));
    put(request, static_cast<int32_t>(cx));
    put(request, static_cast<int32_t>(cy));
    put(request, static_cast<uint32_t>(flags));
    int64_t answer = 0;
    return exchange(address, request, kPositionTimeoutMs, answer) ? TRUE : FALSE;
  }
  QWindow* w = localWindow(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A queued call may run after the window is deleted; the pointer is then null and the call does
  // nothing.
  QPointer<QWindow> target(w);
  auto apply = [target, insertAfter, x, y, cx, cy, flags]() {
    if (!target) return;
    // Only the two topmost values act on a local window; with any other insertAfter its place in
    // the order stays as it is.
    if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
      target->setFlag(Qt::WindowStaysOnTopHint, insertAfter == HWND_TOPMOST);
      vxplatform::detail::noteTopMost(target, insertAfter == HWND_TOPMOST);
    }
    if (!(flags & SWP_NOMOVE)) target->setPosition(x, y);
    if (!(flags & SWP_NOSIZE)) target->resize(cx, cy);
    if (flags & SWP_SHOWWINDOW) target->show();
    // Comes after show, so with both flags the window ends hidden.
    if (flags & SWP_HIDEWINDOW) target->hide();
  };
  if (QThread::currentThread() == w->thread()) {
    apply();
  } else {
    QMetaObject::invokeMethod(w, apply, Qt::QueuedConnection);
  }
  return TRUE;
}

// ---- the endpoint ------------------------------------------------------------------------

namespace vxplatform {

namespace detail {

// False as long as no application object exists, so calls that need the GUI thread are refused
// before Qt is up.
bool onGuiThread() { return qGuiApp && QThread::currentThread() == qGuiApp->thread(); }

namespace {
const char kTopMostChanges[] = "_vx_topMostChanges";
// Changes are kept only once a test has asked for them.
bool g_keepTopMostChanges = false;
}  // namespace

// Kept on the window itself, so that they go with the window.
void noteTopMost(QWindow* window, bool topMost) {
  if (!g_keepTopMostChanges) return;
  // property() returns a copy, so the longer list must be written back. A window without the
  // property starts from an empty list.
  QVariantList changes = window->property(kTopMostChanges).toList();
  changes.append(topMost);
  window->setProperty(kTopMostChanges, changes);
}

}  // namespace detail

// The first call on the GUI thread turns recording on, even with a null window, so call it once
// before the changes to be observed. Each later call returns what was noted since the last one and
// clears it.
std::vector<bool> takeTopMostChanges(QWindow* window) {
  std::vector<bool> changes;
  if (!detail::onGuiThread()) return changes;
  detail::g_keepTopMostChanges = true;
  if (!window) return changes;
  for (const QVariant& change : window->property(detail::kTopMostChanges).toList()) changes.push_back(change.toBool());
  // Setting an invalid QVariant removes a dynamic property.
  window->setProperty(detail::kTopMostChanges, QVariant());
  return changes;
}

namespace detail {

// Finds only top-level windows whose native window exists; testing handle() first keeps the search
// from creating others through winId().
QWindow* localWindow(HWND window) {
  if (!qGuiApp || !window) return nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (w->handle() && reinterpret_cast<HWND>(w->winId()) == window) return w;
  }
  return nullptr;
}

}  // namespace detail

// Shared by the owner and the serving thread. The descriptors and className are set before the
// thread starts and then left alone, result and hung are atomic, and messages and heldConnections
// need the mutex.
struct WindowEndpoint::Impl {
  UniqueFd listenFd;
  // A byte written to the other end wakes serve out of poll and ends it.
  UniqueFd wakeReader;
  UniqueFd wakeWriter;
  std::thread thread;
  std::string recordPath;
  std::string className;
  std::atomic<int64_t> result{0};
  std::atomic<bool> hung{false};
  mutable std::mutex mutex;
  // Mutable, like the mutex, because the const waitForMessages waits on it.
  mutable std::condition_variable arrived;
  std::vector<Message> messages;
  std::vector<UniqueFd> heldConnections;

  void serve();
  void handle(UniqueFd connection);
};

// Takes one connection at a time, so a sender that stalls holds up the others until its read
// deadline. Returns when the wake pipe stirs or poll fails for a reason other than a signal.
void WindowEndpoint::Impl::serve() {
  // A sender that cannot be taken for want of descriptors or memory waits this long for the next
  // try, so that a full table of descriptors does not keep this thread turning.
  constexpr int kAcceptPauseMs = 250;
  bool paused = false;
  for (;;) {
    // poll skips a negative descriptor, so during a pause only the wake pipe is watched and the
    // destructor need not wait for the pause to end.
    pollfd p[2] = {{paused ? -1 : listenFd.get(), POLLIN, 0}, {wakeReader.get(), POLLIN, 0}};
    const int n = poll(p, 2, paused ? kAcceptPauseMs : -1);
    paused = false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the listening socket, so a stop is not put off by senders still queued.
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      // An accepted socket does not inherit the non-blocking mode on Linux; without the flag recv
      // could block past the deadline.
      UniqueFd connection(accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection.valid()) {
        // After these errors the sender is still queued and poll would report it again at once.
        // Other failures concern a single connection and need no pause.
        paused = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        continue;
      }
      // Anyone on the machine can reach an abstract socket: a process of another user gets
      // nothing delivered, as the system keeps one user's messages from another's windows.
      ucred peer;
      if (!vxplatform::detail::peerIsOwnUserOrRoot(connection.get(), peer)) {
        std::fprintf(stderr, "A window of class %s refused a message from process %d of user %s.\n",
                     className.c_str(), static_cast<int>(peer.pid),
                     peer.uid == static_cast<uid_t>(-1) ? "unknown" : std::to_string(peer.uid).c_str());
        continue;
      }
      handle(std::move(connection));
    }
  }
}

// Reads one request, stores it and answers. It owns the connection, so each early return closes
// it, and a sender still waiting then fails with ERROR_INVALID_WINDOW_HANDLE.
void WindowEndpoint::Impl::handle(UniqueFd connection) {
  const int fd = connection.get();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kEndpointReadTimeoutMs);
  // Chained with &&, the reads follow the order in which the sender wrote the fields and stop at
  // the first failure. All share one deadline.
  auto get = [&](auto& value) { return readAll(fd, reinterpret_cast<char*>(&value), sizeof(value), deadline); };
  uint32_t magic = 0, kind = 0;
  Message m;
  bool ok = get(magic) && magic == kMagic && get(kind);
  if (ok && kind == kKindMessage) {
    uint32_t msg = 0, cbData = 0;
    uint64_t wParam = 0, dwData = 0;
    int64_t lParam = 0;
    // The limit is tested before cbData is used to allocate.
    ok = get(msg) && get(wParam) && get(lParam) && get(dwData) && get(cbData) && cbData <= kMaxData;
    if (ok) {
      // The size comes from the sender: memory that cannot be had refuses the message, it does not end us.
      try {
        m.data.resize(cbData);
      } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "A window of class %s refused a message of %u bytes: out of memory.\n",
                     className.c_str(), cbData);
        ok = false;
      }
      ok = ok && (cbData == 0 || readAll(fd, &m.data[0], cbData, deadline));
    }
    m.msg = msg;
    m.wParam = static_cast<WPARAM>(wParam);
    m.lParam = static_cast<LPARAM>(lParam);
    m.dwData = static_cast<ULONG_PTR>(dwData);
  } else if (ok && kind == kKindPosition) {
    int64_t insertAfter = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t flags = 0;
    ok = get(insertAfter) && get(x) && get(y) && get(cx) && get(cy) && get(flags);
    m.isSetWindowPos = true;
    m.insertAfter = static_cast<std::intptr_t>(insertAfter);
    m.x = x;
    m.y = y;
    m.cx = cx;
    m.cy = cy;
    m.flags = flags;
  } else {
    ok = false;
  }
  // Nothing is stored for a broken or incomplete request, so messages() holds whole ones only.
  if (!ok) return;
  // A hung window keeps the connection open and never answers.
  const bool hold = hung.load();
  {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(m);
    // The moved descriptor stays open in the list; otherwise it would close on return and the
    // sender would fail at once instead of timing out.
    if (hold) heldConnections.push_back(std::move(connection));
  }
  // The message is stored before the answer is sent, so once the sender's call succeeds,
  // messages() already shows it.
  arrived.notify_all();
  if (hold) return;
  const int64_t answer = result.load();
  // A failure is ignored, since the sender may have stopped waiting. The deadline is new: a slow
  // read does not use up the time to answer.
  writeAll(fd, reinterpret_cast<const char*>(&answer), sizeof(answer),
           Clock::now() + std::chrono::milliseconds(kAnswerWriteTimeoutMs));
}

// Any step that fails returns early and leaves isOpen() false. The socket listens before the
// record is written, so whoever finds the record can already connect.
WindowEndpoint::WindowEndpoint(const std::wstring& className, const std::wstring& title) : d(new Impl) {
  static std::atomic<unsigned> sequence{0};
  const unsigned seq = ++sequence;
  // The pid, the count and the time keep the name unique, even when a pid is used again.
  const std::string name = "vexo-wnd-" + std::to_string(getpid()) + "-" + std::to_string(seq) + "-" +
                           std::to_string(nowNs());
  int wakePipe[2];
  if (pipe2(wakePipe, O_CLOEXEC) != 0) return;
  d->wakeReader.reset(wakePipe[0]);
  d->wakeWriter.reset(wakePipe[1]);
  d->listenFd.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!d->listenFd.valid()) return;
  sockaddr_un addr;
  const socklen_t len = abstractAddress(name, addr);
  if (bind(d->listenFd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(d->listenFd.get(), kListenBacklog) != 0) {
    d->listenFd.reset();
    return;
  }
  QJsonObject record;
  record["address"] = QString::fromStdString(name);
  record["class"] = QString::fromStdWString(className);
  record["title"] = QString::fromStdWString(title);
  record["pid"] = static_cast<double>(getpid());
  record["created"] = static_cast<double>(nowNs());
  const std::string path = windowsFolder() + "/" + std::to_string(getpid()) + "-" + std::to_string(seq) + ".wnd";
  if (!vxplatform::detail::makeFolders(windowsFolder()) ||
      !vxplatform::detail::replaceFile(path, QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString(),
                                       vxplatform::detail::kSharedFileMode)) {
    d->listenFd.reset();
    return;
  }
  // Set only once the file exists: isOpen and the destructor take a non-empty path to mean a
  // published record.
  d->recordPath = path;
  d->className = QString::fromStdWString(className).toStdString();
  // Without a thread to serve it the window is not open: its record goes again.
  try {
    // The thread holds a bare pointer to the Impl, which stays valid because the destructor joins
    // before d is freed.
    d->thread = std::thread([impl = d.get()] { impl->serve(); });
  } catch (const std::system_error&) {
    ::unlink(d->recordPath.c_str());
    d->recordPath.clear();
    d->listenFd.reset();
  }
}

// The record goes first, so that new searches no longer find the window, then the thread is
// stopped. Connections held for a hung window close with the Impl, which ends the wait of their
// senders.
WindowEndpoint::~WindowEndpoint() {
  if (!d->recordPath.empty()) ::unlink(d->recordPath.c_str());
  if (d->thread.joinable()) {
    const char c = 0;
    (void)!write(d->wakeWriter.get(), &c, 1);
    // Waits for a request in progress, which can take up to 5 s to read and 1 s to answer.
    d->thread.join();
  }
}

bool WindowEndpoint::isOpen() const { return d->listenFd.valid() && !d->recordPath.empty(); }

// Applies to every later answer, for messages and window positions alike, until it is set again.
void WindowEndpoint::setResult(LRESULT result) { d->result.store(result); }

// Affects requests not yet stored; connections already held stay unanswered after a change back to
// false.
void WindowEndpoint::setHung(bool hung) { d->hung.store(hung); }

// count is the total since the window opened, not the number of new messages, as nothing is ever
// removed. The condition is tested under the lock, so messages that came before the call count
// too.
bool WindowEndpoint::waitForMessages(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(d->mutex);
  return d->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d->messages.size() >= count; });
}

// Returns a copy, because the serving thread may add to the list at any time.
std::vector<WindowEndpoint::Message> WindowEndpoint::messages() const {
  std::lock_guard<std::mutex> lock(d->mutex);
  return d->messages;
}

}  // namespace vxplatform
