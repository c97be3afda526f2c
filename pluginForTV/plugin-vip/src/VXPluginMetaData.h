#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One message between the host's plug-in manager and a plug-in.
struct VXPluginMetaData {
  QString source;          // the sending plug-in
  QString target;          // the plug-in the host is to act on
  int managerAction = 0;   // what the host's plug-in manager is to do
  int pluginAction = 0;    // what the receiving plug-in is to do
  QVariantMap extras;
  QString data;            // JSON text
  QString extraText;
  int extraCode = -1;
};
Q_DECLARE_TYPEINFO(VXPluginMetaData, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(VXPluginMetaData)

// The codes carried in the record.
enum VXPluginCode {
  VX_MANAGER_OPEN_PLUGIN = 10001,   // open the target plug-in and hand it pluginAction
  VX_MANAGER_CLOSE_PLUGIN = 10003,  // close the target plug-in
  VX_LOGIN_OPEN = 6001,             // the login plug-in: show the login page
  VX_VIP_FOREGROUND = 7001,         // the membership plug-in: bring its window to the front
};

// The meta-type id of the record, registered under its name on the first call.
inline int vxPluginMetaDataTypeId() { return qRegisterMetaType<VXPluginMetaData>("VXPluginMetaData"); }
