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

// What the process does on a stop signal, after its held files are gone. Runs on the thread that
// installed the stop handling's dispatch (see installStopSignals), never inside the signal handler.
using StopRoutine = void (*)(int signal);

// Once per process, as early as possible: SIGPIPE is ignored (a write to a closed pipe fails with
// EPIPE), and SIGTERM, SIGINT and SIGHUP remove the held files and then:
//  - with no routine: end the process at once with the signal's own default action;
//  - with a routine: hand the signal to it (through a pipe a dispatch thread reads); a second stop
//    signal while the routine runs ends the process at once.
// A later call replaces the routine.
void installStopSignals(StopRoutine routine = nullptr);

// Whether process `pid` no longer runs (so a file named after it is a leftover). The caller's own
// process is never gone.
bool processGone(pid_t pid);

}  // namespace vxplatform
