#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "framework/vxCommonGlobal.h"

// The lenient readings of JSON fields that come from servers and packages. A reading takes the value when it
// fits and then returns true; otherwise it leaves `out` as it was (the caller's default) and returns false.
// No value is ever rejected otherwise.
class VXCOMMON_EXPORT JsonUtil {
 public:
  // A string as it stands; a number that is a whole 32-bit integer as its decimal text; any other number as
  // printf's "%g" writes it (six significant digits). Null, booleans, arrays and objects do not fit.
  static bool readText(const QJsonValue& value, QString& out);
  // A number that is a whole 32-bit integer; else a string whose decimal conversion is a non-zero 32-bit
  // integer. Fractions, numbers out of range, "0", other texts and other kinds do not fit.
  static bool readInt(const QJsonValue& value, int& out);
  // A boolean; a number that is a whole 32-bit integer gives true exactly when it is 1. Nothing else fits.
  static bool readBool(const QJsonValue& value, bool& out);

  // The same readings of the member `key` (a missing member does not fit).
  static bool readText(const QJsonObject& object, const QString& key, QString& out);
  static bool readInt(const QJsonObject& object, const QString& key, int& out);
  static bool readBool(const QJsonObject& object, const QString& key, bool& out);

 private:
  JsonUtil() = delete;
};
