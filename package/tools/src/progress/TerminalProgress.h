#pragma once

#include <cstdint>

// A long job's progress for a person at a terminal: one line on standard error, "\r<label>: 42% (113 of
// 270 MiB)", redrawn when the whole percentage changes and ended with a line feed when the job is done or the
// process ends. Nothing is written when standard error is not a terminal (a starter that reads it, a log file).
namespace vxprogress {

// A job of `total` bytes starts (the archive code's SetTotal).
void begin(const char* label, std::uint64_t total);
// `done` of its bytes are through (SetCompleted).
void advance(std::uint64_t done);

}  // namespace vxprogress
