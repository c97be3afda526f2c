#pragma once
// The end of a process that it did not choose: a stop signal (SIGTERM, SIGINT, SIGHUP), a closed pipe,
// and the files it had not finished writing.
//
// A file written in place of another (a temporary beside its target, a download part, an entry being
// unpacked) is held while it is incomplete. When a stop signal ends the process, every held file is
// removed before it ends; a file left by a process killed outright is swept by a later run through
// processGone().

#include <string>
#include <sys/types.h>

namespace vxplatform {

// Holds `path` until releasePartialFile(token): a stop signal removes it. Returns the token, or -1 when
// the table of held files is full (then only a later sweep removes the file). Any thread.
int holdPartialFile(const std::string& path);
// The file is complete, renamed or removed by its owner: a stop signal no longer touches it.
// Token -1 does nothing. Any thread.
void releasePartialFile(int token);

// Removes every held file now. Async-signal-safe; called by the stop handling below.
void removeHeldPartialFiles() noexcept;

// Holds a child process that works for this one (a packaging tool it waits for) until
// releaseChildProcess(token): a stop signal passes SIGTERM on to it, so that it ends its own way.
// Returns the token, or -1 when the table is full or pid is not a process. Any thread.
int holdChildProcess(pid_t pid);
// The child has ended or been waited for. Token -1 does nothing. Any thread.
void releaseChildProcess(int token);

// What the process does on a stop signal, after its held files are gone. Runs on the thread that
// installed the stop handling's dispatch (see installStopSignals), never inside the signal handler.
using StopRoutine = void (*)(int signal);

// Once per process, as early as possible: SIGPIPE is ignored (a write to a closed pipe fails with
// EPIPE), and SIGTERM, SIGINT and SIGHUP remove the held files, pass SIGTERM on to the held children
// and then:
//  - with no routine: end the process at once with the signal's own default action;
//  - with a routine: hand the signal to it (through a pipe a dispatch thread reads); a second stop
//    signal while the routine runs ends the process at once, and so does the end of the stop grace
//    (setStopGrace) when the process is still there.
// A later call replaces the routine.
void installStopSignals(StopRoutine routine = nullptr);

// How long a routine may take to end the process before the stop ends it with the signal's default
// action; 0 waits for ever. 10 s unless set.
void setStopGrace(int milliseconds);

// Ends the process now as `signal` would by default, held files removed first. Any thread.
[[noreturn]] void endWithSignal(int signal);

// Qt reports a thread it could not start (a cgroup's or prlimit's process limit, no memory for a stack)
// only as a message, and then waits for that thread for ever: its pools, its network, its picture work.
// installStopSignals installs a watch on Qt's messages for this: such a report ends the process at once
// with kLostThreadExit, its held files removed and held children told to stop, and one line on
// standard error saying why; unless the start was made within a ThreadStartWatch.
constexpr int kLostThreadExit = 71;
// For a message handler that replaces the watch rather than passing messages on (a daemon's own log).
void endIfLostThread(int qtMessageType, const char* message);

// Within its scope, on its own thread, a thread that cannot be started is the starter's to handle: a
// pool of its own that watches whether its workers start.
class ThreadStartWatch {
 public:
  ThreadStartWatch();
  ~ThreadStartWatch();
  ThreadStartWatch(const ThreadStartWatch&) = delete;
  ThreadStartWatch& operator=(const ThreadStartWatch&) = delete;
};

// Whether a thread can be started now, with the attributes a thread gets by default (one is started
// and joined). For a pool that cannot tell whether its own start of a thread failed.
bool threadCanStart();

// Whether process `pid` no longer runs (so a file named after it is a leftover). The caller's own
// process is never gone.
bool processGone(pid_t pid);

// Partial files named after their process, so that a later run can tell a leftover from a file in
// progress: the one rule for every temporary of the family.
//   "<file>.~<pid>.<n>"                        a temporary beside <file> (saves, copies, replaces)
//   ".vxdownload-<8 hex>-<pid>-<8 hex>.part"   a download's body
// A fresh temporary name beside `file` for this process (n counts up within the process).
std::string partialFileName(const std::string& file);
// The process that a partial file's name (without its folder) names; 0 for a name of neither form.
pid_t partialFileOwner(const std::string& name);
// Removes every partial file in `folder` whose process is gone, whatever file it was for; returns
// how many went. Folders and names of other forms are left alone.
int sweepPartialFiles(const std::string& folder);
// sweepPartialFiles, once per folder and process: the first write into a folder sweeps it.
void sweepPartialFilesOnce(const std::string& folder);

}  // namespace vxplatform
