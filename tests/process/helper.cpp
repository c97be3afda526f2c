// A small program for the process tests: "sleep <ms>" waits, then exits with 0;
// "exit <code>" exits at once with that code.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  long ms = argc >= 3 && std::strcmp(argv[1], "sleep") == 0 ? std::atol(argv[2]) : 60000;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}
