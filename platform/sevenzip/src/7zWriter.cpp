/*
 * Builds a 7z archive from a list of items and writes it to a stream. The calling thread reads the
 * files one by one and gathers them into open folders: x86 programs, other data, and data to be
 * stored. A full folder goes to the Scheduler, whose threads compress it in memory, and the
 * calling thread writes finished folders through the Sink in the order of their submission. A file
 * too large to buffer is coded straight to the Sink instead, after all earlier folders. The header
 * comes last, because it lists the packed size of each folder.
 */
#include "7zWriter.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace sevenzip {

namespace {

// The step for feeding the coder, growing its output and copying the temporary file. encode looks
// at the cancel flag once per step.
constexpr std::size_t kChunk = 1 << 20;
// How much of a file classify gets to see. A PE header that begins beyond it goes unnoticed, and
// the file counts as plain data.
constexpr std::size_t kHeadBytes = 4096;
constexpr UInt64 kMinFolder = 4ull << 20;
constexpr UInt64 kMaxFolder = 64ull << 20;
constexpr UInt64 kMinDictionary = 1 << 12;
// liblzma's match finder searches up to the fast bytes (its nice_len) and then stretches a match
// that long as far as it goes. Beyond 64 it only takes longer: on program code and on text 64
// gave the same size or a few bytes less, in 5 to 10% less time. More is taken as 64.
constexpr UInt32 kMostNiceLength = 64;
// A file at least this large is tested for being worth compressing.
constexpr std::size_t kSampledFile = 64 << 10;
// Four slices make 64 KiB, the same as kSampledFile, so the slices of the smallest sampled file
// touch but do not overlap.
constexpr std::size_t kSampleSlice = 16 << 10;
// Largest dictionary for each level when the settings name none, for example 8 MiB at level 5 and
// 64 MiB at level 9.
constexpr UInt64 kLevelDictionary[10] = {1ull << 16, 1ull << 20, 1ull << 21, 1ull << 22, 1ull << 22,
                                         1ull << 23, 1ull << 23, 1ull << 24, 1ull << 25, 1ull << 26};

// Property ids of the header.
enum : unsigned char {
  kEnd = 0x00,
  kHeader = 0x01,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kMTime = 0x14,
  kWinAttributes = 0x15,
};

// The Windows attribute bit for a directory. The header sets it on every directory, even if the
// caller gave no attributes.
constexpr UInt32 kDirectoryAttribute = 0x10;

enum class Method { Copy, Compress, FilteredCompress };
// Each group has its own open job in ArchiveMaker, and seal derives the Method from the group.
// kGroups is the count.
enum Group { kProgramGroup, kDataGroup, kStoredGroup, kGroups };

// ---- header bytes ----

class Bytes {
 public:
  void byte(unsigned char b) { m_data.push_back(b); }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    m_data.insert(m_data.end(), b, b + n);
  }
  void le(UInt64 v, int n) {
    for (int i = 0; i < n; ++i) byte(static_cast<unsigned char>(v >> (8 * i)));
  }
  // The format's variable-length number: the first byte's leading ones count the bytes that follow.
  void number(UInt64 v) {
    // Each further byte adds 7 bits of range. 0x1234 needs one: the first byte is 0x80 | 0x12 =
    // 0x92 and 0x34 follows. Values from 2^56 on take 0xFF and eight full bytes.
    int extra = 0;
    while (extra < 8 && v >= (1ull << (7 * (extra + 1)))) ++extra;
    if (extra == 8) {
      byte(0xFF);
      le(v, 8);
      return;
    }
    const unsigned char mask = static_cast<unsigned char>(0xFF00 >> extra);
    byte(static_cast<unsigned char>(mask | (v >> (8 * extra))));
    le(v, extra);
  }
  // The first flag goes to the highest bit, and the last byte is filled up with zeros: true,
  // false, true gives 0xA0.
  void bits(const std::vector<bool>& v) {
    unsigned char b = 0;
    int n = 0;
    for (bool bit : v) {
      b = static_cast<unsigned char>(b | (bit ? 0x80 >> n : 0));
      if (++n == 8) {
        byte(b);
        b = 0;
        n = 0;
      }
    }
    if (n) byte(b);
  }
  void append(const Bytes& other) { raw(other.m_data.data(), other.m_data.size()); }
  const std::vector<unsigned char>& data() const { return m_data; }
  std::size_t size() const { return m_data.size(); }

 private:
  std::vector<unsigned char> m_data;
};

// Whether a name can be written as UTF-16: no NUL, no surrogate halves, nothing past U+10FFFF.
bool writableName(const std::wstring& s) {
  // A NUL would end the name early for a reader, and the other refused values have no UTF-16 form.
  // utf16 relies on this check and does none itself.
  if (s.empty()) return false;
  for (wchar_t wc : s) {
    const auto c = static_cast<UInt32>(wc);
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  }
  return true;
}

