#pragma once

#include <QObject>

#include "VXPluginInterface.h"

class VipOverlayWidget;
class VipWindow;

// The membership plug-in: builds the membership window with its drag overlay when the host asks,
// brings it to the front on the host's message and deletes it on request.
class VipPlugin : public QObject, public VXPluginInterface {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID VXPluginInterface_iid FILE "vipplugin.json")
  Q_INTERFACES(VXPluginInterface)

 public:
  VipPlugin();
  ~VipPlugin() override;

  void create(VXPluginMetaData& meta) override;
  void rcvMsg(VXPluginMetaData& meta) override;
  void destroy() override;
  void showWindow(VXPluginMetaData& meta) override;
  void closeWindow() override;
  QPair<int, QVariant> queryState() override;

 signals:
  void sendMsgToManager(VXPluginMetaData& meta);

 private:
  VipWindow* window = nullptr;
  VipOverlayWidget* overlay = nullptr;
};
