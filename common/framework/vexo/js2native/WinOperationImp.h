/*
 * Maps the actions of a page onto private member functions behind a single entry, Execute. The
 * methods share one signature so that Execute can keep them in one table of member pointers; a
 * method that has no use for a parameter ignores it. No fields are declared, so whatever an action
 * changes lives in the widget, the app storage or the pages that are told.
 */
#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "windowOperation": the page acts on the browser window that hosts it (the container
// of its delegate), tells every page about shared data and switches the grey display.
class WinOperationImp : public VXCefModuleHandler {
 public:
  WinOperationImp();
  ~WinOperationImp() override;

  // Picks the method by the action name found in the arguments. The window operations test for a
  // null delegate themselves.
  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

 private:
  // The page's action names differ from some method names: "style" reaches setWindowStyle,
  // "restore" resume, "float" setAlwaysOnTop and "unfullscreen" cancelFullscreen.
  void open(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void openMessage(const QString& module, const QString& action, const QJsonValue& argument,
                   VXCefWidgetDelegate* delegate);
  // Takes "width" and "height" of the page area from the argument, with the container's margins
  // not included.
  void setWindowSize(const QString& module, const QString& action, const QJsonValue& argument,
                     VXCefWidgetDelegate* delegate);
  void setWindowStyle(const QString& module, const QString& action, const QJsonValue& argument,
                      VXCefWidgetDelegate* delegate);
  void resume(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void focusWindow(const QString& module, const QString& action, const QJsonValue& argument,
                   VXCefWidgetDelegate* delegate);
  void minimize(const QString& module, const QString& action, const QJsonValue& argument,
                VXCefWidgetDelegate* delegate);
  void maximize(const QString& module, const QString& action, const QJsonValue& argument,
                VXCefWidgetDelegate* delegate);
  void setAlwaysOnTop(const QString& module, const QString& action, const QJsonValue& argument,
                      VXCefWidgetDelegate* delegate);
  void close(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  void closeOthers(const QString& module, const QString& action, const QJsonValue& argument,
                   VXCefWidgetDelegate* delegate);
  void setFullscreen(const QString& module, const QString& action, const QJsonValue& argument,
                     VXCefWidgetDelegate* delegate);
  void cancelFullscreen(const QString& module, const QString& action, const QJsonValue& argument,
                        VXCefWidgetDelegate* delegate);
  void getAllWindows(const QString& module, const QString& action, const QJsonValue& argument,
                     VXCefWidgetDelegate* delegate);
  // Works without a container, as do alert and gray.
  void sendSyncData(const QString& module, const QString& action, const QJsonValue& argument,
                    VXCefWidgetDelegate* delegate);
  void openVXBrowser(const QString& module, const QString& action, const QJsonValue& argument,
                     VXCefWidgetDelegate* delegate);
  void alert(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
  // Reads "data" as decimal text, where 1 means grey.
  void gray(const QString& module, const QString& action, const QJsonValue& argument, VXCefWidgetDelegate* delegate);
};