void utf16(Bytes& out, const std::wstring& s) {
  for (wchar_t wc : s) {
    auto c = static_cast<UInt32>(wc);
    // Past U+FFFF a character becomes a surrogate pair: U+1F600 leaves 0xF600 after the
    // subtraction and is written as D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.le(0xD800 | (c >> 10), 2);
      out.le(0xDC00 | (c & 0x3FF), 2);
    } else {
      out.le(c, 2);
    }
  }
  // The zero ends the name. Names follow each other without lengths, so a reader has only this to
  // part them.
  out.le(0, 2);
}

// ---- coders ----

// A dictionary no larger than needed for size bytes (2^n or 3 * 2^(n-1)), within [4 KiB, most].
UInt64 dictionaryFor(UInt64 size, UInt64 most) {
  // Climbs 4, 6, 8, 12, 16 KiB and so on. For 100000 bytes it passes 98304 and stops at 131072, so
  // small folders do not pay for a dictionary they cannot fill.
  UInt64 d = kMinDictionary;
  while (d < size && d < most) d = (d & (d - 1)) == 0 ? d + d / 2 : d / 3 * 4;
  return std::max<UInt64>(kMinDictionary, std::min(d, most));
}

struct Coder {
  Method method = Method::Copy;
  bool lzma2 = false;
  lzma_options_lzma options{};
  lzma_filter filters[3]{};

  Coder(Method m, const WriteSettings& s, UInt64 inputSize) : method(m), lzma2(s.lzma2) {
    if (method == Method::Copy) return;
    // Level 0 does not get this far, because its files are stored; the clamp keeps the preset and
    // the table index within 1 to 9.
    const int level = std::min(std::max(s.level, 1), 9);
    lzma_lzma_preset(&options, static_cast<uint32_t>(level));
    const UInt64 most = s.dictionary ? s.dictionary : kLevelDictionary[level];
    options.dict_size = static_cast<uint32_t>(dictionaryFor(inputSize, most));
    if (s.fastBytes) options.nice_len = std::min(s.fastBytes, kMostNiceLength);
    options.ext_flags = 0;  // sizes are in the header: no end marker
    lzma_set_ext_size(options, inputSize);
    int n = 0;
    // liblzma wants the filters in encoding order, the x86 filter before the compressor. With the
    // end mark the longest chain fills all three places.
    if (method == Method::FilteredCompress) filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {lzma2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1EXT, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  }
  // filters points into options of the same object, so a copy would keep pointing at the original.
  Coder(const Coder&) = delete;
  Coder& operator=(const Coder&) = delete;

  UInt64 memory() const {
    if (method == Method::Copy) return 0;
    const uint64_t m = lzma_raw_encoder_memusage(filters);
    // liblzma reports UINT64_MAX for a chain it cannot judge. Twelve times the dictionary then
    // stands in, as the Scheduler needs some figure for its budget.
    return m == UINT64_MAX ? (UInt64(options.dict_size) * 12) : m;
  }

  // The folder's coder list as the header describes it: the coder that reads the packed
  // stream first, then the x86 filter that takes its output.
  void describe(Bytes& out) const {
    if (method == Method::Copy) {
      out.number(1);
      out.byte(0x01);
      out.byte(0x00);
      return;
    }
    out.number(method == Method::FilteredCompress ? 2 : 1);
    if (lzma2) {
      // The low four bits give the length of the coder's id, and 0x20 says that properties follow.
      // Here that is one id byte, 0x21, and one property byte.
      out.byte(0x21);
      out.byte(0x21);
      out.number(1);
      // Finds the smallest code whose size covers the dictionary. The codes step through 2^n and 3
      // * 2^(n-1): 8 MiB gives p = 22, as 2 << 22 is 8 MiB while p = 21 reaches only 6 MiB.
      unsigned char p = 0;
      while (p < 40 && ((UInt64(2 | (p & 1)) << (p / 2 + 11)) < options.dict_size)) ++p;
      out.byte(p);
    } else {
      out.byte(0x23);
      const unsigned char lzma[] = {0x03, 0x01, 0x01};
      out.raw(lzma, sizeof(lzma));
      out.number(5);
      // Packs the three LZMA parameters into one byte: lc 3, lp 0, pb 2 gives (2 * 5 + 0) * 9 + 3
      // = 93.
      out.byte(static_cast<unsigned char>((options.pb * 5 + options.lp) * 9 + options.lc));
      out.le(options.dict_size, 4);
    }
    if (method == Method::FilteredCompress) {
      out.byte(0x04);
      const unsigned char x86[] = {0x03, 0x03, 0x01, 0x03};
      out.raw(x86, sizeof(x86));
      // Bind pair: the filter's input (in stream 1) is the coder's output (out stream 0).
      out.number(1);
      out.number(0);
    }
  }
  // The header lists one unpacked size per output stream. The x86 filter keeps the length, so
  // header writes the same size for both.
  int outStreams() const { return method == Method::FilteredCompress ? 2 : 1; }
};

// Runs the coder over a buffer; false when liblzma fails or the work was cancelled.
bool encode(Coder& coder, const std::vector<unsigned char>& in, std::vector<unsigned char>& out,
            const std::atomic<bool>& cancel) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, coder.filters) != LZMA_OK) return false;
  // Only a first guess, half the input but at least one chunk; the loop below enlarges it when it
  // is full.
  out.resize(std::max<std::size_t>(in.size() / 2, kChunk));
  strm.next_out = out.data();
  strm.avail_out = out.size();
  std::size_t fed = 0;
  bool ok = false;
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) break;
    if (strm.avail_in == 0 && fed < in.size()) {
      const std::size_t n = std::min(kChunk, in.size() - fed);
      strm.next_in = in.data() + fed;
      strm.avail_in = n;
      fed += n;
    }
    if (strm.avail_out == 0) {
      const std::size_t used = out.size();
      out.resize(used + std::max<std::size_t>(used / 2, kChunk));
      // resize may have moved the buffer, so the output pointer is set anew, just behind the bytes
      // already written.
      strm.next_out = out.data() + used;
      strm.avail_out = out.size() - used;
    }
    // LZMA_FINISH is passed only after all input has been taken. liblzma allows no new input after
    // it, and with nothing left to feed that rule holds for all later rounds.
    const lzma_ret r = lzma_code(&strm, fed == in.size() && strm.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    if (r == LZMA_STREAM_END) {
      ok = true;
      break;
    }
    // LZMA_BUF_ERROR means only that no progress was possible; the next round brings input or
    // room.
    if (r != LZMA_OK && r != LZMA_BUF_ERROR) break;
  }
  // Cuts the spare room away, since run and writeFinished take the vector's size as the packed
  // size.
  out.resize(strm.total_out);
  lzma_end(&strm);
  return ok;
}

