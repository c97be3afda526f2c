#include "framework/vexo/upgrade/VexoUpgradeFileUnZipTask.h"

#include <QJsonObject>

#include "framework/base/GlobalObserver.h"
#include "framework/base/Log.h"

VexoUpgradeFileUnZipTask::VexoUpgradeFileUnZipTask() : QObject(nullptr) {}

VexoUpgradeFileUnZipTask::~VexoUpgradeFileUnZipTask() = default;

void VexoUpgradeFileUnZipTask::exec(const QString& packagePath, const QString& releaseFolder) {
  LOG_INFO("------------------------start exec------------------------");
  // The unpack through the packaging tool is not part of this build yet: every package fails.
  LOG_ERROR("hot update unpack unavailable, package = %s, folder = %s", packagePath.toUtf8().constData(),
            releaseFolder.toUtf8().constData());
  GlobalObserver::getInstance()->notify(Evt_UnzipComplete, true, Q_ARG(bool, false), Q_ARG(QJsonObject, QJsonObject()));
}
