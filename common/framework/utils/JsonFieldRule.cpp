/*
 * Turns loosely typed JSON values into an int or a text without ever reporting failure: what
 * cannot be read becomes the caller's default or an empty string. The field functions look the
 * name up and pass the value on, so a missing field ends the same way.
 */
#include "framework/utils/JsonFieldRule.h"

#include <cmath>
#include <limits>

namespace {

// True with the int in `out` when value is a whole number within the int range.
bool wholeInt(double value, int& out) {
  if (!std::isfinite(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return false;
  }
  out = static_cast<int>(value);
  return static_cast<double>(out) == value;
}

}  // namespace

int JsonFieldRule::toInt(const QJsonValue& value, int defaultValue) {
  int number = 0;
  if (value.isDouble()) return wholeInt(value.toDouble(), number) ? number : defaultValue;
  if (value.isString()) {
    // Text that does not parse gives 0, so "0" and "12x" both yield the default, while a numeric 0
    // is kept.
    number = value.toString().toInt(nullptr, 10);
    return number != 0 ? number : defaultValue;
  }
  return defaultValue;
}

int JsonFieldRule::intField(const QJsonObject& object, const QString& name, int defaultValue) {
  return toInt(object.value(name), defaultValue);
}

QString JsonFieldRule::toText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) {
    int number = 0;
    const double d = value.toDouble();
    return wholeInt(d, number) ? QString::number(number) : QString::number(d, 'g', 6);
  }
  return QString();
}

QString JsonFieldRule::textField(const QJsonObject& object, const QString& name) { return toText(object.value(name)); }
