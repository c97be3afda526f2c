/*
 * Grades successive buffer readings as steady, rising or falling: update compares each with the
 * last and counts how long the direction has held, and a fall is graded further by the position
 * and duration set beforehand.
 */
#include "VXABR/VXAbrTask/BufferTrend.h"

#include "Common/EasyLock/ScopedLock.h"

namespace VXABR {

void BufferTrend::setPosition(int32_t position) {
  ScopedLock held(&_lock);
  _position = position;
}

void BufferTrend::setDuration(int32_t duration) {
  ScopedLock held(&_lock);
  _duration = duration;
}

int32_t BufferTrend::update(int32_t buffer) {
  ScopedLock held(&_lock);
  const int64_t diff = static_cast<int64_t>(buffer) - _lastBuffer;
  const int32_t direction = diff > 0 ? TrendRising : diff < 0 ? TrendFalling : TrendSteady;
  if (direction == _trend) {
    ++_run;
  } else {
    _trend = direction;
    _run = 1;
  }
  _lastBuffer = buffer;
  if (direction != TrendFalling) return direction;
  if (static_cast<int64_t>(buffer) + _position >= _duration) return TrendFallingAtEnd;
  return _run >= kLongFallRun ? TrendFallingLong : TrendFalling;
}

void BufferTrend::reset() {
  ScopedLock held(&_lock);
  // _lastBuffer stays, so the next reading is still compared with the latest one.
  _trend = 0;
  _run = 0;
}

}  // namespace VXABR
