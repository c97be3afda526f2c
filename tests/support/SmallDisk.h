#pragma once
// A real full file system for tests: a size-limited tmpfs mounted on a fresh folder for the life of the object
// and unmounted when it goes (also when the test fails). Mounting needs root; a test that is not root runs itself
// again in a private user and mount namespace (`unshare -rm`), where it is; a test that can do neither is skipped
// and says why (as root, who can always mount one, it fails).
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "support/Conditions.h"

namespace vxtest {

class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // The test ran in a namespace of its own and its result counts there: the caller returns at once.
  bool ranElsewhere() const { return m_ranElsewhere; }
  bool mounted() const { return m_mounted; }
  // Why no disk could be had.
  QString reason() const { return m_reason; }
  // The mounted folder (no trailing separator).
  QString path() const;

  // Takes every free byte with a filler file; true when not one more byte can be written.
  bool fill();
  // Gives the filler's space back.
  void release();

 private:
  std::unique_ptr<QTemporaryDir> m_dir;
  bool m_mounted = false;
  bool m_ranElsewhere = false;
  QString m_reason;
};

}  // namespace vxtest

// Declares `disk` of that size; returns from the test when it ran in its own namespace, skips it when no disk
// can be had (fails instead as root, who can always mount one).
#define VX_SMALL_DISK(disk, bytes)                   \
  vxtest::SmallDisk disk(bytes);                     \
  if (disk.ranElsewhere()) return;                   \
  VX_REQUIRE(disk.mounted(), true, disk.reason().toStdString())
