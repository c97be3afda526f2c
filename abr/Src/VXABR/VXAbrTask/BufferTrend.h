#pragma once

#include <cstdint>

#include "Common/EasyLock/EasyMutex.h"

namespace VXABR {

// Follows the player's buffer to tell a lasting fall from a blip. Each operation holds its lock.
class BufferTrend {
 public:
  enum Trend : int32_t {
    TrendSteady = 1,
    TrendRising = 2,
    TrendFalling = 3,
    TrendFallingLong = 4,   // the sixth fall in a row or later, the end of the video not yet buffered
    TrendFallingAtEnd = 5,  // falling while the buffer already holds the end of the video
  };
  static constexpr int32_t kLongFallRun = 6;

  void setPosition(int32_t position);
  void setDuration(int32_t duration);
  // Classifies a new buffer value against the previous one.
  int32_t update(int32_t buffer);
  // The next fall counts as the first again.
  void reset();

 private:
  EasyMutex _lock;
  int32_t _position = 0;
  int32_t _duration = 0;
  int32_t _lastBuffer = 0;
  int32_t _trend = 0;
  int32_t _run = 0;
};

}  // namespace VXABR