// Whether a sample of the data shrinks under a quick coder.
bool compressible(const unsigned char* data, std::size_t size) {
  if (size < kSampledFile) return true;
  std::vector<unsigned char> sample;
  sample.reserve(4 * kSampleSlice);
  for (int i = 0; i < 4; ++i) {
    // Spreads the slices from the first byte to the last: for 1 MiB they begin at 0, 344064,
    // 688128 and 1032192, and the last one ends exactly at the file's end.
    const std::size_t at = (size - kSampleSlice) / 3 * static_cast<std::size_t>(i);
    sample.insert(sample.end(), data + at, data + at + kSampleSlice);
  }
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  options.dict_size = static_cast<uint32_t>(sample.size());
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<unsigned char> out(sample.size() * 2);
  lzma_stream strm = LZMA_STREAM_INIT;
  // In doubt the answer is yes: a buffered folder that does not shrink is still stored by run.
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return true;
  strm.next_in = sample.data();
  strm.avail_in = sample.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
  const UInt64 packed = strm.total_out;
  lzma_end(&strm);
  // A saving of 3% or less is not worth the time. Of 65536 sampled bytes at most 63569 may remain
  // for the data to count as compressible.
  return r != LZMA_STREAM_END || packed * 100 < sample.size() * 97;
}

// ---- where the archive goes ----

// Writes the packed streams after a start header that is filled in at the end: in place on a
// seekable stream, else through a temporary file.
class Sink {
 public:
  explicit Sink(ISequentialOutStream* out) : m_out(out) {}
  ~Sink() {
    if (m_spool) std::fclose(m_spool);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  HRESULT begin() {
    CMyComPtr<IOutStream> seekable;
    // Both steps must succeed, because an object can offer IOutStream and still be unable to seek.
    // m_start allows the archive to begin behind data already in the stream.
    if (m_out->QueryInterface(IID_IOutStream, reinterpret_cast<void**>(&seekable)) == S_OK && seekable &&
        seekable->Seek(0, STREAM_SEEK_CUR, &m_start) == S_OK) {
      m_seekable = seekable;
      // Holds the place of the start header. Until finish overwrites it there is no signature, so
      // a broken-off archive is not taken for a whole one.
      const unsigned char zeros[32] = {};
      return put(zeros, sizeof(zeros));
    }
    // The start header goes out first but depends on everything after it, so without seeking the
    // packed data has to wait elsewhere.
    m_spool = std::tmpfile();
    return m_spool ? S_OK : E_FAIL;
  }

  HRESULT write(const unsigned char* data, std::size_t size) {
    // Counts packed bytes only, not the 32 bytes in front. finish uses the sum as the header's
    // offset, which the format measures from the end of the start header.
    m_packed += size;
    if (m_spool) return std::fwrite(data, 1, size, m_spool) == size ? S_OK : E_FAIL;
    return put(data, size);
  }

  UInt64 packed() const { return m_packed; }

  HRESULT finish(const Bytes& header) {
    Bytes start;
    const unsigned char signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    start.raw(signature, sizeof(signature));
    Bytes tail;
    // Offset, length and CRC of the header, 20 bytes in all. An archive without any items has no
    // header, and all three are zero.
    tail.le(header.size() ? m_packed : 0, 8);
    tail.le(header.size(), 8);
    tail.le(header.size() ? lzma_crc32(header.data().data(), header.size(), 0) : 0, 4);
    start.le(lzma_crc32(tail.data().data(), tail.size(), 0), 4);
    start.append(tail);
    HRESULT hr;
    if (m_seekable) {
      // The header is written first, right behind the packed data, and only then the start header
      // that points to it. The position ends up behind the archive.
      if (FAILED(hr = put(header.data().data(), header.size()))) return hr;
      if ((hr = m_seekable->Seek(static_cast<Int64>(m_start), STREAM_SEEK_SET, nullptr)) != S_OK) return E_FAIL;
      if (FAILED(hr = put(start.data().data(), start.size()))) return hr;
      return m_seekable->Seek(0, STREAM_SEEK_END, nullptr) == S_OK ? S_OK : E_FAIL;
    }
    if (FAILED(hr = put(start.data().data(), start.size()))) return hr;
    if (std::fflush(m_spool) != 0 || std::fseek(m_spool, 0, SEEK_SET) != 0) return E_FAIL;
    std::vector<unsigned char> buffer(kChunk);
    for (;;) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), m_spool);
      if (n == 0) break;
      if (FAILED(hr = put(buffer.data(), n))) return hr;
    }
    // fread gives 0 at the end as well as on an error; without this test a read error would leave
    // a shortened archive that looks finished.
    if (std::ferror(m_spool)) return E_FAIL;
    return put(header.data().data(), header.size());
  }

 private:
  HRESULT put(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      UInt32 taken = 0;
      const HRESULT hr = m_out->Write(data, static_cast<UInt32>(std::min<std::size_t>(size, 1u << 30)), &taken);
      if (FAILED(hr)) return hr;
      if (taken == 0) return E_FAIL;
      data += taken;
      size -= taken;
    }
    return S_OK;
  }

  ISequentialOutStream* m_out;
  CMyComPtr<IOutStream> m_seekable;
  UInt64 m_start = 0;
  std::FILE* m_spool = nullptr;
  UInt64 m_packed = 0;
};

