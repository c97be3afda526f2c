#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "appUpgradeHandler": the update page reads the offered client update, ignores its
// version or forgets that choice, starts the installation of the downloaded update behind a short
// progress display, and reads the text to show after a successful update.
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
  void getUpdateSuccessMsg(const QString& module, const QString& action, const QJsonValue& argument,
                           VXCefWidgetDelegate* delegate);
  void retryInstall(const QString& module, const QString& action, const QJsonValue& argument,
                    VXCefWidgetDelegate* delegate);
};
