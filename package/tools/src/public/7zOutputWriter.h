#pragma once
// Writes the bytes of the entry being unpacked on a thread of its own, so that the archive code
// decodes the next bytes meanwhile. Small writes with nothing queued go straight to the file.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/MyTypes.h"
#include "win/types.h"

class C7zOutputWriter {
 public:
  C7zOutputWriter() = default;
  C7zOutputWriter(const C7zOutputWriter&) = delete;
  C7zOutputWriter& operator=(const C7zOutputWriter&) = delete;
  ~C7zOutputWriter();

  // Writes size bytes to file, now or later (the bytes are copied). False once a write has failed
  // since the last Finish.
  bool Write(HANDLE file, const void* data, UInt32 size);
  // Waits until every byte handed over is written; false when a write failed since the last Finish.
  bool Finish();

 private:
  struct Chunk {
    HANDLE file;
    std::vector<unsigned char> bytes;
  };

  static bool writeAll(HANDLE file, const unsigned char* bytes, size_t size);
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;  // a chunk queued, or the end
  std::condition_variable m_done;  // a chunk written
  std::deque<Chunk> m_queue;
  std::vector<std::vector<unsigned char>> m_spare;  // buffers of written chunks, used again
  size_t m_queuedBytes = 0;
  bool m_busy = false;  // the thread is writing a chunk it took
  bool m_failed = false;
  bool m_stop = false;
  std::thread m_thread;
};
