#include "7zOutputWriter.h"

#include <cstring>

#include "win/fileio.h"

namespace {

// Writes below this size with nothing queued are made at once: handing them over costs more.
constexpr UInt32 kDirectBytes = 64 * 1024;
// The most bytes waiting for the thread; the archive code waits beyond that.
constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;

}  // namespace

C7zOutputWriter::~C7zOutputWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool C7zOutputWriter::writeAll(HANDLE file, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const auto part = static_cast<DWORD>(size);
    if (!WriteFile(file, bytes, part, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

bool C7zOutputWriter::Write(HANDLE file, const void* data, UInt32 size) {
  if (size == 0) return true;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_failed) return false;
  if (size < kDirectBytes && m_queue.empty() && !m_busy) {
    // The thread is idle and only this caller queues: nothing can overtake this write.
    lock.unlock();
    if (writeAll(file, bytes, size)) return true;
    lock.lock();
    m_failed = true;
    return false;
  }
  m_done.wait(lock, [&] { return m_failed || m_queuedBytes + size <= kMaxQueuedBytes || m_queue.empty(); });
  if (m_failed) return false;
  std::vector<unsigned char> buffer;
  if (!m_spare.empty()) {
    buffer = std::move(m_spare.back());
    m_spare.pop_back();
  }
  buffer.assign(bytes, bytes + size);
  m_queue.push_back({file, std::move(buffer)});
  m_queuedBytes += size;
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  lock.unlock();
  m_wake.notify_one();
  return true;
}

bool C7zOutputWriter::Finish() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_queue.empty() && !m_busy; });
  const bool written = !m_failed;
  m_failed = false;
  return written;
}

void C7zOutputWriter::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
    if (m_queue.empty()) return;
    Chunk chunk = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    // After a failed write the rest of that entry is dropped: the entry fails as a whole.
    const bool skip = m_failed;
    lock.unlock();
    const bool ok = skip || writeAll(chunk.file, chunk.bytes.data(), chunk.bytes.size());
    lock.lock();
    m_busy = false;
    if (!ok) m_failed = true;
    m_queuedBytes -= chunk.bytes.size();
    if (m_spare.size() < 4) m_spare.push_back(std::move(chunk.bytes));
    m_done.notify_all();
  }
}
