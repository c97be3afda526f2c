// The update record: the update-check answer, the record's own JSON form and its text form.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "framework/vexo/upgrade/VxUpgradeData.h"
#include "support/LogCapture.h"

namespace {

// Every field as "name=value", for comparisons that show what differs.
QStringList fields(const VxUpgradeData& d) {
  // The order matters. The tests compare two lists index by index, and JsonFormRoundTrip replaces
  // entry 0 because it is the code.
  return {"code=" + QString::number(d.code),
          "msg=" + d.msg,
          "updateType=" + QString::number(d.updateType),
          "content=" + d.content,
          "pid=" + d.pid,
          "version=" + d.version,
          "url=" + d.url,
          "md5=" + d.md5,
          "originalData=" + d.originalData,
          "downloadfilePath=" + d.downloadfilePath,
          "hotReleasefilePath=" + d.hotReleasefilePath,
          QString("bDownloadSuceess=") + (d.bDownloadSuceess ? "1" : "0"),
          QString("bInstalled=") + (d.bInstalled ? "1" : "0")};
}

// A record with every field away from its default.
VxUpgradeData filled() {
  // The numbers are -1 and the flags true, so a field that was reset to its default differs from
  // one that was never touched.
  VxUpgradeData d;
  d.code = -1;
  d.msg = "m";
  d.updateType = -1;
  d.content = "old content";
  d.pid = "old pid";
  d.version = "old version";
  d.url = "old url";
  d.md5 = "old md5";
  d.originalData = "old data";
  d.downloadfilePath = "/old/path";
  d.hotReleasefilePath = "/old/release";
  d.bDownloadSuceess = true;
  d.bInstalled = true;
  return d;
}

class UpgradeDataTest : public vxtest::LoggedTest {};

}  // namespace

// The outer "code" decides whether the answer counts. The "code" inside "data" becomes the
// record's pid, while a "pid" there is ignored. originalData is "data" written back compactly,
// with the keys in QJsonObject's sorted order.
TEST_F(UpgradeDataTest, ParseAnswers) {
  struct Row {
    const char* name;
    const char* answer;
    bool ok;
    QStringList changed;  // fields that differ from filled() afterwards
    const char* error;    // the error line, or nullptr
  } rows[] = {
      {"offer",
       R"({"code":200,"msg":"x","data":{"updateType":2,"content":"c","version":"1.2.3","url":"http://h/a.exe","md5":"AB","code":"p7","pid":"ignored"}})",
       true,
       {"code=200", "updateType=2", "content=c", "pid=p7", "version=1.2.3", "url=http://h/a.exe", "md5=AB",
        R"(originalData={"code":"p7","content":"c","md5":"AB","pid":"ignored","updateType":2,"url":"http://h/a.exe","version":"1.2.3"})"},
       nullptr},
      {"code as text",
       R"({"code":"200","data":{}})",
       true,
       {"code=200", "updateType=0", "content=", "pid=", "version=", "url=", "md5=", "originalData={}"},
       nullptr},
      {"code 200.5", R"({"code":200.5,"data":{}})", false, {"code=0"}, "code is not equal 200, value = 0, return"},
      {"code 404", R"({"code":404,"data":{}})", false, {"code=404"}, "code is not equal 200, value = 404, return"},
      {"no data", R"({"code":200})", false, {"code=200"}, "json['data'] is null, return"},
      {"null data", R"({"code":200,"data":null})", false, {"code=200"}, "json['data'] is null, return"},
      {"data a string",
       R"({"code":200,"data":"offer"})",
       true,
       {"code=200", "updateType=0", "content=", "pid=", "version=", "url=", "md5=", "originalData={}"},
       nullptr},
      {"kind as text, numbers as text",
       R"({"code":200,"data":{"updateType":"4","version":2.5,"code":1001}})",
       true,
       {"code=200", "updateType=4", "content=", "pid=1001", "version=2.5",
        "url=", "md5=", R"(originalData={"code":1001,"updateType":"4","version":2.5})"},
       nullptr},
      {"fractional kind, large versions",
       R"({"code":200,"data":{"updateType":4.5,"version":12345678}})",
       true,
       {"code=200", "updateType=0", "content=", "pid=", "version=12345678",
        "url=", "md5=", R"(originalData={"updateType":4.5,"version":12345678})"},
       nullptr},
      {"version with a fraction",
       R"({"code":200,"data":{"version":1234567.5}})",
       true,
       {"code=200", "updateType=0", "content=", "pid=", "version=1.23457e+06",
        "url=", "md5=", R"(originalData={"version":1234567.5})"},
       nullptr},
      {"empty text", "", false, {}, "response data is empty, return"},
      {"not JSON", "{\"code\":200,", false, {}, "Doc Error!, return"},
      {"an array", R"([{"code":200}])", false, {"code=0"}, "code is not equal 200, value = 0, return"},
  };
  // All rows are measured against this one list, since each starts from an equal record.
  const QStringList before = fields(filled());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VxUpgradeData d = filled();
    QString answer = QString::fromUtf8(row.answer);
    // The log keeps growing over the rows, and some rows expect the same line, such as the two
    // about missing data. So the count is taken before the call and must rise by exactly one.
    const int seen = row.error ? countLines("error", "VxUpgradeData::parse", row.error) : 0;
    EXPECT_EQ(VxUpgradeData::parse(answer, &d), row.ok);
    QStringList changed;
    const QStringList after = fields(d);
    for (int i = 0; i < after.size(); ++i) {
      if (after[i] != before[i]) changed << after[i];
    }
    // The comparison also covers what is not listed. In the "offer" row msg stays "m" although the
    // answer has "x", and the file paths and flags survive every row. A rejected answer changes
    // the code at most.
    EXPECT_EQ(changed, row.changed);
    if (row.error) {
      EXPECT_EQ(countLines("error", "VxUpgradeData::parse", row.error), seen + 1);
    }
  }
}

