#pragma once
// Test controls of the file functions.

#include <string>

#include "win/types.h"

namespace vxplatform {

// Makes every rename of the file at this native path (MoveFileExW without
// MOVEFILE_DELAY_UNTIL_REBOOT, MoveFileW) fail with ERROR_ACCESS_DENIED, as Windows refuses
// to move a file that the system holds. Recording a rename for the next restart still works.
void refuseFileMoves(const std::string& path);
// Lets every file be moved again.
void clearRefusedFileMoves();

// The folder that a drive letter (without case) stands for in GetDiskFreeSpaceExW; every drive is the
// file system's root until set. An empty folder restores that.
void setDriveFolder(wchar_t drive, const std::string& folder);
// Disk-space answers for queries that reach this native folder (exactly, after the drive mapping):
// the given figures instead of the file system's, or a failure with ERROR_PATH_NOT_FOUND.
void setDiskSpace(const std::string& folder, ULONGLONG freeBytesAvailable, ULONGLONG totalBytes,
                  ULONGLONG totalFreeBytes);
void setDiskSpaceFails(const std::string& folder);
// Forgets the drive folders and the disk-space answers.
void clearDiskSpace();

}  // namespace vxplatform