// ---- folders ----

struct Folder {
  Method method = Method::Copy;
  std::unique_ptr<Coder> coder;  // null for a stored folder
  UInt64 packSize = 0;
  UInt64 unpackSize = 0;
  // These three run in parallel, one entry per file in the order of the data. header relies on
  // that for sizes, checksums and names.
  std::vector<UInt32> items;
  std::vector<UInt64> sizes;
  std::vector<UInt32> crcs;
};

// While a worker runs, folder, input and output belong to it. They pass back to the calling thread
// once finished is seen under the Scheduler's mutex.
struct Job {
  Folder folder;
  std::vector<unsigned char> input;
  std::vector<unsigned char> output;
  UInt64 memory = 0;
  bool finished = false;
  bool ok = false;
  std::thread thread;
};

// Compresses folders side by side and hands them to the sink in their order.
class Scheduler {
 public:
  Scheduler(Sink& sink, UInt32 threads, std::vector<Folder>& written)
      : m_sink(sink), m_threads(std::max<UInt32>(threads, 1)), m_written(written) {}
  // The workers hold plain pointers to the jobs and to this object, so they must have ended before
  // either goes away. The flag makes encode give up at its next round.
  ~Scheduler() {
    m_cancel = true;
    for (auto& job : m_jobs) {
      if (job->thread.joinable()) job->thread.join();
    }
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  HRESULT submit(std::unique_ptr<Job> job) {
    // An estimate of what the job holds at its peak: the coder, the input and an output of about
    // the same size. A stored job counts as 0.
    job->memory = job->folder.coder ? job->folder.coder->memory() + job->input.size() * 2 + kChunk : 0;
    for (;;) {
      // Called before taking the mutex, which writeFinished locks itself. Writing first also gives
      // memory back before the budget is tested.
      HRESULT hr = writeFinished();
      if (FAILED(hr)) return hr;
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_failed) return E_FAIL;
      if (!job->folder.coder) {
        // Nothing to compress: it waits in line only to be written.
        job->finished = job->ok = true;
        m_jobs.push_back(std::move(job));
        ++m_generation;
        return S_OK;
      }
      // With nothing running the job is let in even above the budget, since a single folder may
      // exceed it and would otherwise never start.
      if (m_running < m_threads && (m_running == 0 || m_memory + job->memory <= kMemoryBudget)) {
        ++m_running;
        m_memory += job->memory;
        // Moving the unique_ptr into the queue leaves the Job at its address, so the worker can
        // keep this pointer.
        Job* raw = job.get();
        m_jobs.push_back(std::move(job));
        try {
          raw->thread = std::thread([this, raw] { run(raw); });
        } catch (const std::system_error&) {
          // No thread to be had (a process limit): the folder is compressed here, in turn.
          lock.unlock();
          // run takes the mutex at its end, so the lock has to be free by now.
          run(raw);
        }
        return S_OK;
      }
      const unsigned seen = m_generation;
      m_changed.wait(lock, [&] { return m_generation != seen; });
    }
  }

