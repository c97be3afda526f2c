/*
 * Creates a queue's mutex, event and mapping under the given names, maps the whole region and
 * reads or writes it through that single view, using the offsets from ShmMessageQueue.h. Check
 * ready() before using the byte accessors, since they do not test for a missing view. They do not
 * take the mutex either, so the caller must make sure that no sender is writing meanwhile.
 */
#pragma once
// The reader's side of a message queue, as the update service or the client sets it up:
// it creates the named objects, owns the header and looks at the bytes.

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vexo/service/ShmMessageQueue.h"
#include "win/kernel.h"
#include "win/namedobjects.h"

namespace shmtest {

using vxservice::QueueNames;

class QueueReader {
 public:
  // A flag set to false leaves that object uncreated and its handle null.
  struct Objects {
    bool mutex = true;
    bool mapping = true;
    bool event = true;
    uint32_t mappingSize = vxservice::kMappingSize;
  };

  QueueReader(const QueueNames& names, const Objects& objects) {
    if (objects.mutex) m_mutex = CreateMutexW(nullptr, FALSE, names.mutex);
    if (objects.event) m_event = CreateEventW(nullptr, FALSE, FALSE, names.event);
    if (objects.mapping) {
      m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, objects.mappingSize, names.mapping);
      if (m_mapping) m_view = static_cast<uchar*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
      m_size = objects.mappingSize;
    }
  }
  explicit QueueReader(const QueueNames& names) : QueueReader(names, Objects()) {}
  ~QueueReader() {
    // Objects that were switched off or failed to be created are null and skipped.
    if (m_view) UnmapViewOfFile(m_view);
    for (HANDLE h : {m_mapping, m_event, m_mutex}) {
      if (h) CloseHandle(h);
    }
  }
  // A copy would unmap the view and close the handles a second time.
  QueueReader(const QueueReader&) = delete;
  QueueReader& operator=(const QueueReader&) = delete;

  bool ready() const { return m_view != nullptr; }
  HANDLE mutex() const { return m_mutex; }
  HANDLE event() const { return m_event; }

  void setHeader(uint32_t dataOffset, uint32_t count, uint32_t used) {
    put32(vxservice::kQueueDataOffsetAt, dataOffset);
    put32(vxservice::kQueueCountAt, count);
    put32(vxservice::kQueueUsedAt, used);
  }
  // Fills everything after the header with one byte, to see what the sender wrote.
  void fillBody(uchar value) {
    // The mapping must be at least as large as the header, as the subtraction is unsigned.
    std::memset(m_view + vxservice::kQueueHeaderSize, value, m_size - vxservice::kQueueHeaderSize);
  }

  uint32_t u32(uint32_t at) const { return qFromLittleEndian<quint32>(m_view + at); }
  uint16_t u16(uint32_t at) const { return qFromLittleEndian<quint16>(m_view + at); }
  void put32(uint32_t at, uint32_t value) { qToLittleEndian<quint32>(value, m_view + at); }
  uint32_t dataOffset() const { return u32(vxservice::kQueueDataOffsetAt); }
  uint32_t count() const { return u32(vxservice::kQueueCountAt); }
  uint32_t used() const { return u32(vxservice::kQueueUsedAt); }
  // Copies the bytes, so later writes to the queue do not change a snapshot.
  QByteArray snapshot() const { return QByteArray(reinterpret_cast<const char*>(m_view), static_cast<int>(m_size)); }
  // Id and text of each record, in queue order.
  std::vector<std::pair<uint32_t, std::u16string>> messages() const {
    std::vector<std::pair<uint32_t, std::u16string>> out;
    uint32_t at = dataOffset();
    // Also stops once a record's text would start past the region, so an oversized count does not
    // keep the loop going.
    for (uint32_t i = 0; i < count() && at + vxservice::kRecordTextAt <= m_size; ++i) {
      const uint32_t units = u32(at + vxservice::kRecordUnitCountAt);
      std::u16string text;
      // The unit count includes the terminator: 3 units give 2 characters. Writing u + 1 < units
      // also handles 0, where units - 1 would wrap.
      for (uint32_t u = 0; u + 1 < units && at + vxservice::kRecordTextAt + u * 2 + 2 <= m_size; ++u) {
        text.push_back(static_cast<char16_t>(u16(at + vxservice::kRecordTextAt + u * 2)));
      }
      out.emplace_back(u32(at + vxservice::kRecordIdAt), text);
      // The step uses the stored payload size, not the text length.
      at += vxservice::kRecordHeaderSize + u32(at + vxservice::kRecordPayloadSizeAt);
    }
    return out;
  }
  // The event is auto-reset, so a true result consumes the signal, and a second call returns false
  // until it is set again.
  bool eventSet() const { return m_event && WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE m_mutex = nullptr;
  HANDLE m_mapping = nullptr;
  HANDLE m_event = nullptr;
  uchar* m_view = nullptr;
  uint32_t m_size = 0;
};

}  // namespace shmtest
