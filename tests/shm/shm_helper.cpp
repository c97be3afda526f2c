// Helper process for the shared-memory tests.
//   send app|service <id> <text> [times]   exit 0 when every send succeeded, 3 otherwise
//   abandon <mutex>                        takes the mutex and ends without releasing it
//   crash <mutex> <mapping>                creates both, owns the mutex, then ends at once with 7
//                                          (no handle closed, nothing cleaned up)
//   wait-event <event> <ms>                exit 0 when the event was signalled, 4 on time-out
// "ready" is written once the objects are set up.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/vexo/service/VexoAppProxy.h"
#include "framework/vexo/service/VexoServiceProxy.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace {

std::wstring wide(const char* text) { return QString::fromUtf8(text).toStdWString(); }

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

int sendMessages(int argc, char** argv) {
  if (argc < 5) return 2;
  const bool app = std::strcmp(argv[2], "app") == 0;
  const DWORD id = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  const std::wstring text = wide(argv[4]);
  const int times = argc > 5 ? std::atoi(argv[5]) : 1;
  bool all = true;
  for (int i = 0; i < times; ++i) {
    all = (app ? VexoAppProxy().send(text.c_str(), id) : VexoServiceProxy().send(text.c_str(), id)) && all;
  }
  return all ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  if (command == "send") return sendMessages(argc, argv);
  if (command == "abandon") {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(argv[2]).c_str());
    if (!mutex) return 5;
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    ready();
    return waited == WAIT_OBJECT_0 ? 0 : 6;
  }
  if (command == "crash" && argc >= 4) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(argv[2]).c_str());
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x8000, wide(argv[3]).c_str());
    if (!mutex || !mapping) return 5;
    ready();
    std::_Exit(7);
  }
  if (command == "wait-event" && argc >= 4) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, wide(argv[2]).c_str());
    if (!event) return 5;
    ready();
    const DWORD waited = WaitForSingleObject(event, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    CloseHandle(event);
    return waited == WAIT_OBJECT_0 ? 0 : 4;
  }
  return 2;
}
