// Sends its second argument as WM_COPYDATA to the window of the class named by the first.
// Exit code: 0 answered, 1 no such window, 2 not answered.
#include <cstring>
#include <string>

#include "vxplatform/text.h"
#include "win/user.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::wstring className = vxplatform::utf8ToWide(argv[1]);
  const HWND window = FindWindowW(className.c_str(), nullptr);
  if (!window) return 1;
  COPYDATASTRUCT cds{0, static_cast<DWORD>(std::strlen(argv[2])), argv[2]};
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result) ? 0
                                                                                                                : 2;
}
