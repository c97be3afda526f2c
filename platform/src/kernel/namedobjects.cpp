/*
 * Implements Windows mutexes, events and file mappings on Linux shared memory, so that processes
 * can share them by name. The Create and Open calls go through acquire, which finds, joins or
 * builds a Segment, and a handle object of the right kind then wraps it; a mapping of a real file
 * skips acquire and holds its own descriptor. Waits work on the mutex or futex word in the shared
 * header. MapViewOfFile records its views in a process-wide registry that UnmapViewOfFile and
 * VirtualQuery read. The namespace lock is taken before the registry lock, and a Segment's last
 * reference must go outside both, because its destructor takes the namespace lock.
 */
#include "win/namedobjects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/posix_file.h"
#include "files/fileinternal.h"
#include "kernel/handle.h"
#include "kernel/waitable.h"
#include "vxplatform/testing/control.h"
#include "vxplatform/testing/namedobjects.h"
#include "vxplatform/text.h"

// Every object is one POSIX shared-memory object. Its first page holds the header below
// (with the mutex or the event state); a file mapping's data follows that page.
//
// Lifetime: every process that has the object open holds a shared flock on its own
// descriptor of it. Opening, creating and the check after a last close run under an
// exclusive flock on the namespace's lock file below the platform root; an object whose
// descriptor can be locked exclusively there has no holder left and is removed (a holder
// that died drops its lock with it). A process maps each object once, so that the robust
// list of a mutex always sees one address for it.

namespace {

// Checked when joining an object that another holder made, so that a page without an initialised
// header is refused.
constexpr uint32_t kMagic = 0x4f4e5856u;  // "VXNO"
// View offsets must be multiples of this, the allocation granularity that Windows callers expect,
// although mmap itself only asks for page alignment.
constexpr uint64_t kViewAlignment = 64 * 1024;
// Shared memory of an object is for this user alone.
constexpr mode_t kObjectMode = vxplatform::detail::kPrivateFileMode;
// 64-bit FNV-1a.
constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// The values are stored in shared memory, so all processes must agree on them. They start at 1, so
// a zeroed page matches no kind.
enum class Kind : uint32_t { Mutex = 1, Event = 2, Mapping = 3 };

// Layout shared between processes: a change breaks programs that run with the old one. It must fit
// in one page, since mapHeader maps no more than that and mapping data starts on the next page.
struct SharedHeader {
  uint32_t magic;
  uint32_t kind;
  uint64_t dataSize;
  uint32_t protect;
  uint32_t manualReset;
  uint32_t signalled;
  uint32_t sequence;  // futex word of an event: bumped by every SetEvent
  alignas(64) pthread_mutex_t mutex;
};

size_t pageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

uint64_t fnv1a(const std::string& text) {
  uint64_t hash = kFnvOffsetBasis;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= kFnvPrime;
  }
  return hash;
}

