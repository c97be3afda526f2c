// A small program for the process tests: "sleep <ms>" waits, then exits with 0;
// "exit <code>" exits at once with that code; "args <file>" writes the arguments after
// <file> to <file>, each followed by a NUL byte, and exits with 0; "pid <file> <ms>" writes its
// process id to <file>, then waits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 2;
    for (int i = 3; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    return std::fclose(out) == 0 ? 0 : 2;
  }
  if (argc >= 4 && std::strcmp(argv[1], "pid") == 0) {
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 2;
    std::fprintf(out, "%ld", static_cast<long>(getpid()));
    if (std::fclose(out) != 0) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[3])));
    return 0;
  }
  long ms = argc >= 3 && std::strcmp(argv[1], "sleep") == 0 ? std::atol(argv[2]) : 60000;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}
