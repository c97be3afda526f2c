#pragma once
// Whole-file reads and writes of the update tests.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "../storage/FileBytes.h"

namespace upgradetest {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path) { return storagetest::readAll(path); }

// Writes the file, making its folder first.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(storagetest::writeAll(path, bytes)) << path.toStdString();
}

}  // namespace upgradetest
