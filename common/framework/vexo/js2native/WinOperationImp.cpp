/*
 * Carries out the window actions of a page. Execute hands a static table of action names and
 * member functions to dispatchAction, and the chosen window method looks up the container widget
 * of the calling delegate through containerOf; without one it leaves the window alone.
 * sendSyncData, alert and gray need no container: they pass data on, show a native box, or record
 * the grey switch in VexoAppStorage. Several actions have empty bodies, so they take effect only
 * where the delegate claims them before this handler is reached.
 */
#include "vexo/js2native/WinOperationImp.h"

#include <QJsonObject>
#include <QWidget>
#include <string>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/utils/JsonFieldRule.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/js2native/VXCefDelegateMgr.h"
#include "framework/vexo/js2native/VXCefWidgetDelegate.h"
#include "win/user.h"

namespace {

// The window that the page's delegate hosts it in; null without a delegate or a container.
QWidget* containerOf(VXCefWidgetDelegate* delegate) { return delegate ? delegate->getContainerWidget() : nullptr; }

// What an operation logs, under its own name, when it finds no window.
const char kNoContainer[] = "widget请实现getContainerWidget！";
// Logged by maximize and setAlwaysOnTop; the other window operations use kNoContainer.
const char kNoMainWidget[] = "widget请继承MainCefWidget！";

}  // namespace

WinOperationImp::WinOperationImp() = default;

WinOperationImp::~WinOperationImp() = default;

void WinOperationImp::Execute(const QString& module, const QList<QVariant>& args, VXCefWidgetDelegate* delegate) {
  // Static, so the table is built once and shared by the handlers, which are created anew for each
  // call; it holds member pointers and no object state. A row here is what makes an action
  // reachable from a page.
  static const Action<WinOperationImp> kActions[] = {
      {"open", &WinOperationImp::open},
      {"openMessage", &WinOperationImp::openMessage},
      {"resize", &WinOperationImp::setWindowSize},
      {"style", &WinOperationImp::setWindowStyle},
      {"restore", &WinOperationImp::resume},
      {"focus", &WinOperationImp::focusWindow},
      {"minimize", &WinOperationImp::minimize},
      {"maximize", &WinOperationImp::maximize},
      {"float", &WinOperationImp::setAlwaysOnTop},
      {"close", &WinOperationImp::close},
      {"closeOthers", &WinOperationImp::closeOthers},
      {"fullscreen", &WinOperationImp::setFullscreen},
      {"unfullscreen", &WinOperationImp::cancelFullscreen},
      {"allWindows", &WinOperationImp::getAllWindows},
      {"sendSyncData", &WinOperationImp::sendSyncData},
      {"openVXBrowser", &WinOperationImp::openVXBrowser},
      {"alert", &WinOperationImp::alert},
      {"gray", &WinOperationImp::gray},
  };
  dispatchAction(this, kActions, module, args, delegate);
}

// Actions that a page delegate may give a meaning; here they only end the call.
void WinOperationImp::open(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void WinOperationImp::openMessage(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void WinOperationImp::setWindowStyle(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void WinOperationImp::close(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void WinOperationImp::closeOthers(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void WinOperationImp::getAllWindows(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}
void WinOperationImp::openVXBrowser(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate*) {}

// Sizes the container so that the page itself gets the requested area: the delegate's margins are
// added on both axes. A request of 800 by 600 with margins of 10 on each side resizes the widget
// to 820 by 620.
void WinOperationImp::setWindowSize(const QString&, const QString&, const QJsonValue& argument,
                                    VXCefWidgetDelegate* delegate) {
  // Tested apart from the container because getContainerMargin below needs a delegate too; this
  // case is not logged.
  if (!delegate) return;
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoContainer);
    return;
  }
  const QMargins margins = delegate->getContainerMargin();
  const QJsonObject object = argument.toObject();
  // A missing or non-numeric width counts as 0, which leaves just the margins; height works the
  // same way.
  const int width = object.value(QLatin1String("width")).toInt() + margins.left() + margins.right();
  const int height = object.value(QLatin1String("height")).toInt() + margins.top() + margins.bottom();
  widget->resize(width, height);
  LOG_INFO("resize %d,%d", width, height);
}

// Leaves the minimized, maximized or full-screen state; cancelFullscreen makes the same call.
void WinOperationImp::resume(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoContainer);
    return;
  }
  widget->showNormal();
}

void WinOperationImp::focusWindow(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoContainer);
    return;
  }
  // Focus takes effect only once the window is active, so the window is activated as well.
  widget->setFocus();
  widget->activateWindow();
}

void WinOperationImp::minimize(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoContainer);
    return;
  }
  widget->showMinimized();
}

void WinOperationImp::maximize(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoMainWidget);
    return;
  }
  widget->showMaximized();
}

// A floating window has no meaning here yet: the container is only checked for.
void WinOperationImp::setAlwaysOnTop(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoMainWidget);
    return;
  }
  (void)widget;
}

void WinOperationImp::setFullscreen(const QString&, const QString&, const QJsonValue&, VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoContainer);
    return;
  }
  widget->showFullScreen();
}

void WinOperationImp::cancelFullscreen(const QString&, const QString&, const QJsonValue&,
                                       VXCefWidgetDelegate* delegate) {
  QWidget* widget = containerOf(delegate);
  if (!widget) {
    LOG_ERROR("%s", kNoContainer);
    return;
  }
  // Also clears a maximized state, so a window that was maximized before going full screen comes
  // back at its normal size.
  widget->showNormal();
}

// Needs no delegate: the argument goes unchanged to broadcastSyncData.
void WinOperationImp::sendSyncData(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  broadcastSyncData(argument);
}

// A native box owned by no window; the call returns once the user has closed it.
void WinOperationImp::alert(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  // Held in a local because the pointer from c_str must stay valid until the box is closed.
  const std::wstring text = JsonFieldRule::textField(argument.toObject(), QStringLiteral("text")).toStdWString();
  MessageBoxW(nullptr, text.c_str(), L"", MB_ICONINFORMATION);
}

// Only the text 1 switches grey on; the host hears of changes only.
void WinOperationImp::gray(const QString&, const QString&, const QJsonValue& argument, VXCefWidgetDelegate*) {
  // The value has to be a JSON string: a JSON number 1 reads as empty text and so counts as off.
  const QString text = argument.toObject().value(QLatin1String("data")).toString();
  // Text that is not a decimal number converts to 0, hence off: "1" gives on, while "0", "2" and
  // "yes" give off.
  const bool on = text.toInt(nullptr, 10) == 1;
  VexoAppStorage* store = VexoAppStorage::getInstance();
  // Compared before the store is written, since afterwards old and new would be equal and no
  // change would be announced. The message carries the page's text, not the flag.
  if (on != store->getGlobalGray()) VXCefDelegateMgr::getInstance()->broardcastMessage(TYPE_GLOBAL_GRAY_CHANGE, text);
  store->setGlobalGray(on);
}
