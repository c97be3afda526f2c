#pragma once
// Test controls of the file functions.

#include <string>

namespace vxplatform {

// Makes every rename of the file at this native path (MoveFileExW without
// MOVEFILE_DELAY_UNTIL_REBOOT, MoveFileW) fail with ERROR_ACCESS_DENIED, as Windows refuses
// to move a file that the system holds. Recording a rename for the next restart still works.
void refuseFileMoves(const std::string& path);
// Lets every file be moved again.
void clearRefusedFileMoves();

}  // namespace vxplatform
