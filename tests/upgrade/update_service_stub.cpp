// Stands in for the privileged update service: owns its message queue, writes "ready", waits until a
// message arrives (or the time given in ms passes) and writes each record as "<id> <text>", then ends.
// With "noqueue" after the time it runs without a queue, so that every message is refused.
#include <QString>
#include <QThread>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "../shm/QueueReader.h"

int main(int argc, char** argv) {
  const DWORD waitMs = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 10000;
  if (argc > 2 && std::strcmp(argv[2], "noqueue") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    QThread::msleep(waitMs);
    return 0;
  }
  shmtest::QueueReader reader(vxservice::kServiceQueue);
  if (!reader.ready()) return 5;
  reader.setHeader(vxservice::kQueueHeaderSize, 0, 0);
  std::printf("ready\n");
  std::fflush(stdout);
  WaitForSingleObject(reader.event(), waitMs);
  WaitForSingleObject(reader.mutex(), INFINITE);
  for (const auto& message : reader.messages()) {
    std::printf("%u %s\n", message.first, QString::fromStdU16String(message.second).toUtf8().constData());
  }
  ReleaseMutex(reader.mutex());
  std::fflush(stdout);
  return 0;
}
