/*
 * Turns the host's calls into the life of one membership window and its overlay. create builds
 * both, closeWindow and the destructor delete the window, and a null window means closed. While it
 * is closed, rcvMsg only logs.
 */
#include "VipPlugin.h"

#include "VipOverlayWidget.h"
#include "VipWindow.h"
#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"

VipPlugin::VipPlugin() { LOG_INFO("construct"); }

VipPlugin::~VipPlugin() {
  LOG_INFO("destruct");
  delete window;
}

void VipPlugin::create(VXPluginMetaData& meta) {
  LOG_INFO("VipPlugin create,param: %s", UrlForLog::text(meta.data).toUtf8().constData());
  // A window from an earlier create goes first, so that the new one's delegate takes the key.
  closeWindow();
  window = new VipWindow();
  window->initWithParams(meta.data);
  window->show();
  window->moveToCenter();
  // Built after moveToCenter because its constructor copies the window's size and position; from
  // then on the window follows the overlay.
  overlay = new VipOverlayWidget(window);
  overlay->show();
  overlay->activateWindow();
}

void VipPlugin::rcvMsg(VXPluginMetaData& meta) {
  LOG_INFO("rcvMsg managerAction=%d,pluginAction=%d, data =%s", meta.managerAction, meta.pluginAction,
           UrlForLog::text(meta.data).toUtf8().constData());
  if (meta.pluginAction == VX_VIP_FOREGROUND && window) window->showForeground();
}

void VipPlugin::destroy() { LOG_INFO("VipPlugin destroy"); }

void VipPlugin::showWindow(VXPluginMetaData& meta) {
  // An open window is reused with the new parameters; one made here gets no overlay.
  if (!window) window = new VipWindow();
  window->initWithParams(meta.data);
  window->show();
}

void VipPlugin::closeWindow() {
  if (!window) return;
  delete window;
  window = nullptr;
  overlay = nullptr;
}

QPair<int, QVariant> VipPlugin::queryState() { return qMakePair(1, QVariant()); }
