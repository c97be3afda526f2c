#pragma once
// The kernel object behind a process handle.

#include <sys/types.h>

#include <memory>

#include "kernel/handle.h"
#include "kernel/waitable.h"
#include "win/types.h"

namespace vxplatform {

// A process: its pid and a pidfd. Handles of the same process (the process and primary-thread
// handles of a started program) share one state. A child that has ended is reaped when it is
// waited on or asked for its exit code; one still running when its last handle closes is reaped
// later, at the next start or close of a process.
class ProcessObject : public KernelObject, public Waitable {
 public:
  struct State;

  // A child this process started; takes over pidfd (-1 when the system has none).
  static std::unique_ptr<ProcessObject> forChild(pid_t pid, int pidfd);
  // A process opened by id (OpenProcess). It shares the state of a handle this process already
  // holds for the same running process, else it gets its own pidfd and is never reaped here.
  // Null with errno set when there is no such process.
  static std::unique_ptr<ProcessObject> open(pid_t pid);
  // A program that was recorded but not run: it has ended with the given exit code.
  static std::unique_ptr<ProcessObject> finished(DWORD exitCode);
  // One more handle's object for the same process.
  std::unique_ptr<ProcessObject> share() const;

  ~ProcessObject() override;

  pid_t pid() const;
  int pidfd() const;
  bool isChild() const;

  DWORD waitFor(DWORD milliseconds) override;
  // True once the process has ended.
  bool hasEnded();
  // The exit code, STILL_ACTIVE (259) while it runs; false when it cannot be known (a process
  // that is not a child of this one and that no handle here terminated).
  bool exitCode(DWORD& code);
  // Kills the process and makes code its exit code; false once it has ended.
  bool terminate(DWORD code);

 private:
  explicit ProcessObject(std::shared_ptr<State> state);
  std::shared_ptr<State> m_state;
};

}  // namespace vxplatform
