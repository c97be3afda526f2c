#pragma once

#include <QByteArray>
#include <QJsonValue>

#include "framework/vexo/VexoRecordList.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordData.h"
#include "framework/vxCommonGlobal.h"

// Rules of the play records list: a record matches on any non-zero id it shares, keeps its own
// `from`, derives `isEnd`, and is written with eight keys while not synced.
struct VXCOMMON_EXPORT VexoPlayerRecordTraits {
  using Record = VexoPlayerRecordData;
  static bool matches(const Record& stored, const Record& incoming);
  static void assign(Record& stored, const Record& incoming);
  static Record make(const Record& incoming);
  static bool toJson(const Record& record, QByteArray& out);
  static Record fromJson(const QJsonValue& element);

  // Its store (VexoListStorage): the file in the client's "dat" folder, the class and load step that its log
  // lines name, and whether a stored text that is not a JSON array gets the error line "doc error".
  static constexpr char kFileName[] = "record.dat";
  static constexpr char kStoreName[] = "VexoPlayerRecordStorage";
  static constexpr char kLoadName[] = "initList4RecordData";
  static constexpr bool kLogBadText = true;
};

// Rules of the progress list: one position per vid (zero included).
struct VXCOMMON_EXPORT VexoPlayerProgressTraits {
  using Record = VexoPlayerProgressData;
  static bool matches(const Record& stored, const Record& incoming);
  static void assign(Record& stored, const Record& incoming);
  static Record make(const Record& incoming);
  static bool toJson(const Record& record, QByteArray& out);
  static Record fromJson(const QJsonValue& element);

  // Its store (VexoListStorage): the file in the client's "dat" folder, the class and load step that its log
  // lines name, and whether a stored text that is not a JSON array gets the error line "doc error".
  static constexpr char kFileName[] = "progress.dat";
  static constexpr char kStoreName[] = "VexoPlayerProgressStorage";
  static constexpr char kLoadName[] = "initList4ProgressData";
  static constexpr bool kLogBadText = true;
};

using VexoPlayerRecordList = VexoRecordList<VexoPlayerRecordTraits>;
using VexoPlayerProgressList = VexoRecordList<VexoPlayerProgressTraits>;
