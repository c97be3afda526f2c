/*
 * Fills an upgrade record from two JSON shapes and writes one of them back. parse reads a server
 * answer, where the offer sits in a nested "data" object and the root's "code" must be 200.
 * fromJson and toJson use a flat shape with the record's own keys, and fromString is fromJson with
 * a text parse in front. The reading helpers start from an empty text, 0 or false, so a field that
 * is read does not keep what the record held before.
 */
#include "framework/vexo/upgrade/VxUpgradeData.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "framework/base/Log.h"
#include "framework/utils/JsonUtil.h"

namespace {

// A text field: reset, then read leniently.
QString textOf(const QJsonObject& object, const char* key) {
  QString out;
  JsonUtil::readText(object, QLatin1String(key), out);
  return out;
}

int intOf(const QJsonObject& object, const char* key) {
  // Zero is the result if the reader leaves out untouched; in parse such a code then fails the
  // test for 200.
  int out = 0;
  JsonUtil::readInt(object, QLatin1String(key), out);
  return out;
}

bool boolOf(const QJsonObject& object, const char* key) {
  bool out = false;
  JsonUtil::readBool(object, QLatin1String(key), out);
  return out;
}

}  // namespace

VxUpgradeData::VxUpgradeData() = default;
VxUpgradeData::VxUpgradeData(const VxUpgradeData& other) = default;
VxUpgradeData::VxUpgradeData(VxUpgradeData&& other) noexcept = default;
VxUpgradeData& VxUpgradeData::operator=(const VxUpgradeData& other) = default;
VxUpgradeData& VxUpgradeData::operator=(VxUpgradeData&& other) noexcept = default;
VxUpgradeData::~VxUpgradeData() = default;

bool VxUpgradeData::parse(QString& text, VxUpgradeData* data) {
  if (!data) return false;
  if (text.isEmpty()) {
    LOG_ERROR("response data is empty, return");
    return false;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    LOG_ERROR("Doc Error!, return");
    return false;
  }
  const QJsonObject root = document.object();  // any other root reads as an empty object
  // Stored before it is tested, so a refused answer still leaves its code in data while the other
  // fields keep their earlier values.
  data->code = intOf(root, "code");
  if (data->code != 200) {
    LOG_ERROR("code is not equal 200, value = %d, return", data->code);
    return false;
  }
  const QJsonValue offer = root.value(QLatin1String("data"));
  // A missing member is undefined and an explicit null is null, and both are refused. An empty
  // object passes and gives a record without an offer, still with the result true.
  if (offer.isUndefined() || offer.isNull()) {
    LOG_ERROR("json['data'] is null, return");
    return false;
  }
  const QJsonObject fields = offer.toObject();  // empty unless "data" is an object
  data->updateType = intOf(fields, "updateType");
  data->content = textOf(fields, "content");
  data->version = textOf(fields, "version");
  data->url = textOf(fields, "url");
  data->md5 = textOf(fields, "md5");
  // This is the offer's own "code", read as text, not the root's number tested above. The flat
  // shape keeps the same value under "pid".
  data->pid = textOf(fields, "code");
  // Keeps the whole offer, including members that have no field here; a "data" that is not an
  // object is kept as "{}".
  data->originalData = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
  return true;
}

bool VxUpgradeData::fromJson(const QJsonObject& json, VxUpgradeData* data) {
  if (!data) return false;
  data->code = intOf(json, "code");
  data->msg = textOf(json, "msg");
  data->updateType = intOf(json, "updateType");
  data->content = textOf(json, "content");
  data->pid = textOf(json, "pid");
  data->version = textOf(json, "version");
  data->url = textOf(json, "url");
  data->md5 = textOf(json, "md5");
  data->downloadfilePath = textOf(json, "downloadfilePath");
  data->hotReleasefilePath = textOf(json, "hotReleasefilePath");
  data->bDownloadSuceess = boolOf(json, "bDownloadSuceess");
  data->bInstalled = boolOf(json, "bInstalled");
  data->originalData = textOf(json, "originalData");
  // False means that there is no upgrade type, not that nothing was read: the fields have been
  // overwritten by then.
  return data->updateType != 0;
}

bool VxUpgradeData::fromString(const QString& text, VxUpgradeData* data) {
  if (!data) return false;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Broken JSON leaves the record as it was, whereas valid JSON with an array at its root goes on
  // as an empty object and resets the fields.
  if (error.error != QJsonParseError::NoError) return false;
  return fromJson(document.object(), data);
}

bool VxUpgradeData::toJson(QJsonObject* out) {
  if (!out) return false;
  // The members are added to whatever out already holds, replacing equal keys. "code" is not among
  // them, so the answer's status does not travel with the flat shape.
  out->insert("msg", msg);
  out->insert("updateType", updateType);
  out->insert("content", content);
  out->insert("pid", pid);
  out->insert("version", version);
  out->insert("url", url);
  out->insert("md5", md5);
  out->insert("originalData", originalData);
  out->insert("downloadfilePath", downloadfilePath);
  out->insert("hotReleasefilePath", hotReleasefilePath);
  out->insert("bDownloadSuceess", bDownloadSuceess);
  out->insert("bInstalled", bInstalled);
  return true;
}