std::string hex64(uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

bool isNamed(LPCWSTR name) { return name && *name; }

// Builds the shared-memory name from a hash of the platform root, a letter for the namespace and a
// hash of the rest of the name. "Foo" and "Local\Foo" give the same key with 'L', while
// "Global\Foo" gets 'G' and is a separate object. Hashing keeps slashes out and the length fixed
// at 40 characters. Prefixes match by exact case, and null counts as an empty name.
std::string keyFor(LPCWSTR name) {
  std::wstring text(name ? name : L"");
  char space = 'L';
  static const std::wstring kGlobal = L"Global\\";
  static const std::wstring kLocal = L"Local\\";
  if (text.compare(0, kGlobal.size(), kGlobal) == 0) {
    space = 'G';
    text.erase(0, kGlobal.size());
  } else if (text.compare(0, kLocal.size(), kLocal) == 0) {
    text.erase(0, kLocal.size());
  }
  return "/vxno." + hex64(fnv1a(vxplatform::platformRoot())) + "." + space + hex64(fnv1a(vxplatform::wideToUtf8(text)));
}

std::string lockPathForRoot() { return vxplatform::platformRoot() + "/.namedobjects.lock"; }

// Exclusive flock on the namespace's lock file for the scope. When the file cannot be had
// (its root was removed meanwhile) the scope runs without it.
using vxplatform::detail::UniqueFd;

class NamespaceLock : public vxplatform::detail::FileLock {
 public:
  explicit NamespaceLock(const std::string& path) : FileLock(path, vxplatform::detail::kPrivateFileMode) {}
};

// A signal can interrupt a blocking flock, so EINTR is retried; other errors go back to the caller
// in errno.
int flockRetry(int fd, int op) {
  int rc;
  while ((rc = ::flock(fd, op)) != 0 && errno == EINTR) {
  }
  return rc;
}

// One process's hold on an object: the mapped header page plus the descriptor whose shared flock
// marks the object as in use. Handles, views and an owned mutex share it by shared_ptr. An empty
// key means an unnamed object with nothing to unlink.
class Segment {
 public:
  Segment(std::string key, std::string lockPath, UniqueFd fd, SharedHeader* header, const struct stat& st)
      : key_(std::move(key)),
        lockPath_(std::move(lockPath)),
        fd_(std::move(fd)),
        header_(header),
        dev_(st.st_dev),
        ino_(st.st_ino) {}

  ~Segment() {
    ::munmap(header_, pageSize());
    // Closing this descriptor drops our own shared lock. If it stayed open, the exclusive attempt
    // below would fail against ourselves and the object would never be removed.
    fd_.reset();
    if (key_.empty()) return;
    NamespaceLock lock(lockPath_);
    // Opened again by name, because another process may have removed the object and made a new one
    // under the same key; sameObject tells the two apart.
    const UniqueFd fd(::shm_open(key_.c_str(), O_RDWR | O_CLOEXEC, kObjectMode));
    if (!fd.valid()) return;
    struct stat st;
    // The exclusive lock succeeds only when no other descriptor holds a shared one. It must not
    // block, since a refusal simply means that the object is still in use.
    if (::fstat(fd.get(), &st) == 0 && sameObject(st) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      ::shm_unlink(key_.c_str());
    }
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  SharedHeader* header() const { return header_; }
  Kind kind() const { return static_cast<Kind>(header_->kind); }
  int fd() const { return fd_.get(); }
  // Device and inode identify the object itself, whereas the key only says what the name refers to
  // at the moment.
  bool sameObject(const struct stat& st) const { return st.st_dev == dev_ && st.st_ino == ino_; }

  // A mutex owned by a thread of this process keeps its page mapped (the thread's robust
  // list points into it) until the owner releases it or the next owner finds it abandoned.
  void noteAcquired(const std::shared_ptr<Segment>& self, bool abandoned) {
    std::lock_guard<std::mutex> guard(ownerLock_);
    const pid_t me = static_cast<pid_t>(::gettid());
    // A new owner starts a fresh count. After an abandoned acquire the old count belongs to a dead
    // thread: if that one died at depth 2, this owner still begins at 1 and one release is enough.
    if (abandoned || ownerTid_ != me) {
      ownerTid_ = me;
      depth_ = 0;
    }
    ++depth_;
    // The segment refers to itself on purpose, so closing the last handle does not unmap a mutex
    // that is still owned.
    pin_ = self;
  }
  void noteReleased() {
    // Declared before the guard so that it is destroyed after it. Dropping the last reference
    // destroys the segment together with ownerLock_, which must not be locked then.
    std::shared_ptr<Segment> unpinned;
    std::lock_guard<std::mutex> guard(ownerLock_);
    // The mutex is recursive, so inner releases only count down and the pin stays until the
    // outermost one.
    if (--depth_ > 0) return;
    ownerTid_ = 0;
    depth_ = 0;
    unpinned.swap(pin_);
  }

 private:
  std::string key_;
  std::string lockPath_;
  UniqueFd fd_;
  SharedHeader* header_;
  dev_t dev_;
  ino_t ino_;
  std::mutex ownerLock_;
  pid_t ownerTid_ = 0;
  int depth_ = 0;
  std::shared_ptr<Segment> pin_;
};

// The keeper holds the segment or file descriptor for as long as the view exists. For a named
// object this also keeps the shared flock, so the name stays valid after the mapping handle is
// closed.
struct View {
  std::shared_ptr<const void> keeper;  // what the view's descriptor belongs to
  size_t length = 0;
  DWORD protect = 0;
};

// Weak references let a segment end with its last user while the name entry remains behind. Views
// are keyed by base address in an ordered map, because VirtualQuery searches for the nearest base
// at or below an address.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Segment>> named;
  std::map<uintptr_t, View> views;
};

// Allocated once and never destroyed, so code that runs during process exit can still use it.
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

// Process-shared because the mutex lies in shared memory, robust so that an owner's death shows up
// as EOWNERDEAD instead of a hang, and recursive because a Windows mutex may be taken again by its
// owner.
void initMutex(SharedHeader* h) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&h->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// Values for a newly built object. They are ignored when acquire finds an existing one, which
// keeps what its creator stored.
struct NewObject {
  uint64_t dataSize = 0;
  DWORD protect = 0;
  bool manualReset = false;
  bool signalled = false;
};

void initHeader(SharedHeader* h, Kind kind, const NewObject& params) {
  h->magic = kMagic;
  h->kind = static_cast<uint32_t>(kind);
  h->dataSize = params.dataSize;
  h->protect = params.protect;
  h->manualReset = params.manualReset ? 1 : 0;
  h->signalled = params.signalled ? 1 : 0;
  h->sequence = 0;
  if (kind == Kind::Mutex) initMutex(h);
}

// Maps the header page only; a mapping's data is mapped separately for each view.
SharedHeader* mapHeader(int fd) {
  void* p = ::mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedHeader*>(p);
}

// An unnamed object: private memory of this process.
std::shared_ptr<Segment> createAnonymous(Kind kind, const NewObject& params) {
  UniqueFd fd(::memfd_create("vxno", MFD_CLOEXEC));
  if (!fd.valid()) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st {};
  SharedHeader* h = nullptr;
  // An event or mutex has a data size of 0 and takes just the header page; a mapping of 10000
  // bytes takes 14096 with 4096-byte pages. The header is mapped only after the resize, since
  // touching a page beyond the end of the object would raise SIGBUS.
  if (::ftruncate(fd.get(), static_cast<off_t>(pageSize() + params.dataSize)) != 0 || ::fstat(fd.get(), &st) != 0 ||
      !(h = mapHeader(fd.get()))) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  initHeader(h, kind, params);
  SetLastError(ERROR_SUCCESS);
  return std::make_shared<Segment>(std::string(), std::string(), std::move(fd), h, st);
}

// Opens the named object, or creates it when `create` is set and it does not exist.
// `existed` tells which. Null with the last error set on failure.
std::shared_ptr<Segment> acquire(Kind kind, LPCWSTR name, bool create, const NewObject& params, bool& existed) {
  existed = false;
  // Without a name there is nothing to look up, so an unnamed object can be created but not
  // opened.
  if (!isNamed(name)) {
    if (!create) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return createAnonymous(kind, params);
  }
  const std::string key = keyFor(name);
  const std::string lockPath = lockPathForRoot();
  std::shared_ptr<Segment> found;  // released after the locks below
  // The file lock orders processes and the registry lock orders this process's threads. Taking the
  // file lock first means that waiting for another process does not block threads that only need
  // the registry.
  NamespaceLock nsLock(lockPath);
  std::lock_guard<std::mutex> guard(registry().lock);

  UniqueFd fd(::shm_open(key.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), kObjectMode));
  if (!fd.valid()) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  // Reusing the live segment gives the process one mapping per object. The identity check rejects
  // an entry whose name has since been given to a different object.
  auto it = registry().named.find(key);
  if (it != registry().named.end()) {
    found = it->second.lock();
    if (found && found->sameObject(st)) {
      // Mutexes, events and mappings share one set of names, so a name in use by another kind is
      // an error and not a second object.
      if (found->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      existed = true;
      if (create) SetLastError(ERROR_ALREADY_EXISTS);
      return found;
    }
  }

  SharedHeader* h = nullptr;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: left over by a process that ended, or just made by us.
    if (!create) {
      ::shm_unlink(key.c_str());
      // To an opener a leftover counts as missing, as a Windows object vanishes with its last
      // handle.
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    // Cutting to zero first discards a dead holder's contents, so the grown object reads as zeros,
    // whatever it held before.
    if (::ftruncate(fd.get(), 0) != 0 ||
        ::ftruncate(fd.get(), static_cast<off_t>(pageSize() + params.dataSize)) != 0 || !(h = mapHeader(fd.get()))) {
      vxplatform::setLastErrorFromErrno(errno);
      ::shm_unlink(key.c_str());
      return nullptr;
    }
    initHeader(h, kind, params);
    ::fstat(fd.get(), &st);
  } else {
    existed = true;
    // The size is checked before the page is touched, because reading past the end of a shared
    // object raises SIGBUS.
    if (static_cast<size_t>(st.st_size) < pageSize() || !(h = mapHeader(fd.get()))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // The header must match the wanted kind, and the object must be long enough for the data size
    // it claims, as views are bounded by that size.
    if (h->magic != kMagic || h->kind != static_cast<uint32_t>(kind) ||
        static_cast<uint64_t>(st.st_size) < pageSize() + h->dataSize) {
      ::munmap(h, pageSize());
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  // Turns the creator's exclusive lock into a shared one, or takes a shared one when joining. From
  // here on other processes see this holder. The namespace lock covers the switch, so nobody
  // mistakes the object for a leftover in between.
  flockRetry(fd.get(), LOCK_SH);
  auto segment = std::make_shared<Segment>(key, lockPath, std::move(fd), h, st);
  registry().named[key] = segment;
  // ERROR_ALREADY_EXISTS is how a creator learns that it joined an existing object; a successful
  // open leaves the last error alone.
  if (create) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return segment;
}

constexpr DWORD kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000L;
constexpr long kNsPerSecond = 1000000000L;

// Uses the monotonic clock so that setting the system time does not stretch or cut a wait. For
// 2500 ms at 10.7 s the sum is 12 s and 1200000000 ns, which the carry turns into 13.2 s.
timespec monotonicAfter(DWORD milliseconds) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += milliseconds / kMsPerSecond;
  ts.tv_nsec += static_cast<long>(milliseconds % kMsPerSecond) * kNsPerMs;
  if (ts.tv_nsec >= kNsPerSecond) {
    ts.tv_sec += 1;
    ts.tv_nsec -= kNsPerSecond;
  }
  return ts;
}

// Time left until deadline; false when it has passed.
bool remaining(const timespec& deadline, timespec& left) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  left.tv_sec = deadline.tv_sec - now.tv_sec;
  left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
  // Borrows a second when the nanoseconds go negative: from 3.6 s to 5.1 s the raw difference is 2
  // s and -500000000 ns, which becomes 1 s and 500000000 ns.
  if (left.tv_nsec < 0) {
    left.tv_sec -= 1;
    left.tv_nsec += kNsPerSecond;
  }
  return left.tv_sec > 0 || (left.tv_sec == 0 && left.tv_nsec > 0);
}

// The op is passed without the private flag, because waiters and wakers may be in different
// processes. For FUTEX_WAIT the timeout is a duration, not a deadline.
long futexCall(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// Ownership belongs to the thread that locks, as pthread mutexes and Windows mutexes both have it,
// so handles to the same object in one thread nest instead of blocking each other.
class MutexObject : public vxplatform::KernelObject, public vxplatform::Waitable {
 public:
  explicit MutexObject(std::shared_ptr<Segment> segment) : segment_(std::move(segment)) {}

  DWORD waitFor(DWORD milliseconds) override {
    pthread_mutex_t* m = &segment_->header()->mutex;
    int rc;
    if (milliseconds == 0) {
      rc = ::pthread_mutex_trylock(m);
    } else if (milliseconds == INFINITE) {
      rc = ::pthread_mutex_lock(m);
    } else {
      // pthread_mutex_clocklock takes an absolute time, so the duration is turned into a deadline
      // on the same clock.
      const timespec deadline = monotonicAfter(milliseconds);
      rc = ::pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
      case 0:
        segment_->noteAcquired(segment_, false);
        return WAIT_OBJECT_0;
      // The previous owner died while holding the mutex, and this thread now owns it. Without the
      // consistent call the next unlock would leave the mutex unusable for everyone. The caller
      // gets WAIT_ABANDONED because the data it protects may be half changed.
      case EOWNERDEAD:
        ::pthread_mutex_consistent(m);
        segment_->noteAcquired(segment_, true);
        return WAIT_ABANDONED;
      case EBUSY:
      case ETIMEDOUT:
        return WAIT_TIMEOUT;
      default:
        vxplatform::setLastErrorFromErrno(rc);
        return WAIT_FAILED;
    }
  }

  bool release() {
    int rc = ::pthread_mutex_unlock(&segment_->header()->mutex);
    if (rc != 0) {
      // EPERM means that the calling thread does not hold the mutex, which Windows callers know as
      // ERROR_NOT_OWNER.
      SetLastError(rc == EPERM ? ERROR_NOT_OWNER : vxplatform::errorFromErrno(rc));
      return false;
    }
    segment_->noteReleased();
    return true;
  }

 private:
  std::shared_ptr<Segment> segment_;
};

// The state is in signalled, while sequence only serves to put waiters to sleep and wake them.
// Both live in the shared header, so a set in one process wakes waiters in another.
class EventObject : public vxplatform::KernelObject, public vxplatform::Waitable {
 public:
  explicit EventObject(std::shared_ptr<Segment> segment) : segment_(std::move(segment)) {}

  DWORD waitFor(DWORD milliseconds) override {
    SharedHeader* h = segment_->header();
    // Fixed once before the loop, so repeated wakeups do not extend the wait. For INFINITE the
    // value is not used.
    const timespec deadline = monotonicAfter(milliseconds == INFINITE ? 0 : milliseconds);
    for (;;) {
      // Read before the state is tested. If a SetEvent arrives after the test, the sequence no
      // longer equals this value and FUTEX_WAIT returns at once, so the wakeup is not lost.
      const uint32_t seen = __atomic_load_n(&h->sequence, __ATOMIC_ACQUIRE);
      if (h->manualReset) {
        if (__atomic_load_n(&h->signalled, __ATOMIC_ACQUIRE)) return WAIT_OBJECT_0;
      } else {
        uint32_t expected = 1;
        // Swaps 1 for 0 in one step, so of several waiters on an auto-reset event just one
        // consumes the signal.
        if (__atomic_compare_exchange_n(&h->signalled, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
          return WAIT_OBJECT_0;
        }
      }
      if (milliseconds == 0) return WAIT_TIMEOUT;
      timespec left{};
      const timespec* timeout = nullptr;
      if (milliseconds != INFINITE) {
        if (!remaining(deadline, left)) return WAIT_TIMEOUT;
        timeout = &left;
      }
      // Returns on a wake, a changed word, a timeout or a signal. The result is not needed,
      // because the loop tests the state and the deadline again in every case.
      futexCall(&h->sequence, FUTEX_WAIT, seen, timeout);
    }
  }

  void set(bool signalled) {
    SharedHeader* h = segment_->header();
    // The state is stored before the sequence is bumped, so a waiter that sees the new sequence
    // also sees the signal. All sleepers are woken; on an auto-reset event those that lose the
    // exchange go back to sleep.
    __atomic_store_n(&h->signalled, signalled ? 1u : 0u, __ATOMIC_RELEASE);
    if (!signalled) return;
    __atomic_add_fetch(&h->sequence, 1u, __ATOMIC_ACQ_REL);
    futexCall(&h->sequence, FUTEX_WAKE, INT_MAX, nullptr);
  }

 private:
  std::shared_ptr<Segment> segment_;
};

// A mapping's views come from a descriptor: a named or unnamed object's shared memory after
// its header page, or a file from its first byte.
class MappingObject : public vxplatform::KernelObject {
 public:
  MappingObject(const std::shared_ptr<Segment>& segment, DWORD access)
      : keeper_(segment),
        fd_(segment->fd()),
        start_(pageSize()),
        size_(segment->header()->dataSize),
        protect_(segment->header()->protect),
        access_(access) {}
  // file: the mapping's own descriptor of the file.
  MappingObject(const std::shared_ptr<UniqueFd>& file, uint64_t size, DWORD protect)
      : keeper_(file), fd_(file->get()), start_(0), size_(size), protect_(protect), access_(FILE_MAP_ALL_ACCESS) {}

  const std::shared_ptr<const void>& keeper() const { return keeper_; }
  int fd() const { return fd_; }
  off_t start() const { return start_; }
  uint64_t size() const { return size_; }
  DWORD protect() const { return protect_; }
  DWORD access() const { return access_; }

 private:
  // Typed as void because it holds either a Segment or a UniqueFd; the shared_ptr still runs the
  // right destructor. It keeps fd_ open.
  std::shared_ptr<const void> keeper_;
  int fd_;
  off_t start_;
  uint64_t size_;
  DWORD protect_;
  DWORD access_;
};

// CreateFileMappingW over a file handle of CreateFileW. A size of 0 maps the whole file; a
// larger size than the file's grows a writable mapping's file to it.
HANDLE createFileMapping(HANDLE file, DWORD protect, uint64_t size, LPCWSTR name) {
  if (isNamed(name)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const auto object = vxplatform::handleAs<vxplatform::detail::FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const int mode = ::fcntl(object->fd(), F_GETFL);
  const bool readable = mode >= 0 && (mode & O_ACCMODE) != O_WRONLY;
  const bool writable = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Even a writable view needs read access in mmap, so a write-only file cannot be mapped. A
  // copy-on-write mapping does not need a writable file, since its changes stay private.
  if (!readable || (protect == PAGE_READWRITE && !writable)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(object->fd(), &st) != 0) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  const auto fileSize = static_cast<uint64_t>(st.st_size);
  if (size == 0) size = fileSize;
  // Still 0 here means an empty file with no size requested, and a mapping of no bytes is
  // impossible.
  if (size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  if (size > fileSize) {
    if (protect != PAGE_READWRITE) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // The blocks are taken now, so that a full disk fails here rather than in a write to the view.
    if (const int rc = ::posix_fallocate(object->fd(), 0, static_cast<off_t>(size))) {
      // posix_fallocate returns its error code and does not set errno.
      vxplatform::setLastErrorFromErrno(rc);
      return nullptr;
    }
  }
  // A duplicate descriptor lets the mapping and its views outlive a CloseHandle on the file.
  auto own = std::make_shared<UniqueFd>(::fcntl(object->fd(), F_DUPFD_CLOEXEC, 0));
  if (!own->valid()) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return vxplatform::registerHandle(std::make_unique<MappingObject>(own, size, protect));
}

// Keeps the last error across the registration, since acquire may have left ERROR_ALREADY_EXISTS
// there for the caller.
template <typename T>
HANDLE handleFor(std::shared_ptr<Segment> segment) {
  DWORD error = GetLastError();
  HANDLE h = vxplatform::registerHandle(std::make_unique<T>(std::move(segment)));
  SetLastError(error);
  return h;
}

template <typename T>
HANDLE openExisting(Kind kind, LPCWSTR name) {
  bool existed = false;
  auto segment = acquire(kind, name, false, NewObject(), existed);
  return segment ? handleFor<T>(segment) : nullptr;
}

BOOL setEventState(HANDLE event, bool signalled) {
  const auto object = vxplatform::handleAs<EventObject>(event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->set(signalled);
  return TRUE;
}

// With 4096-byte pages 5000 becomes 8192, while 4096 and 0 stay as they are.
size_t roundToPage(size_t length) { return (length + pageSize() - 1) / pageSize() * pageSize(); }

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  bool existed = false;
  auto segment = acquire(Kind::Mutex, name, true, NewObject(), existed);
  if (!segment) return nullptr;
  HANDLE h = handleFor<MutexObject>(segment);
  // A caller that joins an existing mutex does not get ownership, even if it asked for it; it has
  // to wait for the mutex like everyone else.
  if (initialOwner && !existed) {
    DWORD error = GetLastError();
    vxplatform::handleAs<MutexObject>(h)->waitFor(INFINITE);
    SetLastError(error);
  }
  return h;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return openExisting<MutexObject>(Kind::Mutex, name); }

BOOL ReleaseMutex(HANDLE mutex) {
  const auto object = vxplatform::handleAs<MutexObject>(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->release() ? TRUE : FALSE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  NewObject params;
  // Both settings count only for a new event. An existing one keeps its creator's reset mode and
  // current state.
  params.manualReset = manualReset != FALSE;
  params.signalled = initialState != FALSE;
  bool existed = false;
  auto segment = acquire(Kind::Event, name, true, params, existed);
  if (!segment) return nullptr;
  return handleFor<EventObject>(segment);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return openExisting<EventObject>(Kind::Event, name); }

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  // The low byte holds the page protection; the mask drops the section flags above it.
  // INVALID_HANDLE_VALUE asks for plain shared memory instead of a file.
  if (file != INVALID_HANDLE_VALUE) return createFileMapping(file, protect & 0xFFu, size, name);
  NewObject params;
  params.dataSize = size;
  params.protect = protect & 0xFFu;
  // With no file to take a length from, a size of 0 cannot be resolved and is refused.
  if (params.dataSize == 0 || (params.protect != PAGE_READONLY && params.protect != PAGE_READWRITE &&
                             params.protect != PAGE_WRITECOPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  auto segment = acquire(Kind::Mapping, name, true, params, existed);
  if (!segment) return nullptr;
  DWORD error = GetLastError();
  HANDLE h = vxplatform::registerHandle(std::make_unique<MappingObject>(segment, FILE_MAP_ALL_ACCESS));
  SetLastError(error);
  return h;
}

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
  bool existed = false;
  auto segment = acquire(Kind::Mapping, name, false, NewObject(), existed);
  if (!segment) return nullptr;
  // The requested access is stored with the handle and checked later, when a view is mapped.
  return vxplatform::registerHandle(std::make_unique<MappingObject>(segment, access));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  const auto object = vxplatform::handleAs<MappingObject>(mapping);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const uint64_t size = object->size();
  const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % kViewAlignment != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // Compares with the space left instead of adding offset and bytes, which could overflow. For a
  // size of 100000 and an offset of 65536, 34464 bytes are left: a request for 40000 fails, and a
  // request for 0 maps all 34464.
  if (offset >= size || (bytes != 0 && static_cast<uint64_t>(bytes) > size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const uint64_t length = bytes != 0 ? static_cast<uint64_t>(bytes) : size - offset;

  int prot = 0;
  int flags = MAP_SHARED;
  DWORD viewProtect = 0;
  const bool readOnlyMapping = object->protect() == PAGE_READONLY;
  if (access & FILE_MAP_WRITE) {
    if (readOnlyMapping || !(object->access() & FILE_MAP_WRITE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    prot = PROT_READ | PROT_WRITE;
    viewProtect = PAGE_READWRITE;
  } else if (access & FILE_MAP_READ) {
    prot = PROT_READ;
    viewProtect = PAGE_READONLY;
  } else if (access & FILE_MAP_COPY) {
    // The view is writable, but MAP_PRIVATE gives it its own copy of each page it changes, so
    // neither the object nor other views see the writes.
    prot = PROT_READ | PROT_WRITE;
    flags = MAP_PRIVATE;
    viewProtect = PAGE_WRITECOPY;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!(object->access() & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Adds the start so that the header page stays out of reach: with 4096-byte pages, view offset
  // 65536 is byte 69632 of a shared object but byte 65536 of a file.
  void* base = ::mmap(nullptr, static_cast<size_t>(length), prot, flags, object->fd(),
                      object->start() + static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    vxplatform::setLastErrorFromErrno(errno);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(registry().lock);
  View& view = registry().views[reinterpret_cast<uintptr_t>(base)];
  view.keeper = object->keeper();
  view.length = static_cast<size_t>(length);
  view.protect = viewProtect;
  return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  // Outlives the registry lock, because dropping its keeper may destroy a Segment, and that takes
  // the namespace lock.
  View view;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    auto it = registry().views.find(reinterpret_cast<uintptr_t>(base));
    if (it == registry().views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    view = std::move(it->second);
    // The entry goes before the memory is unmapped. Otherwise another thread could map a new view
    // at the freed address and have its fresh entry erased here.
    registry().views.erase(it);
  }
  ::munmap(const_cast<void*>(base), view.length);
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length) {
  if (!buffer || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_BAD_LENGTH);
    return 0;
  }
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> guard(registry().lock);
  // upper_bound finds the first view above the address, so the one before it is the only view that
  // can contain it. If there is none before it, the address lies below every view.
  auto it = registry().views.upper_bound(at);
  if (it == registry().views.begin()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  --it;
  const uintptr_t base = it->first;
  const uintptr_t end = base + roundToPage(it->second.length);
  if (at >= end) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The answer describes the rest of the view from the queried page on. For a view of 10000 bytes
  // with 4096-byte pages, an address 5000 bytes in gives a page at 4096 and a region of 8192
  // bytes.
  const uintptr_t page = at / pageSize() * pageSize();
  *buffer = MEMORY_BASIC_INFORMATION();
  buffer->BaseAddress = reinterpret_cast<PVOID>(page);
  buffer->AllocationBase = reinterpret_cast<PVOID>(base);
  buffer->AllocationProtect = it->second.protect;
  buffer->RegionSize = end - page;
  buffer->State = MEM_COMMIT;
  buffer->Protect = it->second.protect;
  buffer->Type = MEM_MAPPED;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

namespace vxplatform {

std::string namedObjectKey(const wchar_t* name) { return keyFor(name); }

// Opens without creating and closes again at once. It takes no flock, so it does not count as a
// holder, and a leftover that nobody holds still reports true.
bool namedObjectStored(const wchar_t* name) {
  return UniqueFd(::shm_open(keyFor(name).c_str(), O_RDONLY | O_CLOEXEC, kObjectMode)).valid();
}

}  // namespace vxplatform
