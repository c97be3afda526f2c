#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "plugin": commands to the desk-system product's plug-in manager, started through its
// helper program; each action answers code 2000 at once without waiting for the outcome.
class PluginOperationImp : public VXCefModuleHandler {
 public:
  PluginOperationImp();
  ~PluginOperationImp() override;

  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

 private:
  void openEntry(const QString& module, const QString& action, const QJsonValue& argument,
                 VXCefWidgetDelegate* delegate);
  void enable(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void disable(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void refresh(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  // enable and disable: the command with the argument's component id in place of %1.
  void runForComponent(const QString& module, const QString& action, const QJsonValue& argument,
                       VXCefWidgetDelegate* delegate, const QString& command);
};
