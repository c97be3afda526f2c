#pragma once
// Shared by the play-record tests: a record by its ids and readable texts in failure messages.

#include <QString>

#include <ostream>

#include "framework/vexo/playerRecord/VexoPlayerRecordData.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace playrecordtest {

inline VexoPlayerRecordData rec(int vid, int cid, int pid, int watchTime = 0, int duration = 100) {
  VexoPlayerRecordData d;
  d.vid = vid;
  d.cid = cid;
  d.pid = pid;
  d.watchTime = watchTime;
  d.duration = duration;
  return d;
}

}  // namespace playrecordtest
