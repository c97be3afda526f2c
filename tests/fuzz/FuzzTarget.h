#pragma once
// What every fuzz target in this folder provides, and what the shared main gives it.
//
// A target is one source file that defines
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);  // one input; returns 0
//   std::vector<QByteArray> vxfuzz::seeds();                                  // its seed corpus
// and is added with one vx_add_fuzz() line in CMakeLists.txt. The main (FuzzMain.cpp) gives the process its
// own platform root and a QCoreApplication before the first input, writes the seeds at build time, and
// either hands over to libFuzzer (VX_FUZZ builds) or replays the files it is given (the ctest run).
// A broken expectation calls VX_FUZZ_CHECK, which aborts so that the input is kept as a crash.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vxfuzz {

std::vector<QByteArray> seeds();

// A folder of this process for files an input needs (inside the process's platform root); empty on entry
// to each input.
QString scratchDir();

// The input as bytes.
inline QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Writes bytes to a file below scratchDir(); gives its path.
QString writeScratchFile(const QString& name, const QByteArray& content);

// Prints what failed and aborts.
[[noreturn]] void fail(const char* file, int line, const char* expression);

}  // namespace vxfuzz

#define VX_FUZZ_CHECK(condition)                                       \
  do {                                                                 \
    if (!(condition)) ::vxfuzz::fail(__FILE__, __LINE__, #condition); \
  } while (0)
