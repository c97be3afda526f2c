#pragma once

#include <QString>

#include <vector>

#include "framework/vexo/VexoListStorage.h"
#include "framework/vexo/playerRecord/VexoPlayerRecordTraits.h"
#include "framework/vxCommonGlobal.h"

// The play history not yet accepted by the service: "record.dat" in the client's "dat" folder.
class VXCOMMON_EXPORT VexoPlayerRecordStorage final : public VexoListStorage<VexoPlayerRecordTraits> {
 public:
  static VexoPlayerRecordStorage* getInstance();

  VexoPlayerRecordStorage();
  ~VexoPlayerRecordStorage() override;

  // Merges the record into the list and stores the list text. Gives the revision that the
  // changed or added records now carry.
  quint64 updateValue(const VexoPlayerRecordData& data);
  // The unsynced records as compact JSON array text; the empty text for an empty list.
  QString getPull2ServerData();
  // The same text, with the revisions of the records it holds.
  QString getPull2ServerData(std::vector<quint64>& revisions);
  // watchTime of the first record with exactly these ids; 0 when there is none.
  int getRecordTime(int vid, int cid, int pid);
  void clear(int vid, int cid, int pid);
  void clearByVid(int vid);
  void clearAll();
  void resetStatus(int vid, int cid, int pid);
  void resetAllStatus();
  // Removes the records that still carry one of these revisions (unchanged since they were
  // sent) and stores the list text when one went.
  void clearSent(const std::vector<quint64>& revisions);

 private:
  quint64 update(const VexoPlayerRecordData& data);
};
