#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPluginLoader>
#include <QString>
#include <QVariant>

#include "VXPluginInterface.h"

class QCefViewWidget;
class QWidget;

// The player's side of the membership plug-in, for tests: loads the plug-in by its interface,
// drives it through the interface, hears its messages on "evt_plugin_2_manager" and raises the
// host's window events.
class VipHost : public QObject {
  Q_OBJECT

 public:
  VipHost();
  ~VipHost() override;

  // Loads the library and casts its instance to the interface; false (with errorString) otherwise.
  bool load(const QString& path);
  QString errorString() const { return m_error; }
  // The declaration block of the plug-in ("IID", "className", "MetaData").
  QJsonObject metaData() const { return m_loader.metaData(); }
  VXPluginInterface* plugin() const { return m_plugin; }
  QObject* instance() const { return m_instance; }

  void create(const QString& params);
  void showWindow(const QString& params);
  // The host's message 7001.
  void bringToFront();
  void closeWindow();
  void destroy();
  // "EVT_MAX_MAIN_WINDOW" / "EVT_RESUME_MAIN_WINDOW", queued as the player raises them.
  void raiseMaximize();
  void raiseRestore();

  // What the plug-in shows, found among the application's windows: the membership window
  // (object name "vip"), its drag overlay and the window's browser view; null when absent.
  static QWidget* membershipWindow();
  static QWidget* overlay();
  static QCefViewWidget* view();
  // Window, overlay and view facts as JSON (geometry, visibility, the overlay's input region, the
  // page the stack shows).
  static QJsonObject state();

  // Every message heard so far, in order.
  QList<VXPluginMetaData> messages;

 public slots:
  void onPluginMessage(QVariant message);

 signals:
  void messageReceived(const VXPluginMetaData& message);

 private:
  QPluginLoader m_loader;
  QObject* m_instance = nullptr;
  VXPluginInterface* m_plugin = nullptr;
  QString m_error;
};

// The record as a JSON object, for logs and comparisons.
QJsonObject toJson(const VXPluginMetaData& meta);
