// A task pool made where threads may not be had (the test runs this under a limit on processes): it queues
// tasks, waits for each one's result and prints how many ran.
#include <cstdio>
#include <future>
#include <vector>

#include "framework/base/MThreadManager.h"

int main() {
  std::vector<std::future<int>> results;
  int ran = 0;
  {
    MThreadPool pool(10);
    for (int i = 0; i < 100; ++i) results.push_back(pool.enqueue([i]() { return i; }));
    for (int i = 0; i < 100; ++i) ran += results[i].get() == i ? 1 : 0;
  }
  std::printf("ran %d\n", ran);
  return 0;
}
