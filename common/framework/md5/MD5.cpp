/*
 * Computes MD5 digests, either incrementally from memory and streams or for a whole file through
 * Qt's hash. Incremental input gathers in a 64-byte buffer, and each full block is mixed into four
 * state words. Asking for the digest pads and finishes the message, then puts the running state
 * back, so more input can follow and a later digest covers everything since the last reset. The
 * file function is separate and shares none of that state.
 */
#include "framework/md5/MD5.h"

#include <QCryptographicHash>
#include <QFile>
#include <cstring>

#include "framework/base/Log.h"

// One set bit and then zeros, as MD5 padding requires; final() takes between 1 and 64 bytes of it.
const MD5::byte MD5::PADDING[64] = {0x80};
const char MD5::HEX[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

namespace {

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the amounts used
// here run from 4 to 23.
inline MD5::uint32 rotateLeft(MD5::uint32 x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: where a bit of x is set the result takes y's bit, elsewhere z's. G does the same
// with z as the selector.
inline MD5::uint32 F(MD5::uint32 x, MD5::uint32 y, MD5::uint32 z) { return (x & y) | (~x & z); }
inline MD5::uint32 G(MD5::uint32 x, MD5::uint32 y, MD5::uint32 z) { return (x & z) | (y & ~z); }
inline MD5::uint32 H(MD5::uint32 x, MD5::uint32 y, MD5::uint32 z) { return x ^ y ^ z; }
inline MD5::uint32 I(MD5::uint32 x, MD5::uint32 y, MD5::uint32 z) { return y ^ (x | ~z); }

// Only a changes. The sums wrap modulo 2^32, which the algorithm relies on, so the operands must
// stay unsigned.
inline void FF(MD5::uint32& a, MD5::uint32 b, MD5::uint32 c, MD5::uint32 d, MD5::uint32 x, int s, MD5::uint32 ac) {
  a = rotateLeft(a + F(b, c, d) + x + ac, s) + b;
}
inline void GG(MD5::uint32& a, MD5::uint32 b, MD5::uint32 c, MD5::uint32 d, MD5::uint32 x, int s, MD5::uint32 ac) {
  a = rotateLeft(a + G(b, c, d) + x + ac, s) + b;
}
inline void HH(MD5::uint32& a, MD5::uint32 b, MD5::uint32 c, MD5::uint32 d, MD5::uint32 x, int s, MD5::uint32 ac) {
  a = rotateLeft(a + H(b, c, d) + x + ac, s) + b;
}
inline void II(MD5::uint32& a, MD5::uint32 b, MD5::uint32 c, MD5::uint32 d, MD5::uint32 x, int s, MD5::uint32 ac) {
  a = rotateLeft(a + I(b, c, d) + x + ac, s) + b;
}

// Four rotation amounts for each round, used in turn and repeated four times over its sixteen
// steps.
constexpr int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// 4 MiB, small enough for the int casts in calcFileMd5.
constexpr qint64 kFileBlock = 0x400000;

}  // namespace

MD5::MD5() { reset(); }

MD5::MD5(const void* input, size_type length) {
  reset();
  update(input, length);
}

MD5::MD5(const std::string& str) {
  reset();
  update(str);
}

MD5::MD5(std::ifstream& in) {
  reset();
  update(in);
}

void MD5::update(const void* input, size_type length) { update(static_cast<const byte*>(input), length); }

void MD5::update(const std::string& str) { update(reinterpret_cast<const byte*>(str.data()), str.length()); }

// Reads from the stream's current position to its end and then closes it; a stream that has
// already failed is left as it is. Open it in binary mode, or newline translation on some
// platforms changes the digest.
void MD5::update(std::ifstream& in) {
  if (!in) return;
  char buffer[1024];
  // A stream that fails without reaching its end stops the loop too.
  while (in.good()) {
    in.read(buffer, sizeof(buffer));
    std::streamsize got = in.gcount();
    // The last read usually falls short and marks the stream failed, yet the bytes it did deliver
    // still count.
    if (got > 0) update(reinterpret_cast<const byte*>(buffer), static_cast<size_type>(got));
  }
  in.close();
}

// The pointer leads into this object: it is valid only as long as the object lives, and reset()
// zeroes the bytes behind it.
const MD5::byte* MD5::digest() {
  if (!_finished) {
    _finished = true;
    final();
  }
  return _digest;
}

std::string MD5::toString() { return bytesToHexString(digest(), 16); }

// Must run before the first update, which is why each constructor starts with it. The four words
// are MD5's standard starting state.
void MD5::reset() {
  _finished = false;
  _count[0] = _count[1] = 0;
  _state[0] = 0x67452301;
  _state[1] = 0xefcdab89;
  _state[2] = 0x98badcfe;
  _state[3] = 0x10325476;
  std::memset(_buffer, 0, sizeof(_buffer));
  std::memset(_digest, 0, sizeof(_digest));
}

void MD5::update(const byte* input, size_type length) {
  _finished = false;
  if (length == 0) return;

  // _count holds the message length in bits, low word first. After 70 bytes it is 560, and 560 / 8
  // modulo 64 gives 6, the next free place in the buffer.
  size_type index = (_count[0] >> 3) & 0x3f;
  const uint32 lowBits = static_cast<uint32>(length << 3);
  // A sum smaller than what was added has wrapped, so one is carried into the high word. The next
  // line adds the length bits that the shift by 3 pushed out of the low word.
  if ((_count[0] += lowBits) < lowBits) ++_count[1];
  _count[1] += static_cast<uint32>(length >> 29);

  const size_type partLen = 64 - index;
  size_type i = 0;
  // With 60 bytes buffered and 100 arriving, 4 complete the buffer, input bytes 4 to 67 are
  // transformed directly, and the last 32 are buffered. The buffer never stays full between calls.
  if (length >= partLen) {
    std::memcpy(&_buffer[index], input, static_cast<size_t>(partLen));
    transform(_buffer);
    for (i = partLen; i + 63 < length; i += 64) transform(&input[i]);
    index = 0;
  }
  std::memcpy(&_buffer[index], &input[i], static_cast<size_t>(length - i));
}

// Padding goes through update(), which alters state, count and buffer, so all three are saved
// first and restored once the digest is written.
void MD5::final() {
  uint32 oldState[4];
  uint32 oldCount[2];
  byte oldBuffer[64];
  std::memcpy(oldState, _state, sizeof(oldState));
  std::memcpy(oldCount, _count, sizeof(oldCount));
  std::memcpy(oldBuffer, _buffer, sizeof(oldBuffer));

  byte bits[8];
  // Taken before the padding, because update() would count the padding bytes as message length.
  encode(_count, bits, 8);
  const size_type index = (_count[0] >> 3) & 0x3f;
  // Fills up to 56 modulo 64, leaving 8 bytes for the length. An index of 10 gives 46; an index of
  // 60 gives 60, running into a further block that ends its padding at 56. At least one byte is
  // always added.
  const size_type padLen = (index < 56) ? (56 - index) : (120 - index);
  update(PADDING, padLen);
  update(bits, 8);
  // Has to come before the restore below, while _state still includes the padding and length.
  encode(_state, _digest, 16);

  std::memcpy(_state, oldState, sizeof(oldState));
  std::memcpy(_count, oldCount, sizeof(oldCount));
  std::memcpy(_buffer, oldBuffer, sizeof(oldBuffer));
}

// Mixes one 64-byte block into _state. Works on copies a to d, whose roles shift by one place at
// each step, and leaves _count and _buffer alone, so block may point into the buffer or straight
// into the caller's input.
void MD5::transform(const byte block[64]) {
  uint32 a = _state[0], b = _state[1], c = _state[2], d = _state[3], x[16];
  decode(block, x, 64);

  // Round one takes the words in order. The later rounds step through them modulo 16: by 5 from
  // word 1, by 3 from word 5, and by 7 from word 0, so each round uses every word once.
  FF(a, b, c, d, x[0], S11, 0xd76aa478);
  FF(d, a, b, c, x[1], S12, 0xe8c7b756);
  FF(c, d, a, b, x[2], S13, 0x242070db);
  FF(b, c, d, a, x[3], S14, 0xc1bdceee);
  FF(a, b, c, d, x[4], S11, 0xf57c0faf);
  FF(d, a, b, c, x[5], S12, 0x4787c62a);
  FF(c, d, a, b, x[6], S13, 0xa8304613);
  FF(b, c, d, a, x[7], S14, 0xfd469501);
  FF(a, b, c, d, x[8], S11, 0x698098d8);
  FF(d, a, b, c, x[9], S12, 0x8b44f7af);
  FF(c, d, a, b, x[10], S13, 0xffff5bb1);
  FF(b, c, d, a, x[11], S14, 0x895cd7be);
  FF(a, b, c, d, x[12], S11, 0x6b901122);
  FF(d, a, b, c, x[13], S12, 0xfd987193);
  FF(c, d, a, b, x[14], S13, 0xa679438e);
  FF(b, c, d, a, x[15], S14, 0x49b40821);

  GG(a, b, c, d, x[1], S21, 0xf61e2562);
  GG(d, a, b, c, x[6], S22, 0xc040b340);
  GG(c, d, a, b, x[11], S23, 0x265e5a51);
  GG(b, c, d, a, x[0], S24, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], S21, 0xd62f105d);
  GG(d, a, b, c, x[10], S22, 0x02441453);
  GG(c, d, a, b, x[15], S23, 0xd8a1e681);
  GG(b, c, d, a, x[4], S24, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], S21, 0x21e1cde6);
  GG(d, a, b, c, x[14], S22, 0xc33707d6);
  GG(c, d, a, b, x[3], S23, 0xf4d50d87);
  GG(b, c, d, a, x[8], S24, 0x455a14ed);
  GG(a, b, c, d, x[13], S21, 0xa9e3e905);
  GG(d, a, b, c, x[2], S22, 0xfcefa3f8);
  GG(c, d, a, b, x[7], S23, 0x676f02d9);
  GG(b, c, d, a, x[12], S24, 0x8d2a4c8a);

  HH(a, b, c, d, x[5], S31, 0xfffa3942);
  HH(d, a, b, c, x[8], S32, 0x8771f681);
  HH(c, d, a, b, x[11], S33, 0x6d9d6122);
  HH(b, c, d, a, x[14], S34, 0xfde5380c);
  HH(a, b, c, d, x[1], S31, 0xa4beea44);
  HH(d, a, b, c, x[4], S32, 0x4bdecfa9);
  HH(c, d, a, b, x[7], S33, 0xf6bb4b60);
  HH(b, c, d, a, x[10], S34, 0xbebfbc70);
  HH(a, b, c, d, x[13], S31, 0x289b7ec6);
  HH(d, a, b, c, x[0], S32, 0xeaa127fa);
  HH(c, d, a, b, x[3], S33, 0xd4ef3085);
  HH(b, c, d, a, x[6], S34, 0x04881d05);
  HH(a, b, c, d, x[9], S31, 0xd9d4d039);
  HH(d, a, b, c, x[12], S32, 0xe6db99e5);
  HH(c, d, a, b, x[15], S33, 0x1fa27cf8);
  HH(b, c, d, a, x[2], S34, 0xc4ac5665);

  II(a, b, c, d, x[0], S41, 0xf4292244);
  II(d, a, b, c, x[7], S42, 0x432aff97);
  II(c, d, a, b, x[14], S43, 0xab9423a7);
  II(b, c, d, a, x[5], S44, 0xfc93a039);
  II(a, b, c, d, x[12], S41, 0x655b59c3);
  II(d, a, b, c, x[3], S42, 0x8f0ccc92);
  II(c, d, a, b, x[10], S43, 0xffeff47d);
  II(b, c, d, a, x[1], S44, 0x85845dd1);
  II(a, b, c, d, x[8], S41, 0x6fa87e4f);
  II(d, a, b, c, x[15], S42, 0xfe2ce6e0);
  II(c, d, a, b, x[6], S43, 0xa3014314);
  II(b, c, d, a, x[13], S44, 0x4e0811a1);
  II(a, b, c, d, x[4], S41, 0xf7537e82);
  II(d, a, b, c, x[11], S42, 0xbd3af235);
  II(c, d, a, b, x[2], S43, 0x2ad7d2bb);
  II(b, c, d, a, x[9], S44, 0xeb86d391);

  // Adding to the old state, not replacing it, chains this block to those before it.
  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
}

