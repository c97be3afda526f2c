#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "framework/vxCommonGlobal.h"

// The two ways in which the page bridge's modules and the notice program read a member of a JSON
// object. An absent member and a null one read alike.
class VXCOMMON_EXPORT JsonFieldRule {
 public:
  // A whole number that fits an int gives that int; otherwise a text whose base-10 value is not
  // zero gives that value; anything else (3.5, "abc", "0", true, absent, null) gives the default.
  static int toInt(const QJsonValue& value, int defaultValue);
  static int intField(const QJsonObject& object, const QString& name, int defaultValue);

  // A text as it is; a whole number within the 32-bit range as its decimal digits; any other
  // number in the "%g" form with 6 significant digits (1e+20); anything else empty.
  static QString toText(const QJsonValue& value);
  static QString textField(const QJsonObject& object, const QString& name);

 private:
  JsonFieldRule() = delete;
};
