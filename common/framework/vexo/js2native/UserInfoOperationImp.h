#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "userInfo": the signed-in user's record in the global store, kept in step with the
// pages, the host and the update service.
class UserInfoOperationImp : public VXCefModuleHandler {
 public:
  UserInfoOperationImp();
  ~UserInfoOperationImp() override;

  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

 private:
  void login(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void logout(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void get(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void cert(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
};