  // Waits for every folder and writes it.
  HRESULT drain() {
    for (;;) {
      HRESULT hr = writeFinished();
      if (FAILED(hr)) return hr;
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_failed) return E_FAIL;
      if (m_jobs.empty()) return S_OK;
      const unsigned seen = m_generation;
      m_changed.wait(lock, [&] { return m_generation != seen; });
    }
  }

 private:
  void run(Job* job) {
    bool ok = false;
    try {
      // Runs without the mutex, so folders are compressed side by side. An exception leaving a
      // thread would end the program, so lack of memory becomes a failed job.
      ok = encode(*job->folder.coder, job->input, job->output, m_cancel);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    // A null coder is the sign for a stored folder: writeFinished then writes the input, and
    // header describes a plain copy.
    if (ok && job->output.size() >= job->input.size()) {
      // It did not shrink: stored as it is.
      job->folder.coder.reset();
      job->folder.method = Method::Copy;
      job->output.clear();
      job->output.shrink_to_fit();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    job->ok = ok;
    job->finished = true;
    if (!ok) m_failed = true;
    // Only the running count drops here. The memory stays charged until the folder is written, as
    // its buffers are still held.
    --m_running;
    ++m_generation;
    m_changed.notify_all();
  }

  HRESULT writeFinished() {
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the front job is looked at, so a folder that finishes early waits for those before
        // it. The packed data thus keeps the order of submission.
        if (m_jobs.empty() || !m_jobs.front()->finished) return S_OK;
        if (!m_jobs.front()->ok) return E_FAIL;
        // Taken out of the queue so that the slow write can run without the mutex. Sink and
        // m_written are touched by the calling thread alone.
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      if (job->thread.joinable()) job->thread.join();
      const std::vector<unsigned char>& bytes = job->folder.coder ? job->output : job->input;
      const UInt64 before = m_sink.packed();
      const HRESULT hr = m_sink.write(bytes.data(), bytes.size());
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Uses the figure recorded in submit; it could not be worked out again, because run may
        // have dropped the coder.
        m_memory -= job->memory;
        ++m_generation;
      }
      if (FAILED(hr)) return hr;
      // The packed size is measured at the sink, so it is right for compressed and stored folders
      // alike.
      job->folder.packSize = m_sink.packed() - before;
      m_written.push_back(std::move(job->folder));
    }
  }

  Sink& m_sink;
  const UInt32 m_threads;
  std::vector<Folder>& m_written;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::unique_ptr<Job>> m_jobs;
  UInt32 m_running = 0;
  // Covers running jobs and finished ones not yet written.
  UInt64 m_memory = 0;
  unsigned m_generation = 0;
  bool m_failed = false;
  // Atomic because encode reads it without holding the mutex.
  std::atomic<bool> m_cancel{false};
};

// Reads up to size bytes, fewer only at the stream's end.
HRESULT readFull(ISequentialInStream* in, unsigned char* data, std::size_t size, std::size_t& got) {
  // Streams may return less than asked for. After S_OK a got below size therefore means the end of
  // the stream and not a short read.
  got = 0;
  while (got < size) {
    UInt32 n = 0;
    const HRESULT hr = in->Read(data + got, static_cast<UInt32>(std::min<std::size_t>(size - got, 1u << 30)), &n);
    if (FAILED(hr)) return hr;
    if (n == 0) break;
    got += n;
  }
  return S_OK;
}

class ArchiveMaker {
 public:
  ArchiveMaker(ISequentialOutStream* out, const std::vector<WriteItem>& items, const WriteSettings& settings,
               const OpenItem& open, const ItemDone& done)
      : m_items(items), m_settings(settings), m_open(open), m_done(done), m_sink(out),
        m_scheduler(m_sink, settings.threads, m_folders) {}

  HRESULT run() {
    HRESULT hr = m_sink.begin();
    if (FAILED(hr)) return hr;
    std::vector<UInt32> files;
    UInt64 total = 0;
    for (UInt32 i = 0; i < m_items.size(); ++i) {
      // Items without data appear only in the header; they are not opened and belong to no folder.
      if (!m_items[i].isDir && m_items[i].size > 0) {
        files.push_back(i);
        total += m_items[i].size;
      }
    }
    const UInt32 threads = std::max<UInt32>(m_settings.threads, 1);
    // Splits the data evenly over the threads within 4 to 64 MiB: 100 MiB on 4 threads gives 25
    // MiB, 8 MiB gives the lower bound of 4, and 1 GiB gives the upper bound of 64.
    m_folderLimit = std::min(kMaxFolder, std::max(kMinFolder, (total + threads - 1) / threads));

    for (UInt32 index : files) {
      if (FAILED(hr = addFile(index))) return hr;
    }
    for (int g = 0; g < kGroups; ++g) {
      if (FAILED(hr = seal(g))) return hr;
    }
    // header needs each folder's packed size and final coder, and both are known only once the
    // folder is written.
    if (FAILED(hr = m_scheduler.drain())) return hr;
    if (m_folders.empty() && m_items.empty()) return m_sink.finish(Bytes());
    return m_sink.finish(header());
  }