// Unlike parse, fromJson puts absent or unfitting fields back to their defaults. The return value
// follows the kind: with updateType 0 the version is still read, yet the result is false.
TEST_F(UpgradeDataTest, FromJsonResetsEveryField) {
  struct Row {
    const char* name;
    const char* json;
    bool result;
    QStringList set;  // fields away from their defaults afterwards
  } rows[] = {
      {"kind 0, number version", R"({"updateType":0,"version":1.0})", false, {"version=1"}},
      {"kind only", R"({"updateType":2})", true, {"updateType=2"}},
      {"kind as text", R"({"updateType":"3","code":"200"})", true, {"code=200", "updateType=3"}},
      {"flag 1",
       R"({"updateType":1,"bDownloadSuceess":1,"bInstalled":true})",
       true,
       {"updateType=1", "bDownloadSuceess=1", "bInstalled=1"}},
      {"flag 2", R"({"updateType":1,"bDownloadSuceess":2})", true, {"updateType=1"}},
      {"flag as text", R"({"updateType":1,"bDownloadSuceess":"true"})", true, {"updateType=1"}},
      {"wrong kinds", R"({"updateType":[4],"msg":{},"url":null,"md5":false})", false, {}},
  };
  // The yardstick here is a default record, not filled(), because fields missing from the JSON
  // must end at their defaults.
  const QStringList defaults = fields(VxUpgradeData());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from old values in every field exposes any field that fromJson forgets to reset.
    VxUpgradeData d = filled();
    EXPECT_EQ(VxUpgradeData::fromJson(QJsonDocument::fromJson(row.json).object(), &d), row.result);
    QStringList set;
    const QStringList after = fields(d);
    for (int i = 0; i < after.size(); ++i) {
      if (after[i] != defaults[i]) set << after[i];
    }
    EXPECT_EQ(set, row.set);
  }
  // The description itself is acceptable, so false can only come from the null target.
  EXPECT_FALSE(VxUpgradeData::fromJson(QJsonObject{{"updateType", 2}}, nullptr));
}

TEST_F(UpgradeDataTest, JsonFormRoundTrip) {
  VxUpgradeData d = filled();
  d.code = 200;
  d.updateType = 4;
  // The two flags now differ, so a mix-up between them would show in the round trip.
  d.bInstalled = false;
  d.originalData = R"({"a":1})";

  QJsonObject plain;
  ASSERT_TRUE(d.toJson(&plain));
  // toJson leaves the code out, which is why the record read back below has code 0.
  EXPECT_FALSE(plain.contains("code"));
  EXPECT_TRUE(plain.value("updateType").isDouble());
  EXPECT_TRUE(plain.value("bDownloadSuceess").isBool());
  EXPECT_EQ(plain.value("originalData").toString(), R"({"a":1})");
  // The 13 fields of the record less the code.
  EXPECT_EQ(plain.size(), 12);

  VxUpgradeData back;
  EXPECT_TRUE(VxUpgradeData::fromJson(plain, &back));
  QStringList expected = fields(d);
  expected[0] = "code=0";  // toJson writes no code
  EXPECT_EQ(fields(back), expected);

  // A code already in the object stays and comes back.
  QJsonObject withCode{{"code", 200}, {"msg", "replaced"}};
  ASSERT_TRUE(d.toJson(&withCode));
  // toJson overwrites the members it knows, here "replaced", and leaves others such as the code in
  // place.
  EXPECT_EQ(withCode.value("msg").toString(), "m");
  VxUpgradeData again;
  // This round also passes through text, so it covers the printed form as well as the object.
  EXPECT_TRUE(VxUpgradeData::fromString(QString::fromUtf8(QJsonDocument(withCode).toJson()), &again));
  EXPECT_EQ(fields(again), fields(d));

  EXPECT_FALSE(d.toJson(nullptr));
}

TEST_F(UpgradeDataTest, FromStringText) {
  VxUpgradeData d = filled();
  // Text that does not parse is refused before the record is touched, unlike the array below,
  // which parses and then resets everything.
  EXPECT_FALSE(VxUpgradeData::fromString("not json", &d));
  EXPECT_EQ(fields(d), fields(filled()));  // untouched

  EXPECT_FALSE(VxUpgradeData::fromString(R"([{"updateType":2}])", &d));
  EXPECT_EQ(fields(d), fields(VxUpgradeData()));  // an array reads as an empty object

  // The record was emptied by the array just above, so "u" can only come from this text.
  EXPECT_TRUE(VxUpgradeData::fromString(R"({"updateType":2,"url":"u"})", &d));
  EXPECT_EQ(d.url, "u");
  EXPECT_FALSE(VxUpgradeData::fromString(R"({"updateType":2})", nullptr));
}
