#pragma once
// Thread facilities of the operating system, without Qt.

#include <cstdint>
#include <string>

namespace vxplatform {

// The kernel's id of the calling thread (what GetCurrentThreadId gives on Windows).
uint32_t currentThreadId();

// Names the calling thread for debuggers and process listings. The system keeps at most
// maxThreadNameBytes bytes; a longer name is cut there.
void setCurrentThreadName(const std::string& name);
constexpr size_t maxThreadNameBytes = 15;

// The calling thread's name as the system keeps it; empty when it cannot be read.
std::string currentThreadName();

}  // namespace vxplatform
