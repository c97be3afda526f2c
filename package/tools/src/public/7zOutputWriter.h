#pragma once
// Writes the bytes of the entry being unpacked on a thread of its own, so that the archive code
// decodes the next bytes meanwhile. Small writes with nothing queued go straight to the file, and
// so does every write when no thread can be started or no memory is left for a copy.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/MyTypes.h"

class C7zOutputWriter {
 public:
  C7zOutputWriter() = default;
  C7zOutputWriter(const C7zOutputWriter&) = delete;
  C7zOutputWriter& operator=(const C7zOutputWriter&) = delete;
  ~C7zOutputWriter();

  // Writes size bytes to the open file fd, now or later (the bytes are copied). False once a write
  // has failed since the last Finish.
  bool Write(int fd, const void* data, UInt32 size);
  // Waits until every byte handed over is written; false when a write failed since the last Finish
  // (its errno in *error when given).
  bool Finish(int* error = nullptr);

 private:
  struct Chunk {
    int fd;
    std::vector<unsigned char> bytes;
  };

  // errno of the failed write, or 0.
  static int writeAll(int fd, const unsigned char* bytes, size_t size);
  bool writeNow(std::unique_lock<std::mutex>& lock, int fd, const unsigned char* bytes, size_t size);
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;  // a chunk queued, or the end
  std::condition_variable m_done;  // a chunk written
  std::deque<Chunk> m_queue;
  std::vector<std::vector<unsigned char>> m_spare;  // buffers of written chunks, used again
  size_t m_queuedBytes = 0;
  bool m_busy = false;  // the thread is writing a chunk it took
  int m_error = 0;      // errno of a failed write since the last Finish
  bool m_stop = false;
  bool m_noThread = false;  // the thread could not be started: every write is made at once
  std::thread m_thread;
};
