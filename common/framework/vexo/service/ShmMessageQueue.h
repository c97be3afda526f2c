#pragma once
// The append side of a message queue in shared memory, shared by the client and the
// update-service proxies. The reader creates the objects and owns the queue header.

#include <cstdint>

#include "win/types.h"

namespace vxservice {

// Layout of the queue in its mapping; every field is a little-endian 32-bit number.
//   Queue header (written by the reader): data offset, record count, bytes used by the records.
//   Records, one after another from the data offset on: a header (its own size, id, payload size,
//   process id, a field left as it is, session id), then the payload: the count of UTF-16 units
//   with the terminating 0, then those units.
constexpr uint32_t kMappingSize = 0x8000;
constexpr uint32_t kQueueHeaderSize = 12;
constexpr uint32_t kQueueDataOffsetAt = 0;
constexpr uint32_t kQueueCountAt = 4;
constexpr uint32_t kQueueUsedAt = 8;

constexpr uint32_t kRecordHeaderSize = 24;
constexpr uint32_t kRecordHeaderSizeAt = 0;
constexpr uint32_t kRecordIdAt = 4;
constexpr uint32_t kRecordPayloadSizeAt = 8;
constexpr uint32_t kRecordProcessIdAt = 12;
constexpr uint32_t kRecordReservedAt = 16;
constexpr uint32_t kRecordSessionIdAt = 20;
constexpr uint32_t kRecordUnitCountAt = kRecordHeaderSize;
constexpr uint32_t kRecordTextAt = kRecordHeaderSize + 4;

// Payload bytes of a text of `units` UTF-16 units: the count, the units and the terminating 0.
constexpr uint64_t payloadSize(uint64_t units) { return 4 + (units + 1) * 2; }

struct QueueNames {
  const wchar_t* mutex;
  const wchar_t* mapping;
  const wchar_t* event;
};

// The privileged update service's queue.
inline constexpr QueueNames kServiceQueue = {
    L"Global\\D16FA88C-6FE6-4563-BCB1-385F9D13DFCF",
    L"Global\\904FF2D1-EE2A-40FD-8D59-EF86204E21E3",
    L"Global\\3278E4A9-FE40-4F49-B5B9-BF816B54ACA0",
};

// Appends one record; log lines carry `method`.
bool appendMessage(const QueueNames& names, const char* method, const wchar_t* text, DWORD id);

}  // namespace vxservice
