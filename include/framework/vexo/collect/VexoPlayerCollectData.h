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

  // Its store (VexoListStorage): the file in the client's "dat" folder, the class and load step that its log
  // lines name, and whether a stored text that is not a JSON array gets the error line "doc error".
  static constexpr char kFileName[] = "collect.dat";
  static constexpr char kStoreName[] = "VexoPlayerCollectStorage";
  static constexpr char kLoadName[] = "initList4CollectData";
  static constexpr bool kLogBadText = false;
};

using VexoPlayerCollectList = VexoRecordList<VexoPlayerCollectTraits>;
