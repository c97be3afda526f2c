/*
 * Reaches top-level windows, including those of other programs, by class or title, either to hand
 * them a text through WM_COPYDATA or to change their topmost state. Failures are logged and never
 * reported to the caller. The title form of setTopMost only finds the window and passes it to the
 * handle form, which does the work.
 */
#include "framework/utils/WndUtil.h"

#include <cstring>

#include "framework/base/Log.h"
#include "win/error.h"
#include "win/user.h"

namespace {

// Longest wait for another program's window to take a message.
constexpr UINT kSendTimeoutMs = 5000;

}  // namespace

WndUtil::WndUtil() = default;
WndUtil::~WndUtil() = default;
WndUtil& WndUtil::operator=(const WndUtil&) { return *this; }

void WndUtil::SendMessageToWindow(const wchar_t* className, const wchar_t* windowTitle, std::string data) {
  if (data.empty()) {
    LOG_INFO("data Empty!");
    return;
  }
  // A class name takes precedence: the title is not tried when no window of that class exists.
  HWND wnd = nullptr;
  if (className) {
    wnd = FindWindowW(className, nullptr);
  } else if (windowTitle) {
    wnd = FindWindowW(nullptr, windowTitle);
  }
  if (!wnd) {
    LOG_INFO("window Not FOUND!");
    return;
  }
  COPYDATASTRUCT cds;
  cds.dwData = 0;
  // The terminating null is sent too, so the receiver can read the bytes as a C string. The length
  // stops at the first null byte inside data.
  cds.cbData = static_cast<DWORD>(std::strlen(data.c_str()) + 1);
  cds.lpData = const_cast<char*>(data.c_str());
  DWORD_PTR result = 0;
  // A hung or slow receiver must not hold the caller.
  if (!SendMessageTimeoutW(wnd, WM_COPYDATA, reinterpret_cast<WPARAM>(wnd), reinterpret_cast<LPARAM>(&cds),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &result)) {
    LOG_INFO("SendMessage Failed (%u)!", static_cast<unsigned>(GetLastError()));
  }
}

void WndUtil::setTopMost(const QString& wndTitle, bool topMost, QRect rect) {
  if (wndTitle.isEmpty()) {
    LOG_ERROR("wndTitle isEmpty");
    return;
  }
  // A title that matches nothing gives a null handle, which the other overload logs.
  HWND wnd = FindWindowW(nullptr, wndTitle.toStdWString().c_str());
  setTopMost(wnd, topMost, rect);
}

void WndUtil::setTopMost(HWND wnd, bool topMost, QRect rect) {
  if (!wnd) {
    LOG_ERROR("WND not found");
    return;
  }
  // The flags keep the window's position and size, so only its place in the stacking order
  // changes.
  SetWindowPos(wnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, rect.x(), rect.y(), rect.width(), rect.height(),
               SWP_NOMOVE | SWP_NOSIZE);
}
