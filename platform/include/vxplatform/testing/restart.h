#pragma once
// The journal of file operations waiting for the next restart (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT). It lives below the platform root.

#include <string>
#include <vector>

namespace vxplatform {

struct PendingFileOperation {
  std::string source;  // native path
  std::string target;  // empty: delete the source
  bool replaceExisting = false;
};

// The journal's file.
std::string pendingOperationsFile();
// The operations in the order they were recorded.
std::vector<PendingFileOperation> pendingFileOperations();
// Carries the operations out as a restart would, then empties the journal. Returns how
// many of them succeeded.
int runPendingFileOperations();

}  // namespace vxplatform
