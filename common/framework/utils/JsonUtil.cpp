/*
 * Reads JSON values that may arrive in more than one type and reports by the return value whether
 * one was usable. On false the caller's output keeps its old value, so a default can be set
 * beforehand. The overloads taking an object look the key up and hand the value on; a missing key
 * is refused.
 */
#include "framework/utils/JsonUtil.h"

#include <cmath>
#include <limits>

namespace {

// The number as a 32-bit integer when it equals its own truncation to one.
bool wholeInt(double d, int& out) {
  // The range test must precede the cast, which is undefined for a double that int cannot hold.
  if (!std::isfinite(d) || d < static_cast<double>(std::numeric_limits<int>::min()) ||
      d > static_cast<double>(std::numeric_limits<int>::max()))
    return false;
  const int i = static_cast<int>(d);
  if (static_cast<double>(i) != d) return false;
  out = i;
  return true;
}

}  // namespace

bool JsonUtil::readText(const QJsonValue& value, QString& out) {
  if (value.isString()) {
    out = value.toString();
    return true;
  }
  if (!value.isDouble()) return false;
  const double d = value.toDouble();
  int i = 0;
  // 2.5 becomes "2.5", but 3000000000 exceeds the int range and becomes "3e+09".
  out = wholeInt(d, i) ? QString::number(i) : QString::number(d, 'g', 6);
  return true;
}

bool JsonUtil::readInt(const QJsonValue& value, int& out) {
  if (value.isDouble()) return wholeInt(value.toDouble(), out);
  if (!value.isString()) return false;
  bool ok = false;
  const int i = value.toString().toInt(&ok, 10);
  if (!ok || i == 0) return false;
  out = i;
  return true;
}

bool JsonUtil::readBool(const QJsonValue& value, bool& out) {
  if (value.isBool()) {
    out = value.toBool();
    return true;
  }
  int i = 0;
  if (!value.isDouble() || !wholeInt(value.toDouble(), i)) return false;
  // 1 is true and other whole numbers, 2 included, are false; 0.5 was refused above.
  out = i == 1;
  return true;
}

bool JsonUtil::readText(const QJsonObject& object, const QString& key, QString& out) {
  return readText(object.value(key), out);
}

bool JsonUtil::readInt(const QJsonObject& object, const QString& key, int& out) {
  return readInt(object.value(key), out);
}

bool JsonUtil::readBool(const QJsonObject& object, const QString& key, bool& out) {
  return readBool(object.value(key), out);
}