 private:
  HRESULT addFile(UInt32 index) {
    const WriteItem& item = m_items[index];
    CMyComPtr<ISequentialInStream> in;
    HRESULT hr = m_open(index, in);
    if (FAILED(hr)) return hr;
    if (!in) return E_FAIL;
    unsigned char head[kHeadBytes];
    std::size_t headSize = 0;
    if (FAILED(hr = readFull(in, head, static_cast<std::size_t>(std::min<UInt64>(item.size, sizeof(head))), headSize)))
      return hr;
    // A file shorter than announced is an error, because the total and the folder limit were
    // worked out from the announced sizes.
    if (headSize != std::min<UInt64>(item.size, sizeof(head))) return E_FAIL;
    const bool program = m_settings.level > 0 && classify(head, headSize) == Content::Program;
    if (item.size > kMaxBufferedFile) return streamFile(index, in, head, headSize, program);

    m_file.resize(static_cast<std::size_t>(item.size));
    std::memcpy(m_file.data(), head, headSize);
    std::size_t got = 0;
    if (FAILED(hr = readFull(in, m_file.data() + headSize, m_file.size() - headSize, got))) return hr;
    unsigned char extra = 0;
    std::size_t more = 0;
    // Tries to read one byte more, so that a file that has grown since it was described fails as
    // well.
    if (headSize + got != m_file.size() || FAILED(readFull(in, &extra, 1, more)) || more != 0) return E_FAIL;
    in.Release();
    m_read += item.size;
    if (FAILED(hr = m_done(index, m_read))) return hr;

    int group = program ? kProgramGroup : kDataGroup;
    // Level 0 stores everything. Otherwise programs are compressed without a test, and other data
    // only if its sample shrinks.
    if (m_settings.level == 0 || (!program && !compressible(m_file.data(), m_file.size()))) group = kStoredGroup;
    // Program files share code across files at long distances: they stay together up to the
    // dictionary's reach. Other data is split so that the threads share the work.
    UInt64 limit = group == kProgramGroup ? kMaxFolder : m_folderLimit;
    if (m_settings.solidBytes) limit = std::min(limit, m_settings.solidBytes);
    std::unique_ptr<Job>& job = m_open_jobs[group];
    // Seals before the limit would be passed: at 25 MiB, a folder holding 20 MiB is closed before
    // a 10 MiB file comes in. seal empties the slot that job refers to, so the next line starts a
    // new folder. A single file above the limit still gets a folder to itself.
    if (job && job->input.size() + m_file.size() > limit && FAILED(hr = seal(group))) return hr;
    if (!job) job.reset(new Job());
    job->input.insert(job->input.end(), m_file.begin(), m_file.end());
    job->folder.items.push_back(index);
    job->folder.sizes.push_back(item.size);
    job->folder.crcs.push_back(lzma_crc32(m_file.data(), m_file.size(), 0));
    if (job->input.size() >= limit) return seal(group);
    return S_OK;
  }

  HRESULT seal(int group) {
    std::unique_ptr<Job> job = std::move(m_open_jobs[group]);
    if (!job) return S_OK;
    Folder& f = job->folder;
    f.unpackSize = job->input.size();
    f.method = group == kStoredGroup ? Method::Copy
                                     : (group == kProgramGroup ? Method::FilteredCompress : Method::Compress);
    // Made only now, since the dictionary is chosen from the folder's final size.
    if (f.method != Method::Copy) f.coder.reset(new Coder(f.method, m_settings, f.unpackSize));
    return m_scheduler.submit(std::move(job));
  }

