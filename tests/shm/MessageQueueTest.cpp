/*
 * Tests how the client and service proxies append records to a queue in shared memory, with the
 * test playing the reader. A QueueReader creates the queue's named objects and sets the header's
 * data offset, record count and used bytes; a proxy then sends, and the test decodes the raw
 * bytes. The header has to be set before sending, because a new record goes at data offset plus
 * used bytes. Most tests run once for each queue, while the last two use the service queue alone.
 */
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QueueReader.h"
#include "SecondProcess.h"
#include "framework/vexo/service/VexoAppProxy.h"
#include "framework/vexo/service/VexoServiceProxy.h"
#include "support/LogCapture.h"
#include "win/kernel.h"
#include "win/namedobjects.h"
#include "win/session.h"

namespace {

using shmtest::QueueNames;
using shmtest::QueueReader;
using shmtest::SecondProcess;
using namespace vxservice;

// Where the first record goes when the reader starts its data right after the header.
constexpr uint32_t kFirst = kQueueHeaderSize;

struct Queue {
  // Becomes part of the test name and is how OnlyItsOwnNamesAreUsed tells the queues apart, so it
  // must be unique and made of characters gtest allows in names.
  const char* label;
  QueueNames names;
  const char* method;
  // Tells the helper process which queue to send to.
  const char* helperArg;
  std::function<bool(const wchar_t*, DWORD)> send;
};

// One of these names is in the Local namespace, while the service queue's names are all Global, so
// the prefix can't be assumed.
const Queue kClient = {
    "client",
    {L"Global\\ECCCE944-70BB-4060-B73B-ED56D7BBDEDF", L"Local\\457E3F11-D92B-48A9-BBB1-F3B1E8D37858",
     L"Global\\56EE9BB6-29D6-4600-A795-F276CB926ED3"},
    "VexoAppProxy::send",
    "app",
    [](const wchar_t* text, DWORD id) { return VexoAppProxy().send(text, id); }};

const Queue kService = {
    "service",
    {L"Global\\D16FA88C-6FE6-4563-BCB1-385F9D13DFCF", L"Global\\904FF2D1-EE2A-40FD-8D59-EF86204E21E3",
     L"Global\\3278E4A9-FE40-4F49-B5B9-BF816B54ACA0"},
    "VexoServiceProxy::send",
    "service",
    [](const wchar_t* text, DWORD id) { return VexoServiceProxy().send(text, id); }};

// gtest finds this by argument-dependent lookup, so it has to stay in Queue's namespace. It makes
// a failing parameter print as its label.
void PrintTo(const Queue& queue, std::ostream* os) { *os << queue.label; }

// Decoded copy of one record. charCount includes the terminating zero, while text leaves it out.
// The payload is the 4-byte count plus 2 bytes per unit: "ab" has 3 units, so 10 bytes of payload
// and 34 with the header.
struct Record {
  uint32_t headerSize, id, payloadSize, pid, reserved, session, charCount;
  std::u16string text;
  bool terminated;
  uint32_t size() const { return kRecordHeaderSize + payloadSize; }
};

Record recordAt(const QueueReader& q, uint32_t at) {
  Record r{q.u32(at + kRecordHeaderSizeAt),
           q.u32(at + kRecordIdAt),
           q.u32(at + kRecordPayloadSizeAt),
           q.u32(at + kRecordProcessIdAt),
           q.u32(at + kRecordReservedAt),
           q.u32(at + kRecordSessionIdAt),
           q.u32(at + kRecordUnitCountAt),
           {},
           false};
  const uint32_t text = at + kRecordTextAt;
  // A count of 0 leaves text empty and terminated false. A count of 1 is an empty string: the loop
  // doesn't run and only the terminator is checked.
  if (r.charCount >= 1 && text + r.charCount * 2 <= kMappingSize) {
    for (uint32_t i = 0; i + 1 < r.charCount; ++i) r.text.push_back(static_cast<char16_t>(q.u16(text + i * 2)));
    r.terminated = q.u16(text + (r.charCount - 1) * 2) == 0;
  }
  return r;
}

DWORD ourSession() {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  return session;
}

// Waits on the mutex from another thread: what a second sender would get.
DWORD waitFromOtherThread(HANDLE mutex, DWORD ms) {
  DWORD result = WAIT_FAILED;
  std::thread t([&] {
    result = WaitForSingleObject(mutex, ms);
    // An abandoned wait also grants ownership, so both results need a release. Otherwise this
    // thread would end as the owner and the next waiter would see an abandoned mutex.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
  });
  t.join();
  return result;
}

class QueueTest : public vxtest::LoggedTest {
 protected:
  // The log as text.
  QString logText() const { return QString::fromUtf8(LoggedTest::logText()); }
};

class MessageQueueTest : public QueueTest, public ::testing::WithParamInterface<Queue> {
 protected:
  const Queue& queue() const { return GetParam(); }
  bool send(const std::wstring& text, DWORD id) const { return queue().send(text.c_str(), id); }
  // The two parts are searched for separately in the whole captured log, so they need not be on
  // the same line.
  bool logged(const QString& text) const {
    return logText().contains(QString("[%1:").arg(queue().method)) && logText().contains(text);
  }
};

TEST_P(MessageQueueTest, EmptyTextIsAThirtyByteRecord) {
  QueueReader reader(queue().names);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(kFirst, 0, 0);
  // A known filler shows which bytes the sender leaves alone: the reserved field, and the first
  // byte after the record.
  reader.fillBody(0xAB);
  ASSERT_TRUE(send(L"", 6));

  const Record r = recordAt(reader, kFirst);
  EXPECT_EQ(r.headerSize, 24u);
  EXPECT_EQ(r.id, 6u);
  // One unit for the terminator takes 2 bytes and the unit count 4.
  EXPECT_EQ(r.payloadSize, 6u);
  EXPECT_EQ(r.pid, GetCurrentProcessId());
  EXPECT_EQ(r.reserved, 0xABABABABu);  // not written
  EXPECT_EQ(r.session, ourSession());
  EXPECT_EQ(r.charCount, 1u);
  EXPECT_TRUE(r.terminated);
  EXPECT_EQ(r.size(), 30u);
  EXPECT_EQ(static_cast<uchar>(reader.snapshot()[kFirst + 30]), 0xAB);
  // Sending changes the count and the used bytes, but not where the data starts.
  EXPECT_EQ(reader.dataOffset(), 12u);
  EXPECT_EQ(reader.count(), 1u);
  EXPECT_EQ(reader.used(), 30u);
  EXPECT_TRUE(reader.eventSet());
}

TEST_P(MessageQueueTest, RecordsFollowOneAnotherAndCountUtf16Units) {
  QueueReader reader(queue().names);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(kFirst, 0, 0);
  ASSERT_TRUE(send(L"ab", 3));
  EXPECT_EQ(reader.count(), 1u);
  EXPECT_EQ(reader.used(), 34u);
  // One character outside the basic plane is two code units.
  ASSERT_TRUE(send(L"\U0001F600", 19));
  EXPECT_EQ(reader.count(), 2u);
  EXPECT_EQ(reader.used(), 68u);

  const Record first = recordAt(reader, kFirst);
  EXPECT_EQ(first.id, 3u);
  EXPECT_EQ(first.payloadSize, 10u);
  EXPECT_EQ(first.charCount, 3u);
  EXPECT_EQ(first.text, u"ab");
  EXPECT_TRUE(first.terminated);
  // The first record takes 34 bytes and the next follows with no padding, here at 12 + 34 = 46,
  // which is not a multiple of 4.
  const Record second = recordAt(reader, kFirst + 34);
  EXPECT_EQ(second.id, 19u);
  EXPECT_EQ(second.payloadSize, 10u);
  EXPECT_EQ(second.charCount, 3u);
  EXPECT_EQ(second.text, std::u16string({char16_t(0xD83D), char16_t(0xDE00)}));
  EXPECT_TRUE(second.terminated);
}

TEST_P(MessageQueueTest, RecordThatFitsExactlyAndOneUnitOver) {
  struct Case {
    uint32_t dataOffset;
    std::wstring fits;      // exactly fills what is left
    std::wstring overflows;  // one code unit longer
  };
  const std::vector<Case> cases = {
      {kFirst, std::wstring(40, L'x'), std::wstring(41, L'x')},
      {0x200, L"", L"y"},
      {kFirst, L"\U0001F600", L"\U0001F600z"},
      {0x1000, std::wstring(1000, L'\u4e2d'), std::wstring(1001, L'\u4e2d')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataOffset);
    // Counted through QString because it holds UTF-16; where wchar_t has 32 bits, the wide string
    // counts the emoji as one unit instead of two.
    const uint32_t units = static_cast<uint32_t>(QString::fromStdWString(c.fits).size());
    const uint32_t record = kRecordHeaderSize + static_cast<uint32_t>(vxservice::payloadSize(units));
    // Leaves room for exactly one record. For 40 units the payload is 41 * 2 + 4 = 86 and the
    // record 110 bytes, so used is the mapping size less 12 and 110.
    const uint32_t used = kMappingSize - c.dataOffset - record;
    {
      // Each half has its own reader in its own block, because the second half expects an event
      // that no send has set.
      QueueReader reader(queue().names);
      ASSERT_TRUE(reader.ready());
      reader.setHeader(c.dataOffset, 7, used);
      ASSERT_TRUE(send(c.fits, 1));
      EXPECT_EQ(reader.count(), 8u);
      EXPECT_EQ(reader.used(), kMappingSize - c.dataOffset);
      const Record r = recordAt(reader, c.dataOffset + used);
      EXPECT_EQ(r.size(), record);
      EXPECT_EQ(r.text, QString::fromStdWString(c.fits).toStdU16String());
      EXPECT_TRUE(r.terminated);
    }
    {
      QueueReader reader(queue().names);
      ASSERT_TRUE(reader.ready());
      reader.setHeader(c.dataOffset, 7, used);
      const QByteArray before = reader.snapshot();
      // One more unit needs 2 bytes more than are left, and a refused send must leave even the
      // header as it was.
      EXPECT_FALSE(send(c.overflows, 1));
      EXPECT_EQ(reader.snapshot(), before);
      EXPECT_FALSE(reader.eventSet());
    }
  }
}

TEST_P(MessageQueueTest, CorruptHeaderWritesNothing) {
  struct Case {
    uint32_t dataOffset;
    uint32_t used;
    bool logs;
  };
  // The sums must not be done in 32 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10, and 12 +
  // 0xFFFFFFF8 to 4, inside the header. Only a data offset below the 12-byte header is logged; a
  // lack of room fails without that message.
  const std::vector<Case> cases = {
      {0x8000, 0, false},          // no room left
      {0x7FF0, 0x20, false},       // past the end
      {0xFFFFFFF0u, 0x20, false},  // wraps to a small offset in 32 bits
      {kFirst, 0xFFFFFFF8u, false},
      {0, 0, true},  // would overwrite the header
      {8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataOffset << " " << c.used);
    QueueReader reader(queue().names);
    ASSERT_TRUE(reader.ready());
    reader.setHeader(c.dataOffset, 3, c.used);
    const QByteArray before = reader.snapshot();
    EXPECT_FALSE(send(L"hello", 5));
    EXPECT_EQ(reader.snapshot(), before);
    EXPECT_FALSE(reader.eventSet());
    // The offset in the message ties it to this case, so a line logged by an earlier case doesn't
    // match.
    EXPECT_EQ(logged(QString("queue header invalid, data offset %1").arg(c.dataOffset)), c.logs);
  }
}

TEST_P(MessageQueueTest, NoReaderFailsAtOnceWithOneErrorLine) {
  EXPECT_FALSE(send(L"path", 3));
  EXPECT_TRUE(logged("OpenMutex failed with error 2"));
  // Exactly one error line means the send stops at the first object it can't open.
  EXPECT_EQ(logText().count("failed with error"), 1);
}

TEST_P(MessageQueueTest, MissingOrSmallMappingFailsAndReleasesTheMutex) {
  {
    QueueReader::Objects objects;
    objects.mapping = false;
    QueueReader reader(queue().names, objects);
    EXPECT_FALSE(send(L"x", 3));
    EXPECT_TRUE(logged("StringCchCopyWOpenFileMapping failed with error 2"));
    // Checked from another thread because a mutex can be taken again by the thread that owns it;
    // here, a mutex the sender had kept would still look free.
    EXPECT_EQ(waitFromOtherThread(reader.mutex(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(reader.eventSet());
  }
  {
    QueueReader::Objects objects;
    // Smaller than the view the sender maps, so opening the mapping succeeds and mapping the view
    // fails with access denied.
    objects.mappingSize = 4096;
    QueueReader reader(queue().names, objects);
    ASSERT_TRUE(reader.ready());
    reader.setHeader(kFirst, 0, 0);
    const QByteArray before = reader.snapshot();
    EXPECT_FALSE(send(L"x", 3));
    EXPECT_TRUE(logged("MapViewOfFile failed with error 5"));
    EXPECT_EQ(reader.snapshot(), before);
    EXPECT_EQ(waitFromOtherThread(reader.mutex(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  }
}

TEST_P(MessageQueueTest, MissingEventStillAppends) {
  QueueReader::Objects objects;
  objects.event = false;
  QueueReader reader(queue().names, objects);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(kFirst, 0, 0);
  // The event only wakes the reader, so a record that is already appended counts as sent without
  // it.
  EXPECT_TRUE(send(L"abc", 12));
  EXPECT_EQ(reader.count(), 1u);
  EXPECT_EQ(recordAt(reader, kFirst).text, u"abc");
}

TEST_P(MessageQueueTest, OnlyItsOwnNamesAreUsed) {
  // The same identifiers in the other namespace, and the other queue's objects, are not this queue.
  const Queue& other = std::string(queue().label) == kClient.label ? kService : kClient;
  QueueReader otherReader(other.names);
  ASSERT_TRUE(otherReader.ready());
  otherReader.setHeader(kFirst, 0, 0);
  QueueReader::Objects noMapping;
  noMapping.mapping = false;
  // Supplies the right mutex and event, so the send gets as far as opening the mapping and must
  // fail there.
  QueueReader own(queue().names, noMapping);
  std::wstring flipped = queue().names.mapping;
  // rfind at position 0 tests for the prefix; 7 and 6 are the lengths of "Global\" and "Local\".
  flipped = flipped.rfind(L"Global\\", 0) == 0 ? L"Local\\" + flipped.substr(7) : L"Global\\" + flipped.substr(6);
  QueueNames names = queue().names;
  // names only points into flipped, so flipped must stay alive and unchanged while names is in
  // use.
  names.mapping = flipped.c_str();
  // The mutex and event names are already taken by own, so this reader creates the mapping alone.
  QueueReader::Objects mappingOnly;
  mappingOnly.mutex = false;
  mappingOnly.event = false;
  QueueReader wrongMapping(names, mappingOnly);
  ASSERT_TRUE(wrongMapping.ready());
  wrongMapping.setHeader(kFirst, 0, 0);

  EXPECT_FALSE(send(L"x", 3));
  EXPECT_TRUE(logged("StringCchCopyWOpenFileMapping failed with error 2"));
  EXPECT_EQ(otherReader.count(), 0u);
  EXPECT_EQ(wrongMapping.count(), 0u);
}

TEST_P(MessageQueueTest, AbandonedMutexCountsAsObtained) {
  QueueReader reader(queue().names);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(kFirst, 0, 0);
  SecondProcess holder({"abandon", QString::fromWCharArray(queue().names.mutex)});
  ASSERT_TRUE(holder.waitReady());
  // The holder must have exited before the send, since the mutex becomes abandoned only when its
  // owner ends without releasing it.
  ASSERT_EQ(holder.finish(), 0);
  EXPECT_TRUE(send(L"after", 4));
  EXPECT_EQ(recordAt(reader, kFirst).text, u"after");
  // A plain WAIT_OBJECT_0, not WAIT_ABANDONED, shows that the sender took the mutex over and
  // released it properly.
  EXPECT_EQ(waitFromOtherThread(reader.mutex(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_P(MessageQueueTest, SecondProcessAppendsAndWakesTheReader) {
  QueueReader reader(queue().names);
  ASSERT_TRUE(reader.ready());
  // An offset other than the header size shows that the sender reads it from the header instead of
  // assuming 12.
  reader.setHeader(16, 0, 0);
  SecondProcess sender({"send", queue().helperArg, "5", QString::fromUtf8("uuid-\xe4\xb8\xad")});
  ASSERT_EQ(sender.finish(), 0);
  EXPECT_EQ(WaitForSingleObject(reader.event(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  const Record r = recordAt(reader, 16);
  EXPECT_EQ(r.id, 5u);
  // The record carries the sending process's id, not the reader's.
  EXPECT_EQ(r.pid, static_cast<uint32_t>(sender.pid()));
  EXPECT_EQ(r.text, u"uuid-\u4e2d");
  EXPECT_EQ(reader.count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Queues, MessageQueueTest, ::testing::Values(kClient, kService),
                         [](const ::testing::TestParamInfo<Queue>& info) { return std::string(info.param.label); });

using ServiceQueueTest = QueueTest;

// Three threads and a second process append at once. Each id has its own text, so a torn or
// overwritten record shows up when the queue is walked.
TEST_F(ServiceQueueTest, ConcurrentSendersNeverInterleave) {
  QueueReader reader(kService.names);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(kFirst, 0, 0);
  constexpr int kThreads = 3;
  constexpr int kPerSender = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Length and letter both follow from the id: thread 1 sends 14 times "b" with id 1.
      const std::wstring text(static_cast<size_t>(t + 1) * 7, static_cast<wchar_t>(L'a' + t));
      for (int i = 0; i < kPerSender; ++i) {
        if (!VexoServiceProxy().send(text.c_str(), static_cast<DWORD>(t))) ++failures;
      }
    });
  }
  // Started while the threads are running, so the lock is also contended across processes.
  SecondProcess other({"send", "service", "9", QString(11, QChar(0x4e2d)), QString::number(kPerSender)});
  for (auto& t : threads) t.join();
  ASSERT_EQ(other.finish(), 0);
  EXPECT_EQ(failures.load(), 0);

  ASSERT_EQ(reader.count(), static_cast<uint32_t>((kThreads + 1) * kPerSender));
  uint32_t at = kFirst;
  std::vector<int> seen(10, 0);
  for (uint32_t i = 0; i < reader.count(); ++i) {
    const Record r = recordAt(reader, at);
    ASSERT_EQ(r.headerSize, 24u);
    ASSERT_TRUE(r.terminated);
    // Guards the index into seen, which has slots for ids 0 to 9.
    ASSERT_LT(r.id, 10u);
    const std::u16string expected = r.id == 9 ? std::u16string(11, u'\u4e2d')
                                              : std::u16string((r.id + 1) * 7, static_cast<char16_t>(u'a' + r.id));
    ASSERT_EQ(r.text, expected);
    ++seen[r.id];
    // Records vary in length, so the next one is found only through this one's size; a wrong
    // payload size would break the header check on the next pass.
    at += r.size();
  }
  // The records take 44, 58, 72 and 52 bytes for ids 0, 1, 2 and 9. With 20 of each, 4520 bytes
  // are used and the walk ends at 4532.
  EXPECT_EQ(at, kFirst + reader.used());
  // Matches the total count only if no record has an id from 3 to 8.
  EXPECT_EQ(seen[0] + seen[1] + seen[2] + seen[9], (kThreads + 1) * kPerSender);
}

TEST_F(ServiceQueueTest, WaitForAHeldMutexIsBounded) {
  QueueReader reader(kService.names);
  ASSERT_TRUE(reader.ready());
  reader.setHeader(kFirst, 0, 0);
  // The reader's thread takes the mutex and does not let go while the sender tries.
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  // The mutex has to be held by another thread; if this one owned it, the send's wait would
  // succeed at once.
  std::thread readerThread([&] {
    WaitForSingleObject(reader.mutex(), INFINITE);
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReleaseMutex(reader.mutex());
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const QByteArray before = reader.snapshot();
  EXPECT_FALSE(VexoServiceProxy().send(L"late", 3));
  // Must come before the join, because the thread releases the mutex and ends only after seeing
  // it.
  done = true;
  readerThread.join();
  EXPECT_EQ(reader.snapshot(), before);
  EXPECT_TRUE(logText().contains("[VexoServiceProxy::send:"));
  EXPECT_TRUE(logText().contains(QString("WaitForSingleObject returned %1").arg(WAIT_TIMEOUT)));
  // The timeout leaves nothing behind: once the mutex is free, the next send goes through.
  EXPECT_TRUE(VexoServiceProxy().send(L"now", 3));
}

}  // namespace
