#pragma once
// Free functions the whole library shares. They keep no state (except the clock source) and
// may be called from any thread at the same time. Texts are byte strings, passed unchanged.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace VXABR {

// The MD5 digest of len bytes as 32 hexadecimal digits (lower case unless upperCase); empty
// for a null pointer.
std::string md5Hex(const void* data, uint32_t len, bool upperCase);

// printf into a string; empty for a null format, an empty result or a failed format.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Milliseconds and whole seconds since 1970-01-01 00:00:00 UTC. They follow the clock source:
// the system's wall clock unless setClockSource gave another one, so a clock set back gives
// smaller values later.
int64_t nowMs();
int64_t nowSeconds();

// The one seam of the library's time: a function that answers milliseconds since 1970.
// Null restores the wall clock. Tests and simulations set it before they start work.
using ClockSource = int64_t (*)();
void setClockSource(ClockSource source);

// The operating system's id of the calling thread.
uint32_t currentThreadId();

// Local date and time of nowMs with milliseconds: "2025-12-19 11:14:02.007".
std::string timestampText();

// The pieces of text between the occurrences of separator (empty pieces kept, the rest after
// the last separator is the last piece); removeSpaces drops every blank from each piece. An
// empty separator gives the whole text as one piece.
std::vector<std::string> split(const std::string& text, const std::string& separator, bool removeSpaces);

// Removes every occurrence of sub from text, searching again from the start after each
// removal; an empty sub changes nothing. Returns text.
std::string& removeAll(std::string& text, const std::string& sub);

// The application/x-www-form-urlencoded form of the bytes: letters, digits and ".-*_" kept,
// a blank as "+", every other byte as "%XX" with upper-case digits.
std::string urlEncode(const std::string& text);

// v truncated toward zero; values beyond int32 (and NaN) give the nearest end of its range
// instead of the undefined conversion.
int32_t truncToInt32(double v);

}  // namespace VXABR
