/*
 * Supplies the PE tests with file helpers and with a second opinion on an image, by running a
 * Python script on it and parsing the JSON it prints.
 */
#include "PePeer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace petest {

QByteArray toBytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QString PeFileTest::save(const QString& name, const QByteArray& content) {
  const QString path = root() + "/" + name;
  QFile f(path);
  // A function that returns a value cannot use ASSERT_TRUE, so the path is returned even after a
  // failed open.
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
  return path;
}

QByteArray PeFileTest::read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QJsonObject pefileRead(const QString& path, QString* error) {
  QProcess python;
  // Debian's interpreter, which has the python3-pefile package.
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_PE_PEER_SCRIPT), path});
  // A start failure, a run over 60 seconds, a crash and a nonzero exit code all count as errors.
  if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
    if (error) *error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
    return QJsonObject();
  }
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

}  // namespace petest
