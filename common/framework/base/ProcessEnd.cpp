/*
 * Collects steps to run when the Qt application object ends, turns stop signals into an ordinary
 * exit through the event loop, and keeps the flag saying static destruction has begun. Registered
 * steps share one Qt post routine, which takes them newest first and calls each with the lock
 * released. Cancelling removes a step still listed, or waits for it if another thread is running
 * it.
 */
#include "framework/base/ProcessEnd.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/base/Log.h"
#include "vxplatform/process_life.h"

namespace {

// Trivially destructible: read correctly up to the last instruction of the process.
std::atomic<bool> g_teardown{false};

struct EndSteps {
  std::mutex mutex;
  std::condition_variable stepDone;
  std::vector<std::pair<int, std::function<void()>>> steps;  // in registration order
  int nextToken = 1;
  bool routineAdded = false;
  // Zero while no step runs; tokens start at 1, so none can be mistaken for it.
  int runningToken = 0;
  std::thread::id runner;
};

// Never destroyed, so that a destructor may cancel its step at any point of the process's end.
EndSteps& endSteps() {
  static EndSteps* const steps = new EndSteps;
  return *steps;
}

void runApplicationEnd() {
  EndSteps& s = endSteps();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Cleared before the loop: a step added while another runs is picked up by this loop, and one
  // added after the loop registers the routine anew.
  s.routineAdded = false;
  s.runner = std::this_thread::get_id();
  while (!s.steps.empty()) {
    std::pair<int, std::function<void()>> step = std::move(s.steps.back());
    s.steps.pop_back();
    s.runningToken = step.first;
    lock.unlock();
    step.second();
    // The callable and its captures go before the token is cleared, so a thread waiting in
    // cancelApplicationEnd resumes only once nothing of the step is left.
    step.second = nullptr;
    lock.lock();
    s.runningToken = 0;
    s.stepDone.notify_all();
  }
  s.runner = std::thread::id();
}

// The program's own exit for a stop signal; set once, before the signals are handled.
std::function<void()>& stopExitStep() {
  static auto* const step = new std::function<void()>();
  return *step;
}

void onStopSignal(int signal) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) vxplatform::endWithSignal(signal);
  // Queued, so the exit step runs on the application's thread from its event loop and not inside
  // the signal callback.
  QMetaObject::invokeMethod(
      app,
      [signal]() {
        LOG_INFO("stop signal %d, the program ends", signal);
        const std::function<void()>& step = stopExitStep();
        if (step) step();
        else QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
}

}  // namespace

namespace vxprocess {

void endOnStopSignals(std::function<void()> exitStep) {
  stopExitStep() = std::move(exitStep);
  vxplatform::installStopSignals(&onStopSignal);
}

void beginStaticTeardown() { g_teardown.store(true); }

bool inStaticTeardown() { return g_teardown.load(); }

int atApplicationEnd(std::function<void()> step) {
  EndSteps& s = endSteps();
  bool addRoutine = false;
  int token = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    token = s.nextToken++;
    s.steps.emplace_back(token, std::move(step));
    if (!s.routineAdded && s.runningToken == 0) {
      s.routineAdded = true;
      addRoutine = true;
    }
  }
  if (addRoutine) qAddPostRoutine(&runApplicationEnd);
  return token;
}

void cancelApplicationEnd(int token) {
  EndSteps& s = endSteps();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (auto it = s.steps.begin(); it != s.steps.end(); ++it) {
    if (it->first == token) {
      s.steps.erase(it);
      return;
    }
  }
  // A step may cancel itself or a finished one from the running thread, where waiting would block
  // forever. On other threads a token that is not running returns at once.
  if (s.runner != std::this_thread::get_id()) s.stepDone.wait(lock, [&] { return s.runningToken != token; });
}

SingletonEnd::SingletonEnd(std::function<void()> applicationEndStep)
    : m_token(atApplicationEnd(std::move(applicationEndStep))) {}

SingletonEnd::~SingletonEnd() {
  beginStaticTeardown();
  if (m_token != 0) cancelApplicationEnd(m_token);
}

}  // namespace vxprocess
