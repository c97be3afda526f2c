#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "appUpgradeHandler": the update page reads the offered client update, ignores its
// version or forgets that choice, and follows the installation's progress display.
class UpgradeOperationImp : public VXCefModuleHandler {
 public:
  UpgradeOperationImp();
  ~UpgradeOperationImp() override;

  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

 private:
  void needDownload(const QString& module, const QString& action, const QJsonValue& argument,
                    VXCefWidgetDelegate* delegate);
  void getUpgradeInfo(const QString& module, const QString& action, const QJsonValue& argument,
                      VXCefWidgetDelegate* delegate);
  void retryInstall(const QString& module, const QString& action, const QJsonValue& argument,
                    VXCefWidgetDelegate* delegate);
};
