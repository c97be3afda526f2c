/*
 * Declares a handler with one way in, Execute, which picks a private action by its name. The
 * actions share one signature so that they fit into one table of member pointers, even where an
 * action uses few of the parameters.
 */
#pragma once

#include "framework/vexo/js2native/VXCefModuleHandler.h"

// The module "collectOperation": the pages' way to the local favourites.
class CollectOperationImp : public VXCefModuleHandler {
 public:
  CollectOperationImp();
  ~CollectOperationImp() override;

  void Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) override;

 private:
  void addCollect(const QString& module, const QString& action, const QJsonValue& argument,
                  VXCefWidgetDelegate* delegate);
  void delCollect(const QString& module, const QString& action, const QJsonValue& argument,
                  VXCefWidgetDelegate* delegate);
  // Replies with the whole list as one text; does nothing when delegate is null.
  void getAllCollect(const QString& module, const QString& action, const QJsonValue& argument,
                     VXCefWidgetDelegate* delegate);
  void delAllCollect(const QString& module, const QString& action, const QJsonValue& argument,
                     VXCefWidgetDelegate* delegate);
  void containsCollect(const QString& module, const QString& action, const QJsonValue& argument,
                       VXCefWidgetDelegate* delegate);
};
