#pragma once
// Whole-file reads and writes of the update tests.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include "../storage/FileBytes.h"

namespace upgradetest {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path) { return storagetest::readAll(path); }

// Writes the file, making its folder first.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(storagetest::writeAll(path, bytes)) << path.toStdString();
}

// Packs `res` (name -> content, below "res/") with a packet.xml into a hot-update package with the packaging
// tool's -p job; the tree and packet.xml are written below `work`.
inline void packHotUpdate(const QString& tool, const QString& work, const QMap<QString, QByteArray>& res,
                          const QString& package) {
  const QString tree = work + "/build";
  for (auto it = res.begin(); it != res.end(); ++it) writeFile(tree + "/res/" + it.key(), it.value());
  writeFile(work + "/packet.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<packet>
  <app ver="1.0.0" />
  <res ver="1.0.0" />
  <pid pid="0" />
  <file>
    <item path="res" fileflag="4" />
  </file>
</packet>
)");
  QDir().mkpath(QFileInfo(package).absolutePath());
  QProcess process;
  process.start(tool, {"-p", "--op", package, "--rp", tree + "/", "--xp", work + "/packet.xml", "--av", "6.8.2.1001"});
  EXPECT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardOutput().toStdString();
}

}  // namespace upgradetest
