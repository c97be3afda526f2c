#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <spdlog/spdlog.h>
#include <string>
#include <utility>

#include "framework/base/Log.h"
#include "framework/vexo/VexoAppUtil.h"
#include "support/TestEnv.h"

namespace vxtest {

// A fresh platform root with the log written to "logs/test.log" in its data folder.
class LoggedTest : public PlatformRootTest {
 protected:
  LoggedTest() = default;
  // Lines carry the logger's name; "test" unless given here.
  explicit LoggedTest(std::string loggerName) : m_loggerName(std::move(loggerName)) {}

  void SetUp() override {
    PlatformRootTest::SetUp();
    spdlog::drop_all();
    Log::getInstance().init(m_loggerName, L"logs/test.log");
  }
  void TearDown() override {
    spdlog::drop_all();
    PlatformRootTest::TearDown();
  }

  // The whole log as written so far; empty when there is none.
  QByteArray logText() const {
    QString data;
    VexoAppUtil::getAppDataPath(data);
    QFile f(data + "logs/test.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QList<QByteArray> logLines() const {
    QList<QByteArray> out = logText().split('\n');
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

 private:
  std::string m_loggerName = "test";
};

}  // namespace vxtest
