/*
 * Shows a message box, or lets an installed handler answer in its place. MessageBoxW packs its
 * arguments into a call record and asks the handler first; only without one does it need a
 * QApplication and its thread. The handler is shared by all threads under one mutex.
 */
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <mutex>

#include "vxplatform/testing/window.h"
#include "win/error.h"
#include "win/user.h"

namespace {

std::mutex g_mutex;
// Allocated once and never freed, so it stays usable while statics are destroyed at exit.
std::function<int(const vxplatform::MessageBoxCall&)>& handler() {
  static auto* h = new std::function<int(const vxplatform::MessageBoxCall&)>();
  return *h;
}

QMessageBox::Icon iconOf(UINT type) {
  // Only these bits pick the icon: 0x31 gives 0x30, MB_ICONWARNING, whatever the button bits say.
  switch (type & 0xF0u) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

namespace vxplatform {

void setMessageBoxHandler(std::function<int(const MessageBoxCall&)> h) {
  std::lock_guard<std::mutex> lock(g_mutex);
  handler() = std::move(h);
}

}  // namespace vxplatform

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  vxplatform::MessageBoxCall call;
  call.owner = owner;
  call.text = text ? text : L"";
  call.caption = caption ? caption : L"";
  call.type = type;
  std::function<int(const vxplatform::MessageBoxCall&)> answer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied so that it runs without the lock; a handler may then call setMessageBoxHandler
    // without a deadlock.
    answer = handler();
  }
  if (answer) return answer(call);

  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // The system's box shows its text as typed: no markup is read and no link can be followed.
  QMessageBox box(iconOf(type), QString::fromStdWString(call.caption), QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.setText(QString::fromStdWString(call.text));
  box.exec();
  SetLastError(ERROR_SUCCESS);
  return IDOK;
}
