#pragma once
// A top-level window of another program, as the window functions of the layer reach it:
// registered below the platform root by class and title, listening on a local socket.
// Tests make one to receive what product code sends.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/types.h"

class QWindow;

namespace vxplatform {

class WindowEndpoint {
 public:
  struct Message {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;          // not for WM_COPYDATA
    ULONG_PTR dwData = 0;       // WM_COPYDATA
    std::string data;           // WM_COPYDATA: the cbData bytes
    // A SetWindowPos call on the window.
    bool isSetWindowPos = false;
    std::intptr_t insertAfter = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
  };

  WindowEndpoint(const std::wstring& className, const std::wstring& title);
  ~WindowEndpoint();
  WindowEndpoint(const WindowEndpoint&) = delete;
  WindowEndpoint& operator=(const WindowEndpoint&) = delete;

  // False when the endpoint could not be set up.
  bool isOpen() const;
  // The answer every message gets (0 unless set).
  void setResult(LRESULT result);
  // While hung, messages are received but never answered.
  void setHung(bool hung);
  // Waits up to timeoutMs until at least count messages arrived.
  bool waitForMessages(size_t count, int timeoutMs) const;
  std::vector<Message> messages() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// The top-most changes (true: HWND_TOPMOST, false: HWND_NOTOPMOST) that SetWindowPos applied to
// a window of this process since the last call, oldest first. Changes are kept from the first call
// on. GUI thread.
std::vector<bool> takeTopMostChanges(QWindow* window);

// A MessageBoxW call as the handler sees it.
struct MessageBoxCall {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
};
// Answers every MessageBoxW call instead of a shown box; an empty handler shows boxes again.
void setMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler);

}  // namespace vxplatform
