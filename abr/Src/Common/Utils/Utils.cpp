/*
 * Turns bytes, text, numbers and clock readings into plain values and strings. nowSeconds and
 * timestampText both read the time through nowMs, so setting a clock source moves them together.
 * formatString and timestampText end in formatStringV, and split strips blanks through removeAll.
 */
#include "Common/Utils/Utils.h"

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "vxplatform/osthread.h"

namespace VXABR {

namespace {

// Null selects the wall clock. The release store and acquire load let a thread that sees a new
// source also see what was written before it was set.
std::atomic<ClockSource> g_clockSource{nullptr};

int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Division that rounds towards minus infinity, so times before 1970 keep 0..999 milliseconds.
int64_t floorDiv(int64_t value, int64_t by) { return value / by - ((value % by) < 0 ? 1 : 0); }

}  // namespace

std::string md5Hex(const void* data, uint32_t len, bool upperCase) {
  if (!data) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (EVP_Digest(data, len, digest, &digestLen, EVP_md5(), nullptr) != 1 || digestLen != 16) return std::string();
  static const char lower[] = "0123456789abcdef";
  static const char upper[] = "0123456789ABCDEF";
  const char* digits = upperCase ? upper : lower;
  std::string out(32, '0');
  for (unsigned int i = 0; i < 16; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  return out;
}

std::string formatStringV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list measure;
  // Measuring consumes a va_list, so it works on a copy and args stays usable for the second pass.
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (len <= 0) return std::string();
  std::string out(static_cast<size_t>(len), '\0');
  // The size counts the terminator, which lands on the string's own closing NUL: "ab" has length 2
  // and passes 3.
  std::vsnprintf(&out[0], out.size() + 1, format, args);
  return out;
}

std::string formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = formatStringV(format, args);
  va_end(args);
  return out;
}

int64_t nowMs() {
  const ClockSource source = g_clockSource.load(std::memory_order_acquire);
  return source ? source() : wallClockMs();
}

int64_t nowSeconds() { return floorDiv(nowMs(), 1000); }

void setClockSource(ClockSource source) { g_clockSource.store(source, std::memory_order_release); }

uint32_t currentThreadId() { return vxplatform::currentThreadId(); }

std::string timestampText() {
  const int64_t ms = nowMs();
  const std::time_t seconds = static_cast<std::time_t>(floorDiv(ms, 1000));
  std::tm local{};
  char date[64] = {};
  if (localtime_r(&seconds, &local)) std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &local);
  // Flooring keeps the remainder in 0..999: -1 ms gives second -1 and 999. If localtime_r fails,
  // date stays empty.
  return formatString("%s.%03d", date, static_cast<int>(ms - floorDiv(ms, 1000) * 1000));
}

std::vector<std::string> split(const std::string& text, const std::string& separator, bool removeSpaces) {
  std::vector<std::string> pieces;
  auto append = [&](std::string piece) {
    if (removeSpaces) removeAll(piece, " ");
    pieces.push_back(std::move(piece));
  };
  // find matches an empty separator without advancing, so the loop below would never end.
  if (separator.empty()) {
    append(text);
    return pieces;
  }
  size_t pos = 0;
  for (;;) {
    const size_t found = text.find(separator, pos);
    if (found == std::string::npos) {
      append(text.substr(pos));
      return pieces;
    }
    append(text.substr(pos, found - pos));
    pos = found + separator.size();
  }
}

std::string& removeAll(std::string& text, const std::string& sub) {
  if (sub.empty() || text.size() < sub.size()) return text;
  // Restarting from the front catches matches that a removal creates: taking "ab" out of "aabb"
  // leaves "ab", then nothing.
  for (size_t found = text.find(sub); found != std::string::npos; found = text.find(sub)) text.erase(found, sub.size());
  return text;
}

std::string urlEncode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    // Unsigned, so bytes from 0x80 up cannot give a negative index into digits: 0xE4 becomes %E4.
    const unsigned char b = static_cast<unsigned char>(c);
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (alnum || b == '.' || b == '-' || b == '*' || b == '_') {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 0x0F];
    }
  }
  return out;
}

int32_t truncToInt32(double v) {
  // NaN fails both range tests below and would reach the undefined cast, so it is caught here and
  // gives 0.
  if (v != v) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

}  // namespace VXABR