  // A file too large to hold: compressed as it is read (or stored, when a sample of it does not
  // shrink, as a smaller file would be), as a folder of its own, after everything before it has
  // been written.
  HRESULT streamFile(UInt32 index, ISequentialInStream* in, const unsigned char* head, std::size_t headSize,
                     bool program) {
    HRESULT hr;
    // This function writes to the sink and to m_folders directly. A folder still open or in work
    // would come later in the data, so all of them are finished first.
    for (int g = 0; g < kGroups; ++g) {
      if (FAILED(hr = seal(g))) return hr;
    }
    if (FAILED(hr = m_scheduler.drain())) return hr;
    const WriteItem& item = m_items[index];
    std::vector<unsigned char> input(kChunk), output(kChunk);
    std::memcpy(input.data(), head, headSize);
    std::size_t have = headSize;
    bool atEnd = false;
    std::size_t got = 0;
    if (FAILED(hr = readFull(in, input.data() + have, input.size() - have, got))) return hr;
    // readFull fills the buffer unless the stream ends, so a gap means the end. A file of an exact
    // multiple of the buffer ends with one more round that has no input.
    atEnd = have + got < input.size();
    have += got;
    bool stored = m_settings.level == 0;
    if (!stored && !program) {
      std::vector<unsigned char> sample;
      if (FAILED(hr = sampleOf(in, item.size, input, sample))) return hr;
      stored = !compressible(sample.data(), sample.size());
    }

    Folder f;
    f.method = stored ? Method::Copy : (program ? Method::FilteredCompress : Method::Compress);
    if (!stored) f.coder.reset(new Coder(f.method, m_settings, item.size));
    f.unpackSize = item.size;
    f.items.push_back(index);
    f.sizes.push_back(item.size);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (!stored && lzma_raw_encoder(&strm, f.coder->filters) != LZMA_OK) return E_OUTOFMEMORY;
    // Frees the coder on each way out of the function, including the early returns below.
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&strm, lzma_end);
    UInt64 read = 0;
    UInt32 crc = 0;
    const UInt64 before = m_sink.packed();
    for (bool first = true;; first = false) {
      // The first round uses the bytes read above for the sample; later rounds refill the buffer.
      if (!first && !atEnd) {
        got = 0;
        if (FAILED(hr = readFull(in, input.data() + have, input.size() - have, got))) return hr;
        atEnd = have + got < input.size();
        have += got;
      }
      read += have;
      // Checked before the bytes are coded, so a file longer than announced stops here. One that
      // ends early is caught after the loop.
      if (read > item.size) return E_FAIL;
      crc = lzma_crc32(input.data(), have, crc);
      if (stored) {
        if (have && FAILED(hr = m_sink.write(input.data(), have))) return hr;
        if (atEnd) break;
        have = 0;
        continue;
      }
      strm.next_in = input.data();
      strm.avail_in = have;
      const lzma_action action = atEnd ? LZMA_FINISH : LZMA_RUN;
      lzma_ret r = LZMA_OK;
      do {
        strm.next_out = output.data();
        strm.avail_out = output.size();
        r = lzma_code(&strm, action);
        if (r != LZMA_OK && r != LZMA_STREAM_END) return E_FAIL;
        const std::size_t n = output.size() - strm.avail_out;
        if (n && FAILED(hr = m_sink.write(output.data(), n))) return hr;
      } while (r != LZMA_STREAM_END && (strm.avail_in > 0 || action == LZMA_FINISH));
      if (r == LZMA_STREAM_END) break;
      have = 0;
    }
    if (read != item.size) return E_FAIL;
    f.crcs.push_back(crc);
    f.packSize = m_sink.packed() - before;
    m_read += item.size;
    if (FAILED(hr = m_done(index, m_read))) return hr;
    m_folders.push_back(std::move(f));
    return S_OK;
  }

  // Slices from across a large file for the compressibility test: read where the stream can seek
  // (then put back where it was), else taken from the first bytes already read.
  static HRESULT sampleOf(ISequentialInStream* in, UInt64 size, const std::vector<unsigned char>& first,
                          std::vector<unsigned char>& sample) {
    CMyComPtr<IInStream> seekable;
    UInt64 position = 0;
    // The seek is tried as well as the interface, and its result is the place to return to.
    if (in->QueryInterface(IID_IInStream, reinterpret_cast<void**>(&seekable)) == S_OK && seekable &&
        seekable->Seek(0, STREAM_SEEK_CUR, &position) == S_OK) {
      sample.resize(4 * kSampleSlice);
      for (int i = 0; i < 4; ++i) {
        const UInt64 at = (size - kSampleSlice) / 3 * static_cast<UInt64>(i);
        std::size_t got = 0;
        HRESULT hr = seekable->Seek(static_cast<Int64>(at), STREAM_SEEK_SET, nullptr);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        if (FAILED(hr = readFull(in, sample.data() + i * kSampleSlice, kSampleSlice, got))) return hr;
        if (got != kSampleSlice) return E_FAIL;
      }
      // streamFile goes on reading behind its first buffer, so the position must be exactly where
      // it was.
      const HRESULT hr = seekable->Seek(static_cast<Int64>(position), STREAM_SEEK_SET, nullptr);
      return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
    }
    sample.assign(first.begin(), first.end());
    return S_OK;
  }

  Bytes header() const {
    // Items with data in folder order, then those without.
    std::vector<UInt32> order;
    // Sizes and checksums follow the folders, while names, times and attributes follow this list.
    // A reader matches them by position alone, so every list below must keep this order.
    for (const Folder& f : m_folders) order.insert(order.end(), f.items.begin(), f.items.end());
    std::vector<UInt32> empty;
    for (UInt32 i = 0; i < m_items.size(); ++i) {
      if (m_items[i].isDir || m_items[i].size == 0) empty.push_back(i);
    }
    order.insert(order.end(), empty.begin(), empty.end());

    Bytes h;
    h.byte(kHeader);
    if (!m_folders.empty()) {
      h.byte(kMainStreamsInfo);
      h.byte(kPackInfo);
      // The first packed stream begins directly behind the start header.
      h.number(0);
      h.number(m_folders.size());
      h.byte(kSize);
      for (const Folder& f : m_folders) h.number(f.packSize);
      h.byte(kEnd);

      h.byte(kUnpackInfo);
      h.byte(kFolder);
      h.number(m_folders.size());
      h.byte(0);
      for (const Folder& f : m_folders) {
        if (f.coder) {
          f.coder->describe(h);
        } else {
          Coder copy(Method::Copy, m_settings, 0);
          copy.describe(h);
        }
      }
      h.byte(kCodersUnpackSize);
      for (const Folder& f : m_folders) {
        const int outs = f.coder ? f.coder->outStreams() : 1;
        for (int i = 0; i < outs; ++i) h.number(f.unpackSize);
      }
      h.byte(kEnd);

      h.byte(kSubStreamsInfo);
      h.byte(kNumUnpackStream);
      for (const Folder& f : m_folders) h.number(f.items.size());
      h.byte(kSize);
      for (const Folder& f : m_folders) {
        // The last size of each folder is left out, as a reader gets it by subtraction: for files
        // of 10, 20 and 30 bytes only 10 and 20 are written, and 60 - 30 gives the third.
        for (std::size_t i = 0; i + 1 < f.sizes.size(); ++i) h.number(f.sizes[i]);
      }
      h.byte(kCrc);
      h.byte(1);
      for (const Folder& f : m_folders) {
        for (UInt32 crc : f.crcs) h.le(crc, 4);
      }
      h.byte(kEnd);
      h.byte(kEnd);
    }

    h.byte(kFilesInfo);
    h.number(order.size());
    if (!empty.empty()) {
      std::vector<bool> emptyStream, emptyFile;
      for (UInt32 i : order) {
        const bool none = m_items[i].isDir || m_items[i].size == 0;
        emptyStream.push_back(none);
        // Has one flag per item without data, not per item, and tells an empty file from a
        // directory. For a file with data, an empty file and a directory the two lists are 0, 1, 1
        // and 1, 0.
        if (none) emptyFile.push_back(!m_items[i].isDir);
      }
      Bytes bits;
      bits.bits(emptyStream);
      h.byte(kEmptyStream);
      h.number(bits.size());
      h.append(bits);
      // Left out when all items without data are directories.
      if (std::find(emptyFile.begin(), emptyFile.end(), true) != emptyFile.end()) {
        Bytes fileBits;
        fileBits.bits(emptyFile);
        h.byte(kEmptyFile);
        h.number(fileBits.size());
        h.append(fileBits);
      }
    }
    Bytes names;
    // Says that the names follow here and not in a stream of their own; it counts in the
    // property's size.
    names.byte(0);
    for (UInt32 i : order) utf16(names, m_items[i].name);
    h.byte(kName);
    h.number(names.size());
    h.append(names);

    // Times and attributes are written for every item or for none: libarchive does not read the
    // form that leaves some undefined.
    bool allTimed = !order.empty(), anyAttributes = false;
    for (UInt32 i : order) {
      // A time of 0 counts as unknown, and one such item drops the times of all.
      allTimed = allTimed && m_items[i].mtime != 0;
      anyAttributes = anyAttributes || m_items[i].hasAttributes || m_items[i].isDir;
    }
    auto everyItem = [&](unsigned char id, int width, auto value) {
      Bytes p;
      p.byte(1);  // all defined
      p.byte(0);  // not external
      for (UInt32 i : order) p.le(value(m_items[i]), width);
      h.byte(id);
      h.number(p.size());
      h.append(p);
    };
    if (allTimed) everyItem(kMTime, 8, [](const WriteItem& item) { return item.mtime; });
    if (anyAttributes) {
      everyItem(kWinAttributes, 4, [](const WriteItem& item) {
        return static_cast<UInt64>((item.hasAttributes ? item.attributes : 0) | (item.isDir ? kDirectoryAttribute : 0));
      });
    }
    h.byte(kEnd);
    h.byte(kEnd);
    return h;
  }

  const std::vector<WriteItem>& m_items;
  const WriteSettings& m_settings;
  const OpenItem& m_open;
  const ItemDone& m_done;
  Sink m_sink;
  std::vector<Folder> m_folders;
  // Declared after m_sink and m_folders, which it refers to, so it is built after them and
  // destroyed before them.
  Scheduler m_scheduler;
  // At most one folder per group is being filled at a time; null means none is open.
  std::unique_ptr<Job> m_open_jobs[kGroups];
  std::vector<unsigned char> m_file;
  UInt64 m_folderLimit = kMaxFolder;
  // The sum of the sizes read so far, passed to m_done as progress.
  UInt64 m_read = 0;
};

}  // namespace

