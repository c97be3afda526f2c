#include "vxplatform/osthread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxplatform {

uint32_t currentThreadId() {
  // The id does not change for the thread's life: ask the kernel once.
  thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

void setCurrentThreadName(const std::string& name) {
  const std::string cut = name.substr(0, maxThreadNameBytes);
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

std::string currentThreadName() {
  char buf[maxThreadNameBytes + 1] = {};
  if (::pthread_getname_np(::pthread_self(), buf, sizeof(buf)) != 0) return std::string();
  return buf;
}

}  // namespace vxplatform
