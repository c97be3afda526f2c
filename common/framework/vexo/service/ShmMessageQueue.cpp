/*
 * Appends one text message to a queue in named shared memory and signals its event. appendMessage
 * takes the queue's mutex, lets appendMapped map the view and appendRecord write behind the
 * existing records, then releases the mutex and sets the event. Mapping, mutex and event are
 * opened, not created, so they must exist already. A result of false means that the queue's header
 * was left as it was.
 */
#include "vexo/service/ShmMessageQueue.h"

#include <QString>
#include <QtEndian>
#include <cstdint>

#include "atl/atlbase.h"
#include "framework/base/Log.h"
#include "win/kernel.h"
#include "win/namedobjects.h"
#include "win/session.h"

namespace vxservice {

namespace {

// The reader holds the mutex only to take the records out; a longer wait means it hangs.
constexpr DWORD kMutexWaitMs = 3000;

// Expects a variable named method at the place of use, so that the log shows the caller's
// function.
#define QUEUE_LOG_ERROR(...) Log::getInstance().log_error(__FILE__, method, __LINE__, __VA_ARGS__)

uint32_t readU32(const uchar* at) { return qFromLittleEndian<quint32>(at); }
void writeU32(uchar* at, uint64_t value) { qToLittleEndian<quint32>(static_cast<quint32>(value), at); }

// Writes the record at the end of the queue when the header is sound and the record fits.
bool appendRecord(uchar* queue, const char* method, const QString& text, DWORD id, DWORD sessionId) {
  const uint64_t dataOffset = readU32(queue + kQueueDataOffsetAt);
  const uint64_t used = readU32(queue + kQueueUsedAt);
  // A smaller offset would let the record overwrite the header itself.
  if (dataOffset < kQueueHeaderSize) {
    QUEUE_LOG_ERROR("queue header invalid, data offset %u\n", static_cast<unsigned>(dataOffset));
    return false;
  }
  const uint64_t units = static_cast<uint64_t>(text.size());
  const uint64_t payload = payloadSize(units);
  const uint64_t recordSize = kRecordHeaderSize + payload;
  const uint64_t at = dataOffset + used;
  // The position is tested first so that the unsigned subtraction cannot wrap. With 100 bytes
  // left, a record of 100 fits and one of 101 is refused. The sum of two 32-bit fields cannot
  // overflow 64 bits.
  if (at > kMappingSize || kMappingSize - at < recordSize) return false;

  uchar* record = queue + at;
  writeU32(record + kRecordHeaderSizeAt, kRecordHeaderSize);
  writeU32(record + kRecordIdAt, id);
  writeU32(record + kRecordPayloadSizeAt, payload);
  writeU32(record + kRecordProcessIdAt, GetCurrentProcessId());
  writeU32(record + kRecordSessionIdAt, sessionId);
  // Counts the closing zero, which the last pass of the loop below writes: a text of 5 units is
  // stored as 6.
  writeU32(record + kRecordUnitCountAt, units + 1);
  const ushort* utf16 = text.utf16();
  uchar* chars = record + kRecordTextAt;
  for (uint64_t i = 0; i <= units; ++i) qToLittleEndian<quint16>(i < units ? utf16[i] : 0, chars + i * 2);

  // The header changes only after the record is complete, so a half-written record is not counted.
  writeU32(queue + kQueueCountAt, static_cast<uint64_t>(readU32(queue + kQueueCountAt)) + 1);
  writeU32(queue + kQueueUsedAt, used + recordSize);
  return true;
}

// Maps the queue and appends the record; the caller holds the queue's mutex.
bool appendMapped(const QueueNames& names, const char* method, const QString& message, DWORD id, DWORD sessionId) {
  CHandle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, names.mapping));
  if (!mapping) {
    QUEUE_LOG_ERROR("StringCchCopyWOpenFileMapping failed with error %d\n", static_cast<int>(GetLastError()));
    return false;
  }
  LPVOID view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kMappingSize);
  if (!view) {
    QUEUE_LOG_ERROR("MapViewOfFile failed with error %d\n", static_cast<int>(GetLastError()));
    return false;
  }

  bool appended = false;
  MEMORY_BASIC_INFORMATION region = {};
  // The bounds check in appendRecord relies on kMappingSize, so the mapped region must really span
  // that many bytes.
  if (VirtualQuery(view, &region, sizeof(region)) < sizeof(region) || region.RegionSize < kMappingSize) {
    QUEUE_LOG_ERROR("mapped queue smaller than %u bytes\n", static_cast<unsigned>(kMappingSize));
  } else {
    appended = appendRecord(static_cast<uchar*>(view), method, message, id, sessionId);
  }
  UnmapViewOfFile(view);
  return appended;
}

}  // namespace

bool appendMessage(const QueueNames& names, const char* method, const wchar_t* text, DWORD id) {
  const QString message = QString::fromWCharArray(text ? text : L"");
  DWORD sessionId = 0;
  // A failed lookup is no reason to drop the message; it goes out with session 0.
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &sessionId)) sessionId = 0;

  {
    CHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, names.mutex));
    if (!mutex) {
      QUEUE_LOG_ERROR("OpenMutex failed with error %d\n", static_cast<int>(GetLastError()));
      return false;
    }
    const DWORD waited = WaitForSingleObject(mutex, kMutexWaitMs);
    // An abandoned mutex is owned by this thread too, its former owner having ended without
    // releasing it, so the append goes on.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      if (waited == WAIT_FAILED) {
        QUEUE_LOG_ERROR("WaitForSingleObject failed with error %d\n", static_cast<int>(GetLastError()));
      } else {
        QUEUE_LOG_ERROR("WaitForSingleObject returned %u\n", static_cast<unsigned>(waited));
      }
      return false;
    }
    const bool appended = appendMapped(names, method, message, id, sessionId);
    // Released explicitly, since closing the handle does not give up ownership.
    ReleaseMutex(mutex);
    if (!appended) return false;
  }

  // Signalled after the mutex is free, so a woken reader need not wait for this writer. A missing
  // event is no failure, as the record is already in the queue.
  CHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, names.event));
  if (event) SetEvent(event);
  return true;
}

}  // namespace vxservice
