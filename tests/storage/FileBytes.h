/*
 * Whole-file read and write helpers for the storage tests; a file that can't be opened reads as
 * empty bytes.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace storagetest {

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace storagetest
