#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <spdlog/spdlog.h>

#include "framework/base/Log.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"

namespace vxtest {

// A fresh platform root with the log written to "logs/test.log" in its data folder.
class LoggedTest : public PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    spdlog::drop_all();
    Log::getInstance().init("test", L"logs/test.log");
  }
  void TearDown() override {
    spdlog::drop_all();
    PlatformRootTest::TearDown();
  }

  QList<QByteArray> logLines() const {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    QFile f(data + "logs/test.log");
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> out = f.readAll().split('\n');
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
  }
  // Lines at that level from that method whose message is exactly text.
  int countLines(const char* level, const char* method, const QByteArray& text) const {
    int n = 0;
    for (const QByteArray& line : logLines()) {
      if (line.contains(QByteArray("] [") + level + "] [" + method + ":") && line.endsWith("] " + text + "\r")) ++n;
    }
    return n;
  }
};

}  // namespace vxtest
