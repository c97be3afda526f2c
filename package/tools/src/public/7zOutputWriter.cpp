#include "7zOutputWriter.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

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

int C7zOutputWriter::writeAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

bool C7zOutputWriter::writeNow(std::unique_lock<std::mutex>& lock, int fd, const unsigned char* bytes, size_t size) {
  // Whatever was queued before goes first.
  m_done.wait(lock, [&] { return m_queue.empty() && !m_busy; });
  if (m_error) return false;
  lock.unlock();
  const int error = writeAll(fd, bytes, size);
  lock.lock();
  if (error && !m_error) m_error = error;
  return error == 0;
}

bool C7zOutputWriter::Write(int fd, const void* data, UInt32 size) {
  if (size == 0) return true;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_error) return false;
  // The thread is idle and only this caller queues: nothing can overtake this write.
  if (m_noThread || (size < kDirectBytes && m_queue.empty() && !m_busy)) return writeNow(lock, fd, bytes, size);
  if (!m_thread.joinable()) {
    try {
      m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      m_noThread = true;
      return writeNow(lock, fd, bytes, size);
    }
  }
  m_done.wait(lock, [&] { return m_error || m_queuedBytes + size <= kMaxQueuedBytes || m_queue.empty(); });
  if (m_error) return false;
  try {
    std::vector<unsigned char> buffer;
    if (!m_spare.empty()) {
      buffer = std::move(m_spare.back());
      m_spare.pop_back();
    }
    buffer.assign(bytes, bytes + size);
    m_queue.push_back({fd, std::move(buffer)});
  } catch (const std::bad_alloc&) {
    // No memory for a copy: the bytes are written from where they are.
    return writeNow(lock, fd, bytes, size);
  }
  m_queuedBytes += size;
  lock.unlock();
  m_wake.notify_one();
  return true;
}

bool C7zOutputWriter::Finish(int* error) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_queue.empty() && !m_busy; });
  if (error) *error = m_error;
  const bool written = m_error == 0;
  m_error = 0;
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
    const bool skip = m_error != 0;
    lock.unlock();
    const int error = skip ? 0 : writeAll(chunk.fd, chunk.bytes.data(), chunk.bytes.size());
    lock.lock();
    m_busy = false;
    if (error && !m_error) m_error = error;
    m_queuedBytes -= chunk.bytes.size();
    if (m_spare.size() < 4) {
      try {
        m_spare.push_back(std::move(chunk.bytes));
      } catch (const std::bad_alloc&) {
      }
    }
    m_done.notify_all();
  }
}
