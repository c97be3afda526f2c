#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The utility module: every module name that names no module of its own is one of its methods.
// A method reads its parameters from the first argument object and answers, by the keyed route,
// under the method's name.
class UtilOperationImp : public VXCefModuleHandler {
 public:
  UtilOperationImp();
  ~UtilOperationImp() override;

  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

  // The most that readFile reads; a larger file is answered as unreadable.
  static constexpr qint64 kReadFileLimit = 4 * 1024 * 1024;

 private:
  // Device and system information (UtilOperationImp.cpp).
  void getDeviceInfo(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void getMacAddress(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void sendSyncData(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void getIp(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void getUpgradeInfo(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void quitApp(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void print(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void networkReachable(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void onMainPageLoadEnd(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void openFigure(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void wallpaperHandler(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);

  // Stored values, files, folders and the shell (UtilOperationStorage.cpp).
  void openBrowser(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void getStorage(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void setStorage(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void readFile(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void access(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void readDir(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void showOpenDialog(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void openFolder(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void getDiskFreeSpace(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void getPath(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
  void playerRecord(const QString& module, const QJsonValue& params, VXCefWidgetDelegate* delegate);
};
