#pragma once

#include <QString>

#include "framework/vxCommonGlobal.h"

class QJsonValue;

// One play record: a watched item with its position, length and time of the last change.
struct VXCOMMON_EXPORT VexoPlayerRecordData {
  int vid = 0;
  int pid = 0;
  int cid = 0;
  int sid = 0;
  int duration = 0;
  int videoType = 0;
  int fstlvlType = 0;
  int updateTime = 0;  // seconds since 1970, low 32 bits
  int watchTime = 0;
  int from = 7;
  bool isEnd = false;
  bool isSynced = false;  // accepted by the service: left out of the list text
};

// The last play position of one video.
struct VXCOMMON_EXPORT VexoPlayerProgressData {
  int vid = 0;
  int watchTime = 0;
};

// What the play-history facade hands to the sync: the list text and the source code. The
// user, version and ticket are read afresh at every sending; the other texts are not used.
struct VXCOMMON_EXPORT VexoPlayerRecordSyncReq {
  VexoPlayerRecordSyncReq();
  VexoPlayerRecordSyncReq(const VexoPlayerRecordSyncReq& other);
  VexoPlayerRecordSyncReq(VexoPlayerRecordSyncReq&& other) noexcept;
  VexoPlayerRecordSyncReq& operator=(const VexoPlayerRecordSyncReq& other);
  VexoPlayerRecordSyncReq& operator=(VexoPlayerRecordSyncReq&& other) noexcept;
  ~VexoPlayerRecordSyncReq();

  QString uid;
  QString version;
  int from = 7;
  QString playList;
  QString ticket;
  QString platform;
  QString channel;
};

// Reads a JSON value as a 32-bit int: a whole number in range gives itself, a decimal text
// gives its value, anything else (null, fractions, out of range, bool, array, object) 0.
VXCOMMON_EXPORT int readJsonInt(const QJsonValue& value);
