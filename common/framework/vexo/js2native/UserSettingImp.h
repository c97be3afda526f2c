#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "userSetting": the client's current settings in one answer for the settings page.
class UserSettingImp : public VXCefModuleHandler {
 public:
  UserSettingImp();
  ~UserSettingImp() override;

  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

 private:
  void get(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
};
