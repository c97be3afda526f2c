#pragma once

#include <QString>
#include <cstdint>
#include <fstream>
#include <string>

#include "framework/vxCommonGlobal.h"

// MD5 message digest (RFC 1321), fed in any number of steps.
class VXCOMMON_EXPORT MD5 {
 public:
  typedef unsigned char byte;
  typedef std::uint32_t uint32;
  typedef std::uint64_t size_type;

  MD5();
  MD5(const void* input, size_type length);
  explicit MD5(const std::string& str);
  explicit MD5(std::ifstream& in);

  void update(const void* input, size_type length);
  void update(const std::string& str);
  // Feeds the rest of the stream and closes it; a stream already failed is left alone.
  void update(std::ifstream& in);

  // The 16 digest bytes of everything fed since the last reset; valid until the next call.
  const byte* digest();
  // The digest as 32 lower-case hexadecimal characters.
  std::string toString();
  void reset();

  // Lower-case hexadecimal MD5 of a file's content; empty when the file cannot be read.
  static QString calcFileMd5(QString filePath);

 private:
  void update(const byte* input, size_type length);
  void final();
  void transform(const byte block[64]);
  static void encode(const uint32* input, byte* output, size_type length);
  static void decode(const byte* input, uint32* output, size_type length);
  static std::string bytesToHexString(const byte* input, size_type length);

  uint32 _state[4];
  uint32 _count[2];
  byte _buffer[64];
  byte _digest[16];
  bool _finished;

  static const byte PADDING[64];
  static const char HEX[16];
};
