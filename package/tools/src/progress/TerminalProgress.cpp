#include "TerminalProgress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vxprogress {

namespace {

struct Line {
  std::mutex mutex;
  const char* label = "";
  std::uint64_t total = 0;
  int shown = -1;  // the percentage on screen, -1 when no line is open
};

Line& line() {
  static Line* const instance = new Line;  // kept for the exit handler
  return *instance;
}

bool onTerminal() {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  return terminal;
}

// Ends an open line. Called under the lock.
void endLine(Line& l) {
  if (l.shown < 0) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  l.shown = -1;
}

// A thread that is drawing at exit keeps its line: the exit does not wait for it.
void endAtExit() {
  Line& l = line();
  std::unique_lock<std::mutex> lock(l.mutex, std::try_to_lock);
  if (lock.owns_lock()) endLine(l);
}

void draw(Line& l, std::uint64_t done) {
  const int percent = l.total == 0 ? 100 : static_cast<int>(done >= l.total ? 100 : done * 100 / l.total);
  if (percent == l.shown) return;
  if (l.shown < 0) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&endAtExit); });
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  std::fprintf(stderr, "\r%s: %3d%% (%.0f of %.0f MiB)", l.label, percent,
               static_cast<double>(done < l.total ? done : l.total) / kMiB, static_cast<double>(l.total) / kMiB);
  std::fflush(stderr);
  l.shown = percent;
  if (percent == 100) endLine(l);
}

}  // namespace

void begin(const char* label, std::uint64_t total) {
  if (!onTerminal()) return;
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  endLine(l);
  l.label = label;
  l.total = total;
  draw(l, 0);
}

void advance(std::uint64_t done) {
  if (!onTerminal()) return;
  Line& l = line();
  std::lock_guard<std::mutex> lock(l.mutex);
  if (l.shown < 0 || l.shown == 100) return;
  draw(l, done);
}

}  // namespace vxprogress
