#pragma once

#include <QPair>
#include <QVariant>
#include <QtPlugin>

#include "VXPluginMetaData.h"

// What the host drives a plug-in through. All calls come on the host's GUI thread; a plug-in's
// messages to the host go over the bus event "evt_plugin_2_manager" with one VXPluginMetaData in a
// QVariant.
class VXPluginInterface {
 public:
  VXPluginInterface() : valid(true) {}
  virtual ~VXPluginInterface() {}

  virtual void create(VXPluginMetaData& meta) = 0;
  virtual void rcvMsg(VXPluginMetaData& meta) = 0;
  virtual void destroy() = 0;
  virtual void showWindow(VXPluginMetaData& meta) = 0;
  virtual void closeWindow() = 0;
  virtual QPair<int, QVariant> queryState() = 0;

  bool valid;
};

#define VXPluginInterface_iid "Vexo.Plugin.Interface"
Q_DECLARE_INTERFACE(VXPluginInterface, VXPluginInterface_iid)

// The bus event that carries a plug-in's messages to the host, and the host's two window events.
#define VX_EVT_PLUGIN_2_MANAGER "evt_plugin_2_manager"
#define VX_EVT_MAX_MAIN_WINDOW "EVT_MAX_MAIN_WINDOW"
#define VX_EVT_RESUME_MAIN_WINDOW "EVT_RESUME_MAIN_WINDOW"
