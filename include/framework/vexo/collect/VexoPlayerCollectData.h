#pragma once

#include <QByteArray>
#include <QString>

#include "framework/vexo/VexoRecordList.h"
#include "framework/vxCommonGlobal.h"

class QJsonValue;

// One favourite video.
struct VXCOMMON_EXPORT VexoPlayerCollectData {
  int vid = 0;
  int pid = 0;
  QString createTime;
  int vType = 0;
  bool isSynced = false;  // not stored; every store and refresh clears it
};

// Rules of the favourites list: a favourite is the same one when both vid and pid are equal; it
// is written with its four keys in ascending order.
struct VXCOMMON_EXPORT VexoPlayerCollectTraits {
  using Record = VexoPlayerCollectData;
  static bool matches(const Record& stored, const Record& incoming);
  static void assign(Record& stored, const Record& incoming);
  static Record make(const Record& incoming);
  static bool toJson(const Record& record, QByteArray& out);
  static Record fromJson(const QJsonValue& element);
};

using VexoPlayerCollectList = VexoRecordList<VexoPlayerCollectTraits>;