// Writes each word low byte first whatever the machine's byte order: 0x67452301 becomes 01 23 45
// 67. length counts bytes and must be a multiple of 4.
void MD5::encode(const uint32* input, byte* output, size_type length) {
  for (size_type i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<byte>(input[i] & 0xff);
    output[j + 1] = static_cast<byte>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<byte>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<byte>((input[i] >> 24) & 0xff);
  }
}

void MD5::decode(const byte* input, uint32* output, size_type length) {
  for (size_type i = 0, j = 0; j < length; ++i, j += 4) {
    // Each byte is widened before the shift; as a plain int, a byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    output[i] = static_cast<uint32>(input[j]) | (static_cast<uint32>(input[j + 1]) << 8) |
                (static_cast<uint32>(input[j + 2]) << 16) | (static_cast<uint32>(input[j + 3]) << 24);
  }
}

std::string MD5::bytesToHexString(const byte* input, size_type length) {
  std::string str;
  str.reserve(static_cast<size_t>(length) * 2);
  for (size_type i = 0; i < length; ++i) {
    // High half first, always two digits per byte, so 0x0a gives "0a" and a 16-byte digest gives
    // 32 characters.
    str.push_back(HEX[input[i] >> 4]);
    str.push_back(HEX[input[i] & 0x0f]);
  }
  return str;
}

// An empty result means the file could not be opened or read. An empty file is no failure: it
// yields the 32-digit digest of zero bytes. Reading in blocks keeps memory use independent of the
// file's size.
QString MD5::calcFileMd5(QString filePath) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    LOG_ERROR("Cannot open file for reading: %s", file.errorString().toStdString().c_str());
    return QString();
  }
  QCryptographicHash hash(QCryptographicHash::Md5);
  QByteArray block(static_cast<int>(kFileBlock), Qt::Uninitialized);
  // Read until a read gives nothing; a device that reports its end early still has its
  // read errors seen.
  for (;;) {
    const qint64 got = file.read(block.data(), kFileBlock);
    if (got < 0) {
      // A digest of part of the file would pass for the file's own.
      LOG_ERROR("Cannot read file: %s", file.errorString().toStdString().c_str());
      file.close();
      return QString();
    }
    if (got == 0) break;
    hash.addData(block.constData(), static_cast<int>(got));
  }
  file.close();
  return QString::fromLatin1(hash.result().toHex());
}
