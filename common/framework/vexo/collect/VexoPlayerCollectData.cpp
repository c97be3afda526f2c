/*
 * Tells a favourites list how to treat its records: when two are the same one, what a repeat
 * changes, and how a record goes to JSON and back. A repeat and a new record pass through the same
 * assignment, so both end up marked as not synced. That mark is not written out, so a record read
 * back starts unsynced too.
 */
#include "framework/vexo/collect/VexoPlayerCollectData.h"

#include <QJsonObject>
#include <QJsonValue>

#include "framework/vexo/playerRecord/VexoPlayerRecordData.h"

namespace {

// A string as it stands, a number as "%g" writes it (six significant digits), else empty.
QString readJsonText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  // 123456 stays "123456", while 1234567 comes out as "1.23457e+06".
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 6);
  return QString();
}

}  // namespace

bool VexoPlayerCollectTraits::matches(const Record& stored, const Record& incoming) {
  // Both ids must agree: vid 5 with pid 0 and vid 5 with pid 9 are two favourites.
  return stored.vid == incoming.vid && stored.pid == incoming.pid;
}

void VexoPlayerCollectTraits::assign(Record& stored, const Record& incoming) {
  stored.createTime = incoming.createTime;
  stored.vType = incoming.vType;
  stored.isSynced = false;
}

VexoPlayerCollectTraits::Record VexoPlayerCollectTraits::make(const Record& incoming) {
  Record record;
  record.vid = incoming.vid;
  record.pid = incoming.pid;
  assign(record, incoming);
  return record;
}

bool VexoPlayerCollectTraits::toJson(const Record& record, QByteArray& out) {
  VexoJsonObjectWriter(out)
      .add("createTime", record.createTime)
      .add("pid", record.pid)
      .add("vType", record.vType)
      .add("vid", record.vid);
  return true;
}

VexoPlayerCollectTraits::Record VexoPlayerCollectTraits::fromJson(const QJsonValue& element) {
  const QJsonObject object = element.toObject();
  Record record;
  record.vid = readJsonInt(object.value(QStringLiteral("vid")));
  record.pid = readJsonInt(object.value(QStringLiteral("pid")));
  record.vType = readJsonInt(object.value(QStringLiteral("vType")));
  record.createTime = readJsonText(object.value(QStringLiteral("createTime")));
  record.isSynced = false;
  return record;
}
