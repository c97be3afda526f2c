// The client's message queue in shared memory: the reader (another program) owns the queue header and the
// records already there; the sender appends one record. Whatever the reader left in the mapping, a send
// writes only its own record and the header's count and used bytes, and only when the record fits.
// Input: one byte choosing the mapping size, two bytes giving the message length in UTF-16 units, the
// message, then the mapping's content from its start.
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <string>

#include "framework/vexo/service/VexoAppProxy.h"
#include "fuzz/FuzzTarget.h"
#include "shm/QueueReader.h"
#include "win/kernel.h"
#include "win/session.h"

using namespace vxservice;
using shmtest::QueueReader;

namespace {

const QueueNames kClientQueue = {L"Global\\ECCCE944-70BB-4060-B73B-ED56D7BBDEDF",
                                 L"Local\\457E3F11-D92B-48A9-BBB1-F3B1E8D37858",
                                 L"Global\\56EE9BB6-29D6-4600-A795-F276CB926ED3"};

constexpr DWORD kMessageId = 0x4D2;

void put32(QByteArray& bytes, int at, uint32_t value) {
  qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(bytes.data()) + at);
}

uint32_t get32(const QByteArray& bytes, uint64_t at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

// An input: mapping size selector, message, mapping content.
QByteArray input(uint8_t sizeSelector, const std::u16string& message, const QByteArray& mapping) {
  QByteArray out;
  out.append(static_cast<char>(sizeSelector));
  out.append(static_cast<char>(message.size() & 0xFF)).append(static_cast<char>(message.size() >> 8));
  out.append(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size() * 2));
  out.append(mapping);
  return out;
}

QByteArray header(uint32_t dataOffset, uint32_t count, uint32_t used) {
  QByteArray h(kQueueHeaderSize, '\0');
  put32(h, kQueueDataOffsetAt, dataOffset);
  put32(h, kQueueCountAt, count);
  put32(h, kQueueUsedAt, used);
  return h;
}

}  // namespace

std::vector<QByteArray> vxfuzz::seeds() {
  QByteArray oneRecord = header(kQueueHeaderSize, 1, 32);
  QByteArray record(32, '\0');
  put32(record, kRecordHeaderSizeAt, kRecordHeaderSize);
  put32(record, kRecordIdAt, 7);
  put32(record, kRecordPayloadSizeAt, 8);
  put32(record, kRecordUnitCountAt, 2);
  record[kRecordTextAt] = 'a';
  oneRecord.append(record);
  return {
      input(0, u"hello", header(kQueueHeaderSize, 0, 0)),
      input(0, u"\u4E2D\u6587 \xD83D\xDE00", oneRecord),
      input(0, u"x", header(64, 0, kMappingSize - 64 - 30)),
      input(0, u"", header(kQueueHeaderSize, 0xFFFFFFFF, 0xFFFFFFF0)),
      input(0, u"bad", header(4, 0, 0)),
      input(0x81, u"small", header(kQueueHeaderSize, 0, 0)),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // A reader may make a mapping smaller than the queue's size.
  const uint32_t mappingSize = (data[0] & 0x80) ? 4096u * (1 + (data[0] & 0x07)) : kMappingSize;
  const size_t units = std::min<size_t>(data[1] | (data[2] << 8), (size - 3) / 2);
  std::u16string message(units, u'\0');
  std::memcpy(&message[0], data + 3, units * 2);
  const size_t contentAt = 3 + units * 2;
  const QByteArray content = vxfuzz::bytes(data + contentAt, std::min<size_t>(size - contentAt, mappingSize));

  QueueReader::Objects objects;
  objects.mappingSize = mappingSize;
  QueueReader reader(kClientQueue, objects);
  VX_FUZZ_CHECK(reader.ready());
  QByteArray before(static_cast<int>(mappingSize), '\0');
  std::memcpy(before.data(), content.constData(), static_cast<size_t>(content.size()));
  for (uint32_t at = 0; at + 4 <= mappingSize; at += 4) reader.put32(at, get32(before, at));

  // The sender reads wide text up to its first zero.
  const std::wstring wide = QString::fromUtf16(message.data(), static_cast<int>(message.size())).toStdWString();
  const bool sent = VexoAppProxy().send(wide.c_str(), kMessageId);
  const QByteArray after = reader.snapshot();

  if (!sent) {
    VX_FUZZ_CHECK(after == before);
    return 0;
  }
  VX_FUZZ_CHECK(mappingSize >= kMappingSize);
  const QString text = QString::fromWCharArray(wide.c_str());
  const uint64_t at = uint64_t(get32(before, kQueueDataOffsetAt)) + get32(before, kQueueUsedAt);
  const uint64_t recordSize = kRecordHeaderSize + payloadSize(static_cast<uint64_t>(text.size()));
  VX_FUZZ_CHECK(at + recordSize <= kMappingSize);
  VX_FUZZ_CHECK(get32(after, kQueueCountAt) == get32(before, kQueueCountAt) + 1);
  VX_FUZZ_CHECK(get32(after, kQueueUsedAt) == get32(before, kQueueUsedAt) + recordSize);
  VX_FUZZ_CHECK(get32(after, kQueueDataOffsetAt) == get32(before, kQueueDataOffsetAt));
  VX_FUZZ_CHECK(get32(after, at + kRecordHeaderSizeAt) == kRecordHeaderSize);
  VX_FUZZ_CHECK(get32(after, at + kRecordIdAt) == kMessageId);
  VX_FUZZ_CHECK(get32(after, at + kRecordPayloadSizeAt) == recordSize - kRecordHeaderSize);
  VX_FUZZ_CHECK(get32(after, at + kRecordProcessIdAt) == GetCurrentProcessId());
  VX_FUZZ_CHECK(get32(after, at + kRecordUnitCountAt) == static_cast<uint32_t>(text.size()) + 1);
  for (int i = 0; i <= text.size(); ++i) {
    const uint16_t unit = qFromLittleEndian<quint16>(after.constData() + at + kRecordTextAt + 2 * i);
    VX_FUZZ_CHECK(unit == (i < text.size() ? text.utf16()[i] : 0));
  }
  // Nothing else changed: the reader's records, the reserved field, the bytes past the record.
  for (uint64_t i = kQueueHeaderSize; i < mappingSize; ++i) {
    const bool written = i >= at && i < at + recordSize && !(i >= at + kRecordReservedAt && i < at + kRecordSessionIdAt);
    if (!written) VX_FUZZ_CHECK(after[static_cast<int>(i)] == before[static_cast<int>(i)]);
  }
  return 0;
}
