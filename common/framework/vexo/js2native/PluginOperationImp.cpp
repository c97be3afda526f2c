/*
 * Turns the pages' plug-in commands into argument strings for a helper program and answers at
 * once. Opening and listing use fixed commands, while enabling and disabling share one path that
 * puts a component id into the command. That id comes from a page, so it is checked before it
 * becomes part of a command line. The answer is the same whether or not anything was started.
 */
#include "vexo/js2native/PluginOperationImp.h"

#include <QJsonObject>

#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/vexo/VexoAppUtil.h"

namespace {

const int kReplyCode = 2000;

// Starts the helper with the inner command wrapped; logs that the page's answer says nothing of it.
void startManager(const QString& command) {
  LOG_INFO("plugin command \"%s\" handed to the manager; its outcome is not awaited",
           UrlForLog::text(command).toUtf8().constData());
  VexoAppUtil::openLumaroApp(command, true);
}

// A component id that may stand on the helper's command line: letters, digits, ".", "_" and "-",
// not beginning with "-".
bool isComponentId(const QString& id) {
  // A leading "-" could be taken for a further option instead of the value of --param.
  if (id.isEmpty() || id.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : id) {
    // Compared by code and not with QChar::isLetter, which would also accept letters outside
    // ASCII. "abc-1.2" passes; "abc 1" is refused, since the blank would split it into two
    // arguments.
    const ushort u = c.unicode();
    const bool allowed =
        (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

PluginOperationImp::PluginOperationImp() = default;

PluginOperationImp::~PluginOperationImp() = default;

void PluginOperationImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  // The name a page uses need not be the method's name: "list" runs refresh.
  static const Action<PluginOperationImp> kActions[] = {
      {"openEntry", &PluginOperationImp::openEntry},
      {"enable", &PluginOperationImp::enable},
      {"disable", &PluginOperationImp::disable},
      {"list", &PluginOperationImp::refresh},
  };
  dispatchAction(this, kActions, module, args, delegate);
}

void PluginOperationImp::openEntry(const QString& module, const QString& action, const QJsonValue&,
                                   VXCefWidgetDelegate* delegate) {
  startManager(QStringLiteral("--src 1 --act 200"));
  replyDirect(delegate, replyEvent(module, action), kReplyCode, true);
}

void PluginOperationImp::refresh(const QString& module, const QString& action, const QJsonValue&,
                                 VXCefWidgetDelegate* delegate) {
  startManager(QStringLiteral("--src 1 --act 400"));
  replyDirect(delegate, replyEvent(module, action), kReplyCode, true);
}

void PluginOperationImp::enable(const QString& module, const QString& action, const QJsonValue& argument,
                                VXCefWidgetDelegate* delegate) {
  // The act number is all that sets this command apart from the one for disabling; %1 marks the
  // place of the id.
  runForComponent(module, action, argument, delegate, QStringLiteral("--src 1 --act 500 --param %1"));
}

void PluginOperationImp::disable(const QString& module, const QString& action, const QJsonValue& argument,
                                 VXCefWidgetDelegate* delegate) {
  runForComponent(module, action, argument, delegate, QStringLiteral("--src 1 --act 600 --param %1"));
}

void PluginOperationImp::runForComponent(const QString& module, const QString& action, const QJsonValue& argument,
                                         VXCefWidgetDelegate* delegate, const QString& command) {
  // The id is looked for only inside an object named "data"; any other shape leaves it empty, and
  // then nothing is started.
  const QJsonValue data = argument.toObject().value(QLatin1String("data"));
  const QString id =
      data.isObject() ? JsonFieldRule::textField(data.toObject(), QStringLiteral("componentId")) : QString();
  // The action name only chooses the log text here; what the helper is told depends on the command
  // passed in.
  if (action == QLatin1String("enable")) {
    LOG_INFO("%s open ", id.toUtf8().constData());
  } else {
    LOG_INFO("%s disable ", id.toUtf8().constData());
  }
  if (id.isEmpty()) {
    LOG_ERROR("%s: no component id, nothing started", action.toUtf8().constData());
  } else if (!isComponentId(id)) {
    LOG_ERROR("%s: refused component id \"%s\", nothing started", action.toUtf8().constData(), id.toUtf8().constData());
  } else {
    // The one place where the id enters the command: enabling "kit.a-1" gives "--src 1 --act 500
    // --param kit.a-1".
    startManager(command.arg(id));
  }
  // All three branches arrive here, so the page's answer says that the request was handled, not
  // that the id was accepted.
  replyDirect(delegate, replyEvent(module, action), kReplyCode, true);
}
