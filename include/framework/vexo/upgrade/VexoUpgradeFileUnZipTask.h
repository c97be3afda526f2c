#pragma once

#include <QObject>
#include <QString>

#include "framework/vxCommonGlobal.h"

// Raised on the library's bus when a hot-update unpack has ended, with the arguments "bool" (success) and
// "QJsonObject" (the package's description, empty after an early failure); always queued.
static const QString Evt_UnzipComplete = QString::fromUtf8("Evt_UnzipComplete");

// Unpacks a hot-update package into its release folder and copies it into the client's data folder.
class VXCOMMON_EXPORT VexoUpgradeFileUnZipTask : public QObject {
  Q_OBJECT

 public:
  VexoUpgradeFileUnZipTask();
  ~VexoUpgradeFileUnZipTask() override;

  // Runs to its end before it returns; the outcome is the bus event Evt_UnzipComplete.
  void exec(const QString& packagePath, const QString& releaseFolder);
};
