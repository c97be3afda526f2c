#pragma once

#include <QString>
#include <vector>

#include "framework/vexo/VexoListStorage.h"
#include "framework/vexo/collect/VexoPlayerCollectData.h"
#include "framework/vxCommonGlobal.h"

// The favourites kept while nobody is logged in: "collect.dat" in the client's "dat" folder.
class VXCOMMON_EXPORT VexoPlayerCollectStorage final : public VexoListStorage<VexoPlayerCollectTraits> {
 public:
  VexoPlayerCollectStorage();
  ~VexoPlayerCollectStorage() override;

  // Adds the favourite, or refreshes the one with the same vid and pid, and stores the list.
  void updateValue(const VexoPlayerCollectData& data);
  // Whether a favourite has this non-zero vid or this non-zero pid.
  bool isContainsCollect(int vid, int pid);
  // Removes the first favourite that isContainsCollect would find, then stores the list.
  void clearOne(int vid, int pid);
  void clearAll();
  // The list as compact JSON array text; the empty text for an empty list.
  QString getPull2ServerData();
  // The same text, with the revisions of the favourites it holds.
  QString getPull2ServerData(std::vector<quint64>& revisions);
  // Removes the favourites still unchanged since they were taken with these revisions, and
  // stores the list when one went.
  void clearSent(const std::vector<quint64>& revisions);

 private:
  void update(const VexoPlayerCollectData& data);
};
