/*
 * Runs one piece of Lua source in an interpreter state of its own, with few libraries and a time
 * limit. The constructor compiles the source and leaves the chunk on the Lua stack; call() runs
 * it, then a named function if one is given, and turns the last result into the type the caller
 * asked for. m_state guards the order: only a Prepared task can be called, and call() never sets
 * it back, so a task runs once. The count hook reads m_deadline through a pointer in the state's
 * extra space.
 */
#include "framework/LuaTask/LuaTask.h"

#include <QByteArray>
#include <QDateTime>
#include <chrono>

#include <lua.hpp>

#include "framework/base/Log.h"

namespace {

// Longest time the script and its function may run in one call; checked every 1000 instructions.
constexpr int kRunTimeLimitMs = 1000;
constexpr int kHookInstructions = 1000;

// A steady clock, so setting the system time neither shortens nor extends the limit.
qint64 steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// load() with text chunks only: a binary chunk is not checked by the virtual machine.
int loadTextOnly(lua_State* L) {
  // load takes chunk, name, mode and environment. Missing arguments are filled up to the mode
  // only: an environment passed as nil would count as given. So load(s) becomes load(s, nil, "t"),
  // and a fourth argument stays in place.
  int n = lua_gettop(L);
  if (n < 3) {
    lua_settop(L, 3);
    n = 3;
  }
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  // The original load, kept as the upvalue, goes below its arguments. After the call only its
  // results are on the stack, so the top is their number.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

// The libraries a condition script may use; nothing that reaches files, processes or the host.
void openSafeLibraries(lua_State* L) {
  static const luaL_Reg libs[] = {
      {LUA_GNAME, luaopen_base},        {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_MATHLIBNAME, luaopen_math},  {LUA_UTF8LIBNAME, luaopen_utf8},
  };
  for (const luaL_Reg& lib : libs) {
    // The 1 also sets the library as a global; the copy left on the stack is popped.
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  // The base library brings these two, which read files, so they are removed once it is open.
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_getglobal(L, "load");
  lua_pushcclosure(L, loadTextOnly, 1);
  lua_setglobal(L, "load");
}

// Stops a script that runs past the deadline kept in the state's extra space.
void stopWhenLate(lua_State* L, lua_Debug*) {
  // The extra space holds the address of m_deadline, not its value, so call() can set a new
  // deadline without touching the state.
  const qint64 deadline = **static_cast<qint64**>(lua_getextraspace(L));
  if (steadyMs() < deadline) return;
  // From now on every instruction fails, so a script that catches the error cannot go on.
  lua_sethook(L, stopWhenLate, LUA_MASKCOUNT, 1);
  // Does not return: it unwinds to the lua_pcall in call(), which then reports a failure.
  luaL_error(L, "script stopped: it ran longer than %d ms", kRunTimeLimitMs);
}

// Reads the error value on top of the stack without popping it. It need not be text: error({})
// gives "(error object is a table)". The bytes are copied, so they outlive the pop.
QByteArray errorText(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  return text ? QByteArray(text) : QByteArray("(error object is a ") + luaL_typename(L, -1) + ")";
}

}  // namespace

LuaTask::LuaTask(const QString& name, const QString& code) : QObject(nullptr) {
  const qint64 start = QDateTime::currentMSecsSinceEpoch();
  m_state = LuaTaskState::Created;
  m_code = code;
  m_lua = luaL_newstate();
  m_name = name;
  if (!m_lua) {
    LOG_INFO("Failed to load Lua code: %s", "cannot create the Lua state");
    m_state = LuaTaskState::LoadFailed;
  } else {
    *static_cast<qint64**>(lua_getextraspace(m_lua)) = &m_deadline;
    openSafeLibraries(m_lua);
    const QByteArray source = m_code.toUtf8();
    // Compiles without running. On success the chunk stays on top of the stack, where call()
    // expects it.
    if (luaL_loadbufferx(m_lua, source.constData(), static_cast<size_t>(source.size()), "condition_code", "t") !=
        LUA_OK) {
      LOG_INFO("Failed to load Lua code: %s", errorText(m_lua).constData());
      m_state = LuaTaskState::LoadFailed;
    } else {
      m_state = LuaTaskState::Prepared;
    }
  }
  LOG_INFO("instruct, time: %d", static_cast<int>(QDateTime::currentMSecsSinceEpoch() - start));
}

LuaTask::~LuaTask() {
  if (m_lua) {
    lua_close(m_lua);
    m_lua = nullptr;
  }
  LOG_INFO("task destory, name=%s", m_name.toUtf8().constData());
}

// The type that result has on entry selects the conversion. Int and Double both come back as a
// double.
LuaTaskState LuaTask::call(QString method, QList<QVariant> args, QVariant& result) {
  if (m_state != LuaTaskState::Prepared) {
    LOG_INFO("current Task Not Perpared!");
    return m_state;
  }
  const qint64 start = QDateTime::currentMSecsSinceEpoch();
  LOG_INFO("call");
  m_state = LuaTaskState::Running;

  // One deadline covers both runs: if the chunk takes 700 ms, the function has about 300 ms left.
  m_deadline = steadyMs() + kRunTimeLimitMs;
  lua_sethook(m_lua, stopWhenLate, LUA_MASKCOUNT, kHookInstructions);
  // The chunk must run first, because running it is what defines the global functions looked up
  // below.
  int status = lua_pcall(m_lua, 0, LUA_MULTRET, 0);
  if (status == LUA_OK && !method.isEmpty()) {
    const QByteArray methodName = method.toUtf8();
    LOG_INFO("push method %s", methodName.constData());
    // An unknown name pushes nil, and calling that fails in lua_pcall, so the task ends as
    // CallFailed.
    lua_getglobal(m_lua, methodName.constData());
    for (const QVariant& arg : args) {
      switch (static_cast<int>(arg.type())) {
        case QMetaType::Int:
        case QMetaType::Double:
          lua_pushnumber(m_lua, arg.toInt());
          break;
        case QMetaType::QString:
          lua_pushstring(m_lua, arg.toString().toUtf8().constData());
          break;
        case QMetaType::Bool:
          lua_pushboolean(m_lua, arg.toBool() ? 1 : 0);
          break;
        default:
          // Keeps the positions of the later arguments.
          lua_pushnil(m_lua);
          break;
      }
    }
    status = lua_pcall(m_lua, args.size(), LUA_MULTRET, 0);
  }
  // Done before the status is checked, so the hook is gone after success and failure alike.
  lua_sethook(m_lua, nullptr, 0, 0);
  if (status != LUA_OK) {
    LOG_INFO("Failed to execute Lua code: %s", errorText(m_lua).constData());
    lua_pop(m_lua, 1);
    m_state = LuaTaskState::CallFailed;
    return m_state;
  }
  LOG_INFO("call finished, cost Time: %d", static_cast<int>(QDateTime::currentMSecsSinceEpoch() - start));

  // Nothing returned reads as nil.
  if (lua_gettop(m_lua) == 0) lua_pushnil(m_lua);
  switch (static_cast<int>(result.type())) {
    case QMetaType::Int:
    case QMetaType::Double: {
      // The top of the stack is the last value returned: "return 1, 2" gives 2. A value that is no
      // number, nil included, reads as 0.
      const double value = lua_tonumberx(m_lua, -1, nullptr);
      result = QVariant(value);
      lua_pop(m_lua, 1);
      m_state = LuaTaskState::Finished;
      LOG_INFO("Lua code return %.3f", value);
      break;
    }
    case QMetaType::QString: {
      size_t length = 0;
      // The text belongs to Lua, so it is copied before the pop. A number is converted to text;
      // nil, a boolean or a table gives an empty string.
      const char* text = lua_tolstring(m_lua, -1, &length);
      result = text ? QString::fromUtf8(text, static_cast<int>(length)) : QString();
      lua_pop(m_lua, 1);
      m_state = LuaTaskState::Finished;
      LOG_INFO("Lua code return %s", result.toString().toUtf8().constData());
      break;
    }
    case QMetaType::Bool: {
      // Lua's own rule: only nil and false are false, so 0 and "" give true.
      const bool value = lua_toboolean(m_lua, -1) != 0;
      result = QVariant(value);
      lua_pop(m_lua, 1);
      m_state = LuaTaskState::Finished;
      LOG_INFO("Lua code return %d", value ? 1 : 0);
      break;
    }
    default:
      break;
  }
  return m_state;
}

LuaTaskState LuaTask::getState() { return m_state; }
