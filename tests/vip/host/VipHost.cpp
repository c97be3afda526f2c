/*
 * Loads a plug-in library by path, drives it through its interface and collects what it sends
 * back. The calls to the plug-in go straight through the pointer that load() stored, so load()
 * must have returned true before them. Messages travel the other way through the process-wide
 * GlobalObserver into a slot, which records and re-emits them. The static finders search the
 * application's top-level widgets instead of keeping pointers, so they need no loaded host and
 * follow windows that come and go.
 */
#include "VipHost.h"

#include <QApplication>
#include <QJsonArray>
#include <QStackedWidget>
#include <QWidget>

#include "QCefViewWidget.h"
#include "framework/base/GlobalObserver.h"

// The observer gets the slot as a string, so renaming onPluginMessage means changing it here too;
// the compiler will not notice.
VipHost::VipHost() {
  vxPluginMetaDataTypeId();
  GlobalObserver::getInstance()->registerListenner(VX_EVT_PLUGIN_2_MANAGER, this, "onPluginMessage");
}

// Takes back the constructor's registration. The plug-in's object is not deleted here: whoever
// uses the host does that through instance() or a loader of its own.
VipHost::~VipHost() { GlobalObserver::getInstance()->removeListenner(VX_EVT_PLUGIN_2_MANAGER, this); }

bool VipHost::load(const QString& path) {
  m_loader.setFileName(path);
  // Qt reads the metadata without running the library's code, so a library with a foreign IID is
  // turned away before it is loaded.
  if (m_loader.metaData().value("IID").toString() != VXPluginInterface_iid) {
    m_error = "not a Vexo plug-in: " + path + " " + m_loader.errorString();
    return false;
  }
  // instance() loads the library on first use and returns null on failure; qobject_cast passes
  // null on, so the one check below covers a failed load and a wrong type.
  m_instance = m_loader.instance();
  m_plugin = qobject_cast<VXPluginInterface*>(m_instance);
  if (!m_plugin) m_error = m_loader.errorString();
  return m_plugin != nullptr;
}

void VipHost::create(const QString& params) {
  VXPluginMetaData meta;
  meta.data = params;
  m_plugin->create(meta);
}

void VipHost::showWindow(const QString& params) {
  VXPluginMetaData meta;
  meta.data = params;
  m_plugin->showWindow(meta);
}

// Goes in through rcvMsg, the plug-in's message entry, with pluginAction naming the request.
void VipHost::bringToFront() {
  VXPluginMetaData meta;
  meta.source = "manager";
  meta.target = "vip_plugin";
  meta.pluginAction = VX_VIP_FOREGROUND;
  m_plugin->rcvMsg(meta);
}

void VipHost::closeWindow() { m_plugin->closeWindow(); }

void VipHost::destroy() { m_plugin->destroy(); }

// The event is queued, so the event loop has to run before its effect can be checked.
void VipHost::raiseMaximize() { GlobalObserver::getInstance()->notify(VX_EVT_MAX_MAIN_WINDOW, true); }

void VipHost::raiseRestore() { GlobalObserver::getInstance()->notify(VX_EVT_RESUME_MAIN_WINDOW, true); }

void VipHost::onPluginMessage(QVariant message) {
  const VXPluginMetaData meta = message.value<VXPluginMetaData>();
  // Stored before the signal goes out, so a receiver already finds the message at the end of the
  // list.
  messages.append(meta);
  emit messageReceived(meta);
}

QJsonObject toJson(const VXPluginMetaData& meta) {
  return QJsonObject{{"source", meta.source},
                     {"target", meta.target},
                     {"managerAction", meta.managerAction},
                     {"pluginAction", meta.pluginAction},
                     {"extras", QJsonObject::fromVariantMap(meta.extras)},
                     {"data", meta.data},
                     {"extraText", meta.extraText},
                     {"extraCode", meta.extraCode}};
}

// Hidden windows count as top-level widgets too, so a window is found before it is shown.
QWidget* VipHost::membershipWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "vip") return w;
  }
  return nullptr;
}

QWidget* VipHost::overlay() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Matched by class name through the meta-object, which needs no header of the overlay's class.
    if (w->inherits("VipOverlayWidget")) return w;
  }
  return nullptr;
}

QCefViewWidget* VipHost::view() {
  QWidget* window = membershipWindow();
  return window ? window->findChild<QCefViewWidget*>() : nullptr;
}

namespace {
QJsonArray rectJson(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }
}  // namespace

// A key is left out when its widget does not exist, which keeps "no window" apart from a window
// with "visible" false.
QJsonObject VipHost::state() {
  QJsonObject out;
  if (QWidget* window = membershipWindow()) {
    QJsonObject w{{"geometry", rectJson(window->geometry())}, {"visible", window->isVisible()},
                  {"maximized", window->isMaximized()}};
    if (auto* stack = window->findChild<QStackedWidget*>()) w["page"] = stack->currentIndex();
    out["window"] = w;
  }
  if (QWidget* o = overlay()) {
    QJsonArray mask;
    // A region is written as its rectangles, each as [x, y, width, height]; an overlay without a
    // mask gives an empty array.
    for (const QRect& r : o->mask()) mask.append(rectJson(r));
    out["overlay"] = QJsonObject{{"geometry", rectJson(o->geometry())}, {"visible", o->isVisible()}, {"mask", mask}};
  }
  if (QCefViewWidget* v = view()) {
    out["view"] = QJsonObject{{"url", v->url()}, {"scripts", v->scripts().size()}, {"events", v->pageEvents().size()}};
  }
  return out;
}