Content classify(const unsigned char* head, std::size_t size) {
  auto le16 = [head](std::size_t at) { return static_cast<UInt32>(head[at] | head[at + 1] << 8); };
  // The machine field lies at offsets 18 and 19, hence the 20 bytes.
  if (size >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    // e_machine, in the file's own byte order: EM_386 or EM_X86_64.
    const UInt32 machine = head[5] == 2 ? static_cast<UInt32>(head[18] << 8 | head[19]) : le16(18);
    return machine == 3 || machine == 62 ? Content::Program : Content::Data;
  }
  if (size >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
    // The offset of the PE header, four bytes at 0x3C. Kept in 64 bits so that adding 6 cannot
    // wrap around before the comparison with size.
    const UInt64 pe = le16(0x3C) | static_cast<UInt64>(le16(0x3E)) << 16;
    if (pe + 6 <= size && head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 && head[pe + 3] == 0) {
      const UInt32 machine = le16(static_cast<std::size_t>(pe + 4));
      return machine == 0x14C || machine == 0x8664 ? Content::Program : Content::Data;
    }
  }
  return Content::Data;
}

HRESULT writeArchive(ISequentialOutStream* out, const std::vector<WriteItem>& items, const WriteSettings& settings,
                     const OpenItem& open, const ItemDone& done) {
  if (!out) return E_INVALIDARG;
  // A name no reader could decode is refused before anything is written.
  for (const WriteItem& item : items) {
    if (!writableName(item.name)) return E_INVALIDARG;
  }
  // Callers expect an HRESULT, so exceptions end here. The maker is destroyed on the way out, and
  // its Scheduler joins the workers before this function returns.
  try {
    ArchiveMaker maker(out, items, settings, open, done);
    return maker.run();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return E_FAIL;
  }
}

}  // namespace sevenzip
