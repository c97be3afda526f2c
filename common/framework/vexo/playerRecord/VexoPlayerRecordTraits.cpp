/*
 * Defines how play records and progress entries are matched, overwritten and turned into and from
 * JSON. matches decides whether an incoming entry belongs to a stored one, assign copies onto it
 * and make builds a new entry. For play records toJson and fromJson are not mirror images:
 * duration and fstlvlType are read but not written, and synced records are left out. Numbers are
 * read through readJsonInt, which turns doubtful input into 0 rather than fail.
 */
#include "framework/vexo/playerRecord/VexoPlayerRecordTraits.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <climits>
#include <cmath>

VexoPlayerRecordSyncReq::VexoPlayerRecordSyncReq() = default;
VexoPlayerRecordSyncReq::VexoPlayerRecordSyncReq(const VexoPlayerRecordSyncReq& other) = default;
VexoPlayerRecordSyncReq::VexoPlayerRecordSyncReq(VexoPlayerRecordSyncReq&& other) noexcept = default;
VexoPlayerRecordSyncReq& VexoPlayerRecordSyncReq::operator=(const VexoPlayerRecordSyncReq& other) = default;
VexoPlayerRecordSyncReq& VexoPlayerRecordSyncReq::operator=(VexoPlayerRecordSyncReq&& other) noexcept = default;
VexoPlayerRecordSyncReq::~VexoPlayerRecordSyncReq() = default;

// Accepts whole numbers and decimal text within int range; anything else is 0. So 200 and "200"
// give 200, while 1.5, "1.5", true and null give 0.
int readJsonInt(const QJsonValue& value) {
  if (value.isDouble()) {
    const double d = value.toDouble();
    // Tested before the cast, because converting a double outside the int range is undefined.
    if (!std::isfinite(d) || d < static_cast<double>(INT_MIN) || d > static_cast<double>(INT_MAX)) return 0;
    const int i = static_cast<int>(d);
    // The cast drops a fraction, so 1.5 becomes 1, differs from the original and is refused.
    return static_cast<double>(i) == d ? i : 0;
  }
  if (value.isString()) {
    bool ok = false;
    const int i = value.toString().toInt(&ok, 10);
    return ok ? i : 0;
  }
  return 0;
}

namespace {

// The stored end flag: a JSON bool as it stands, a number or decimal text when non-zero.
bool readJsonFlag(const QJsonValue& value) { return value.isBool() ? value.toBool() : readJsonInt(value) != 0; }

}  // namespace

// One shared non-zero id is enough. Stored vid 5, cid 9 matches incoming vid 7, cid 9, while a pid
// of 0 on both sides does not count as a match.
bool VexoPlayerRecordTraits::matches(const Record& stored, const Record& incoming) {
  return (incoming.vid != 0 && stored.vid == incoming.vid) || (incoming.cid != 0 && stored.cid == incoming.cid) ||
         (incoming.pid != 0 && stored.pid == incoming.pid);
}

void VexoPlayerRecordTraits::assign(Record& stored, const Record& incoming) {
  stored.vid = incoming.vid;
  stored.pid = incoming.pid;
  stored.cid = incoming.cid;
  stored.sid = incoming.sid;
  stored.duration = incoming.duration;
  stored.videoType = incoming.videoType;
  stored.fstlvlType = incoming.fstlvlType;
  stored.updateTime = incoming.updateTime;
  stored.watchTime = incoming.watchTime;
  // A changed record has to be sent again, so the mark is cleared whatever the incoming record
  // says.
  stored.isSynced = false;
  // Derived here, ignoring incoming.isEnd: a watchTime of 95 with duration 90 gives true, 40 with
  // 90 gives false, and 0 with 0 gives true.
  stored.isEnd = incoming.watchTime >= incoming.duration;
}

// Goes through assign so that a new record gets the same derived flags as an overwritten one.
VexoPlayerRecordTraits::Record VexoPlayerRecordTraits::make(const Record& incoming) {
  Record record;
  assign(record, incoming);
  return record;
}

bool VexoPlayerRecordTraits::toJson(const Record& record, QByteArray& out) {
  // Returns before touching out, so a synced record adds nothing to the text.
  if (record.isSynced) return false;
  VexoJsonObjectWriter(out)
      .add("cid", record.cid)
      .add("isEnd", record.isEnd)
      .add("pid", record.pid)
      .add("sid", record.sid)
      .add("updateTime", record.updateTime)
      .add("vid", record.vid)
      .add("videoType", record.videoType)
      .add("watchTime", record.watchTime);
  return true;
}

VexoPlayerRecordTraits::Record VexoPlayerRecordTraits::fromJson(const QJsonValue& element) {
  // An element that is not an object becomes an empty one, and the numbers then read as 0.
  const QJsonObject object = element.toObject();
  Record record;
  record.vid = readJsonInt(object.value(QStringLiteral("vid")));
  record.pid = readJsonInt(object.value(QStringLiteral("pid")));
  record.cid = readJsonInt(object.value(QStringLiteral("cid")));
  record.sid = readJsonInt(object.value(QStringLiteral("sid")));
  record.duration = readJsonInt(object.value(QStringLiteral("duration")));
  record.videoType = readJsonInt(object.value(QStringLiteral("videoType")));
  record.fstlvlType = readJsonInt(object.value(QStringLiteral("fstlvlType")));
  record.updateTime = readJsonInt(object.value(QStringLiteral("updateTime")));
  record.watchTime = readJsonInt(object.value(QStringLiteral("watchTime")));
  // The text carries the end flag but not the length, so the stored flag is kept.
  record.isEnd = readJsonFlag(object.value(QStringLiteral("isEnd")));
  // Synced records are not written, so whatever is read back is still to be sent.
  record.isSynced = false;
  return record;
}

// Compares vid alone, 0 included, unlike the match of play records.
bool VexoPlayerProgressTraits::matches(const Record& stored, const Record& incoming) {
  return stored.vid == incoming.vid;
}

void VexoPlayerProgressTraits::assign(Record& stored, const Record& incoming) { stored.watchTime = incoming.watchTime; }

VexoPlayerProgressTraits::Record VexoPlayerProgressTraits::make(const Record& incoming) { return incoming; }

bool VexoPlayerProgressTraits::toJson(const Record& record, QByteArray& out) {
  VexoJsonObjectWriter(out).add("vid", record.vid).add("watchTime", record.watchTime);
  return true;
}

VexoPlayerProgressTraits::Record VexoPlayerProgressTraits::fromJson(const QJsonValue& element) {
  const QJsonObject object = element.toObject();
  Record record;
  record.vid = readJsonInt(object.value(QStringLiteral("vid")));
  record.watchTime = readJsonInt(object.value(QStringLiteral("watchTime")));
  return record;
}
