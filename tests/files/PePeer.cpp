#include "PePeer.h"

#include <QJsonDocument>
#include <QProcess>

namespace petest {

QJsonObject pefileRead(const QString& path, QString* error) {
  QProcess python;
  // Debian's interpreter, which has the python3-pefile package.
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_PE_PEER_SCRIPT), path});
  if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
    return QJsonObject();
  }
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

}  // namespace petest
