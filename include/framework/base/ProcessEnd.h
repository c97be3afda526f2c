#pragma once

#include <functional>

#include "framework/vxCommonGlobal.h"

// The two moments at which the framework's services end, whatever order the process destroys its
// static objects in:
//  - the end of the application object (its destructor, while Qt is still whole): the task threads
//    and every other thread or timer of the framework stop there;
//  - the start of static destruction (the first singleton destructor or exit handler of the
//    framework): from then on nothing of the framework writes to the log or Qt's debug output.
// A program that never makes an application object meets only the second.
namespace vxprocess {

// Marks the start of static destruction. Every singleton destructor of the framework and the programs
// calls it first; an exit handler does too. Later calls do nothing.
VXCOMMON_EXPORT void beginStaticTeardown();
// Whether static destruction has begun. Any thread, at any time.
VXCOMMON_EXPORT bool inStaticTeardown();

// Runs `step` once when the application object is destroyed (the application made next, when there
// is none yet); steps run in the reverse order of their registration. Returns a token for
// cancelApplicationEnd. Any thread.
VXCOMMON_EXPORT int atApplicationEnd(std::function<void()> step);
// Removes a step that has not run; a step that is running on another thread has ended when this
// returns. Call it from the destructor of the object that the step uses.
VXCOMMON_EXPORT void cancelApplicationEnd(int token);

// Once, early in main (before the application object is fine): a stop signal (SIGTERM, SIGINT, SIGHUP)
// ends the program the way its own exit does. The platform first removes the files held as partial and
// tells the children held with the program to stop; then `exitStep` runs on the application object's
// thread, queued behind what that thread is doing (with none, the event loop ends with exit code 0).
// Without an application object the process ends at once, as the signal would. A program still there
// some seconds later, or a second stop signal, ends at once. SIGPIPE is ignored from here on.
VXCOMMON_EXPORT void endOnStopSignals(std::function<void()> exitStep = {});

// Declared right after a function-local singleton, so that it is destroyed just before it: marks the start of
// static destruction, and cancels the singleton's step for the application object's end (run with `this`
// singleton alive) when that has not run.
class VXCOMMON_EXPORT SingletonEnd {
 public:
  SingletonEnd() = default;
  explicit SingletonEnd(std::function<void()> applicationEndStep);
  ~SingletonEnd();
  SingletonEnd(const SingletonEnd&) = delete;
  SingletonEnd& operator=(const SingletonEnd&) = delete;

 private:
  int m_token = 0;
};

}  // namespace vxprocess
