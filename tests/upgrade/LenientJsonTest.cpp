// The three lenient readings of server and package JSON, value by value.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "framework/utils/JsonUtil.h"

namespace {

// Gives one JSON value at a time to readText, readInt and readBool and compares the outcomes with
// a table. Three helpers turn a reading into a string: the value, "-" for a refusal that left the
// caller's default alone, or a word that matches no row when the reader broke that rule. Each row
// therefore checks both the conversion and the untouched default.
const QString kKey = QStringLiteral("v");

// An object whose member "v" holds the JSON text as the parser reads it; an empty text leaves it out.
QJsonObject holder(const char* json) {
  // The value is wrapped because the document needs an object around it: 2 becomes {"v":2}.
  return *json ? QJsonDocument::fromJson(QByteArray("{\"v\":") + json + "}").object() : QJsonObject();
}

// What one reading gives: the value read, or "-" when the value does not fit and the default stayed.
QString text(const QJsonObject& o) {
  const QString kDefault = "<default>";
  QString out = kDefault;
  if (JsonUtil::readText(o, kKey, out)) return out;
  // "changed" means the reader returned false but had already written to the output.
  return out == kDefault ? "-" : "changed";
}
QString integer(const QJsonObject& o) {
  // No row holds -77, so a leftover default cannot pass for a value that was read.
  int out = -77;
  if (JsonUtil::readInt(o, kKey, out)) return QString::number(out);
  return out == -77 ? "-" : "changed";
}
QString boolean(const QJsonObject& o) {
  // A bool has no spare value to mark "untouched", so the reading runs from both defaults. For the
  // number 2 both must end as false; for 2.5 they must stay true and false.
  bool fromTrue = true, fromFalse = false;
  const bool takenA = JsonUtil::readBool(o, kKey, fromTrue);
  const bool takenB = JsonUtil::readBool(o, kKey, fromFalse);
  if (!takenA && !takenB) return fromTrue && !fromFalse ? "-" : "changed";
  if (takenA && takenB && fromTrue == fromFalse) return fromTrue ? "true" : "false";
  return "inconsistent";
}

}  // namespace

// Whole numbers within int range keep all digits as text, others get six significant digits:
// 1234567.5 reads as 1.23457e+06. Among numbers only 1 is true. The text "0" is no integer,
// although the number 0 is.
TEST(LenientJson, TextIntegerAndBooleanReadings) {
  struct Row {
    const char* json;
    const char* text;
    const char* integer;
    const char* boolean;
  } rows[] = {
      {"2", "2", "2", "false"},
      {"12345678", "12345678", "12345678", "false"},
      {"-5", "-5", "-5", "false"},
      {"1", "1", "1", "true"},
      {"0", "0", "0", "false"},
      {"1.0", "1", "1", "true"},
      {"-0.0", "0", "0", "false"},
      {"2.5", "2.5", "-", "-"},
      {"0.1234567", "0.123457", "-", "-"},
      {"1.5e10", "1.5e+10", "-", "-"},
      {"1234567.5", "1.23457e+06", "-", "-"},
      {"2147483647", "2147483647", "2147483647", "false"},
      {"-2147483648", "-2147483648", "-2147483648", "false"},
      {"2147483648", "2.14748e+09", "-", "-"},
      {"-2147483649", "-2.14748e+09", "-", "-"},
      {"1e-7", "1e-07", "-", "-"},
      {"\"abc\"", "abc", "-", "-"},
      {"\"\"", "", "-", "-"},
      {"\"4\"", "4", "4", "-"},
      {"\"-12\"", "-12", "-12", "-"},
      {"\"0\"", "0", "-", "-"},
      {"\"2.5\"", "2.5", "-", "-"},
      {"\"99999999999\"", "99999999999", "-", "-"},
      {"\"12ab\"", "12ab", "-", "-"},
      {"\"true\"", "true", "-", "-"},
      {"\"1\"", "1", "1", "-"},
      {"null", "-", "-", "-"},
      {"", "-", "-", "-"},
      {"true", "-", "-", "true"},
      {"false", "-", "-", "false"},
      {"[1]", "-", "-", "-"},
      {"[]", "-", "-", "-"},
      {"{\"a\":1}", "-", "-", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("json: ") + (*row.json ? row.json : "(missing)"));
    const QJsonObject o = holder(row.json);
    // A row with a typing error in its JSON would parse to an empty object and look like a missing
    // member; this stops it.
    if (*row.json) {
      ASSERT_TRUE(o.contains(kKey));
    }
    EXPECT_EQ(text(o).toStdString(), row.text);
    EXPECT_EQ(integer(o).toStdString(), row.integer);
    EXPECT_EQ(boolean(o).toStdString(), row.boolean);
  }
}
