#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include "framework/vxCommonGlobal.h"

struct lua_State;

enum class LuaTaskState : int {
  Created = 0,
  LoadFailed = 1,
  Prepared = 2,
  Running = 3,
  CallFailed = 4,
  Finished = 5,
};

// Runs a condition script once: compiles it on construction, then call() runs it and one of
// its global functions and converts the returned value. The script gets the base, string,
// table, math and utf8 libraries only, and is stopped with an error when one call runs
// longer than a second.
class VXCOMMON_EXPORT LuaTask : public QObject {
  Q_OBJECT

 public:
  LuaTask(const QString& name, const QString& code);
  ~LuaTask() override;

  // The type of result on entry (int, double, string or bool) chooses the conversion.
  LuaTaskState call(QString method, QList<QVariant> args, QVariant& result);
  LuaTaskState getState();

 private:
  QString m_code;
  lua_State* m_lua = nullptr;
  QString m_name;
  LuaTaskState m_state = LuaTaskState::Created;
  qint64 m_deadline = 0;
};
